package best_practices

import rego.v1

# The range an ingress rule opens to everyone. A rule that opens both the IPv4 and the IPv6
# range is reported once, for IPv4.
_open_cidr(rule) := "0.0.0.0/0" if {
  rule.CidrIp = "0.0.0.0/0"
} else := "::/0" if {
  rule.CidrIpv6 = "::/0"
}

_ingress_rule_members := ["CidrIp", "CidrIpv6", "IpProtocol", "FromPort", "ToPort"]

# One combination of the branches of an ingress rule's members under `base`: the members whose
# every part is known, and the scenario of the combination.
_ingress_rule_alternatives(id, base) := [[rule, c.conditions] |
  some c in combined_alternatives([[id, concat(".", [base, name])] | some name in _ingress_rule_members])
  rule := {name: value |
    some i, name in _ingress_rule_members
    value := c.alternatives[i].value
  }
]

# Ingress rules with the resource, the path a finding names and the scenario they hold under:
# each inline item at its authored position, however conditions choose the list or the item.
_ingress_rules contains [id, "Properties.SecurityGroupIngress", rule, conditions] if {
  some id in resources_of_type("AWS::EC2::SecurityGroup")
  some idx in list_positions(id, "Properties.SecurityGroupIngress")
  some [rule, conditions] in _ingress_rule_alternatives(id, sprintf("Properties.SecurityGroupIngress.%d", [idx]))
}

_ingress_rules contains [id, "Properties", rule, conditions] if {
  some id in resources_of_type("AWS::EC2::SecurityGroupIngress")
  some [rule, conditions] in _ingress_rule_alternatives(id, "Properties")
}

violation contains with_scenario(
  make_diag_full(
    "W2508", "WARN", id, path,
    sprintf("Security group allows %s access to sensitive port %d (range %d-%d)", [cidr, port, from, to]),
    "Restrict the CIDR range to specific IP addresses", ""
  ),
  conditions
) if {
  cfn_rule_active("W2508")
  some [id, path, rule, conditions] in _ingress_rules
  cidr := _open_cidr(rule)
  # A rule for all traffic is reported by the body below alone, whatever range it writes.
  not coerce_to_string(rule.IpProtocol) == "-1"
  from := to_number(rule.FromPort)
  to := to_number(rule.ToPort)
  some port in _sensitive_ports_in(from, to)
}

# The sensitive ports a range holds. Read from the data alone, so worked out once per range and
# kept across validations.
_sensitive_ports_in(from, to) := {port |
  some port in data.sensitive_ports
  from <= port
  port <= to
}

violation contains with_scenario(
  make_diag_full(
    "W2508", "WARN", id, path,
    sprintf("Security group allows all traffic from %s - sensitive port %d is exposed", [cidr, port]),
    "Restrict the CIDR range or limit the protocol", ""
  ),
  conditions
) if {
  cfn_rule_active("W2508")
  some [id, path, rule, conditions] in _ingress_rules
  # The protocol settles nearly every rule: asked before the range, whose call hashes the rule.
  coerce_to_string(rule.IpProtocol) == "-1"
  cidr := _open_cidr(rule)
  some port in data.sensitive_ports
}
