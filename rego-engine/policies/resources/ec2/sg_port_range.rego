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

violation contains make_diag_full(
  "E9002", "ERROR", id, sprintf("Properties.%s.%d", [key, idx]),
  sprintf("FromPort %v is greater than ToPort %v", [from_port, to_port]),
  "Set FromPort to a value less than or equal to ToPort", ""
) if {
  cfn_rule_active("E9002")
  # The rule items as written, shared with the protocol rules; the question is written out
  # rather than asked through the helper, the ports (which settle nearly every rule) first.
  some [id, key, idx, rule] in _sg_inline_items
  # Read as members: a port left out is undefined here, as the coercion of null would be.
  from_port := coerce_to_integer(rule.FromPort)
  to_port := coerce_to_integer(rule.ToPort)
  from_port > to_port
  _sg_ordered_range_protocol(object.get(rule, "IpProtocol", null))
}

violation contains make_diag_full(
  "E9002", "ERROR", id, "Properties.FromPort",
  sprintf("FromPort %v is greater than ToPort %v", ports),
  "Set FromPort to a value less than or equal to ToPort", ""
) if {
  cfn_rule_active("E9002")
  some id in _sg_standalone_ids
  ports := _sg_inverted_ports(
    resolve(id, "Properties.IpProtocol"),
    resolve(id, "Properties.FromPort"),
    resolve(id, "Properties.ToPort")
  )
}
