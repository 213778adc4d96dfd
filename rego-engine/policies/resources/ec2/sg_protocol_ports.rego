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

# One combination of the branches of a rule's protocol and ports under `base` (the item's path
# for an inline rule, "Properties" for a standalone one): the protocol and ports where every part
# is known (null otherwise), whether a port is set at all, and the scenario of the combination.
_sg_rule_alternatives(id, base) := [rule |
  some c in combined_alternatives([
    [id, concat(".", [base, "IpProtocol"])],
    [id, concat(".", [base, "FromPort"])],
    [id, concat(".", [base, "ToPort"])]
  ])
  rule := {
    "protocol": object.get(c.alternatives[0], "value", null),
    "from": object.get(c.alternatives[1], "value", null),
    "to": object.get(c.alternatives[2], "value", null),
    "has_ports": _sg_ports_present(c),
    "conditions": c.conditions
  }
]

_sg_ports_present(c) := true if {
  c.alternatives[1].present
} else := c.alternatives[2].present

# The inline rules of every security group, each item at its authored position, once per
# combination of the branches of its protocol and ports.
_sg_inline_rules contains [id, key, idx, rule] if {
  some id in resources_of_type("AWS::EC2::SecurityGroup")
  some key in ["SecurityGroupIngress", "SecurityGroupEgress"]
  some idx in list_positions(id, sprintf("Properties.%s", [key]))
  some rule in _sg_rule_alternatives(id, sprintf("Properties.%s.%d", [key, idx]))
}

# The standalone ingress and egress rules. One definition per type, each asking first for the
# resources of its type: a template without them passes it over.
_sg_standalone_ids contains id if {
  some id in resources_of_type("AWS::EC2::SecurityGroupIngress")
}

_sg_standalone_ids contains id if {
  some id in resources_of_type("AWS::EC2::SecurityGroupEgress")
}

violation contains with_scenario(
  make_diag_full(
    "E3687", "ERROR", id, sprintf("Properties.%s.%d", [key, idx]),
    sprintf("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value %v", [rule.protocol]),
    "", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("E3687")
  some [id, key, idx, rule] in _sg_inline_rules
  # Nearly every rule has its ports: asked before the protocol.
  not rule.has_ports
  _sg_requires_ports(rule.protocol)
}

violation contains with_scenario(
  make_diag_full(
    "E3687", "ERROR", id, "Properties",
    sprintf("['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value %v", [rule.protocol]),
    "", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("E3687")
  some id in _sg_standalone_ids
  some rule in _sg_rule_alternatives(id, "Properties")
  _sg_requires_ports(rule.protocol)
  not rule.has_ports
}

violation contains with_scenario(
  make_diag_full(
    "W3687", "WARN", id, sprintf("Properties.%s.%d.FromPort", [key, idx]),
    sprintf("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '%v'", [rule.protocol]),
    "", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("W3687")
  some [id, key, idx, rule] in _sg_inline_rules
  # Most rules name a protocol that gives ports a meaning: settled by one lookup before the
  # helper is asked.
  not _sg_port_meaningful_protocols[rule.protocol]
  _sg_ignores_ports(rule.protocol)
  rule.has_ports
}

violation contains with_scenario(
  make_diag_full(
    "W3687", "WARN", id, "Properties.FromPort",
    sprintf("['FromPort', 'ToPort'] are ignored when using 'IpProtocol' value '%v'", [rule.protocol]),
    "", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("W3687")
  some id in _sg_standalone_ids
  some rule in _sg_rule_alternatives(id, "Properties")
  _sg_ignores_ports(rule.protocol)
  rule.has_ports
}
