package resources

import rego.v1

# Protocols whose rules carry an ordered range from FromPort to ToPort.
_sg_ordered_range_protocol(protocol) if {
  lower(coerce_to_string(protocol)) in {"tcp", "udp", "6", "17"}
}

# The two ports of a rule when FromPort lies above ToPort.
_sg_inverted_ports(protocol, from, to) := [from_port, to_port] if {
  _sg_ordered_range_protocol(protocol)
  from_port := coerce_to_integer(from)
  to_port := coerce_to_integer(to)
  from_port > to_port
}

violation contains with_scenario(
  make_diag_full(
    "E9002", "ERROR", id, sprintf("Properties.%s.%d", [key, idx]),
    sprintf("FromPort %v is greater than ToPort %v", ports),
    "Set FromPort to a value less than or equal to ToPort", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("E9002")
  # The rule items at their authored positions, shared with the protocol rules.
  some [id, key, idx, rule] in _sg_inline_rules
  ports := _sg_inverted_ports(rule.protocol, rule.from, rule.to)
}

violation contains with_scenario(
  make_diag_full(
    "E9002", "ERROR", id, "Properties.FromPort",
    sprintf("FromPort %v is greater than ToPort %v", ports),
    "Set FromPort to a value less than or equal to ToPort", ""
  ),
  rule.conditions
) if {
  cfn_rule_active("E9002")
  some id in _sg_standalone_ids
  some rule in _sg_rule_alternatives(id, "Properties")
  ports := _sg_inverted_ports(rule.protocol, rule.from, rule.to)
}
