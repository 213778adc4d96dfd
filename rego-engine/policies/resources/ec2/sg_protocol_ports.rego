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

# A rule item as written, or the true side of the condition that chooses it.
_sg_known_rule(_, _, item) := item if not item.__conditional

_sg_known_rule(id, path, item) := resolve(id, path) if item.__conditional

# The inline rules of every security group: the group, the rule's path and the rule.
_sg_inline_rules contains [id, path, rule] if {
  some id in resources_of_type("AWS::EC2::SecurityGroup")
  properties := object.get(input.resources, [id, "properties"], {})
  some key in ["SecurityGroupIngress", "SecurityGroupEgress"]
  rules := object.get(properties, key, [])
  is_array(rules)
  some idx, item in rules
  path := sprintf("Properties.%s.%d", [key, idx])
  rule := _sg_known_rule(id, path, item)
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
  "E3687", "ERROR", id, path,
  sprintf("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value %v", [protocol]),
  "", ""
) if {
  cfn_rule_active("E3687")
  some [id, path, rule] in _sg_inline_rules
  # Nearly every rule has its ports: asked before the protocol.
  not _sg_rule_has_port(rule)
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
  "W3687", "WARN", id, sprintf("%s.FromPort", [path]),
  sprintf("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '%v'", [protocol]),
  "", ""
) if {
  cfn_rule_active("W3687")
  some [id, path, rule] in _sg_inline_rules
  protocol := object.get(rule, "IpProtocol", null)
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
