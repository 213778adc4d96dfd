package resources

import rego.v1

_sg_port_required_protocols := {"1", "icmp", "6", "tcp", "17", "udp", "TCP", "UDP", "ICMP"}

_sg_port_required_numbers := {1, 6, 17}

# ICMPv6 gives ports a meaning (type and code) without requiring them.
_sg_port_meaningful_protocols := _sg_port_required_protocols | {"58", "icmpv6", "ICMPv6", "ICMPV6"}

_sg_port_meaningful_numbers := _sg_port_required_numbers | {58}

_sg_requires_ports(protocol) if {
  is_string(protocol)
  protocol in _sg_port_required_protocols
}

_sg_requires_ports(protocol) if {
  is_number(protocol)
  protocol in _sg_port_required_numbers
}

_sg_ignores_ports(protocol) if {
  is_string(protocol)
  not protocol in _sg_port_meaningful_protocols
}

# A number with a fraction names no protocol: ports are not what is wrong with it.
_sg_ignores_ports(protocol) if {
  is_number(protocol)
  regex.match(`^-?[0-9]+$`, sprintf("%v", [protocol]))
  not protocol in _sg_port_meaningful_numbers
}

_sg_rule_has_port(rule) if object.get(rule, "FromPort", null) != null

_sg_rule_has_port(rule) if object.get(rule, "ToPort", null) != null

_sg_standalone_has_port(id) if has_property(id, "Properties.FromPort")

_sg_standalone_has_port(id) if has_property(id, "Properties.ToPort")

# The inline rule items of every security group as written: the group, the list's key, the
# item's index and the item. The rules below build a path only for a finding.
_sg_inline_items contains [id, key, idx, item] if {
  some id in resources_of_type("AWS::EC2::SecurityGroup")
  properties := input.resources[id].properties
  some key in ["SecurityGroupIngress", "SecurityGroupEgress"]
  rules := properties[key]
  is_array(rules)
  some idx, item in rules
  is_object(item)
}

# The inline rules of every security group: a rule item as written, or the true side of the
# condition that chooses it.
_sg_inline_rules contains [id, key, idx, item] if {
  some [id, key, idx, item] in _sg_inline_items
  not item.__conditional
}

_sg_inline_rules contains [id, key, idx, rule] if {
  some [id, key, idx, item] in _sg_inline_items
  item.__conditional
  rule := resolve(id, sprintf("Properties.%s.%d", [key, idx]))
  is_object(rule)
}

# The standalone ingress and egress rules. One definition per type, each asking first for the
# resources of its type: a template without them passes it over.
_sg_standalone_ids contains id if {
  some id in resources_of_type("AWS::EC2::SecurityGroupIngress")
}

_sg_standalone_ids contains id if {
  some id in resources_of_type("AWS::EC2::SecurityGroupEgress")
}

violation contains make_diag_full(
  "E3687", "ERROR", id, sprintf("Properties.%s.%d", [key, idx]),
  sprintf("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value %v", [protocol]),
  "", ""
) if {
  cfn_rule_active("E3687")
  some [id, key, idx, rule] in _sg_inline_rules
  # Nearly every rule has its ports: asked before the protocol, written out rather than asked
  # through the helper.
  object.get(rule, "FromPort", null) == null
  object.get(rule, "ToPort", null) == null
  protocol := object.get(rule, "IpProtocol", null)
  _sg_requires_ports(protocol)
}

violation contains make_diag_full(
  "E3687", "ERROR", id, "Properties",
  sprintf("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value %v", [protocol]),
  "", ""
) if {
  cfn_rule_active("E3687")
  some id in _sg_standalone_ids
  protocol := resolve(id, "Properties.IpProtocol")
  _sg_requires_ports(protocol)
  not _sg_standalone_has_port(id)
}

violation contains make_diag_full(
  "W3687", "WARN", id, sprintf("Properties.%s.%d.FromPort", [key, idx]),
  sprintf("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '%v'", [protocol]),
  "", ""
) if {
  cfn_rule_active("W3687")
  some [id, key, idx, rule] in _sg_inline_rules
  protocol := object.get(rule, "IpProtocol", null)
  # Most rules name a protocol that gives ports a meaning: settled by one lookup before the
  # helper is asked.
  not _sg_port_meaningful_protocols[protocol]
  _sg_ignores_ports(protocol)
  _sg_rule_has_port(rule)
}

violation contains make_diag_full(
  "W3687", "WARN", id, "Properties.FromPort",
  sprintf("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '%v'", [protocol]),
  "", ""
) if {
  cfn_rule_active("W3687")
  some id in _sg_standalone_ids
  protocol := resolve(id, "Properties.IpProtocol")
  _sg_ignores_ports(protocol)
  _sg_standalone_has_port(id)
}
