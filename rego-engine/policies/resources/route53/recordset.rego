package resources

import rego.v1

_route53_ipv4 := `^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$`

_route53_txt := `^("[^"]{1,255}" *)*"[^"]{1,255}"$`

_route53_caa := `^(0|128)\s([a-zA-Z0-9]+)\s(".+")$`

_route53_mx := `^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])\s\S+$`

_route53_ipv6_group := `^[0-9a-fA-F]{1,4}$`

_route53_ipv6_group_valid(_, _, group) if regex.match(_route53_ipv6_group, group)

_route53_ipv6_group_valid(groups, i, group) if {
  i == count(groups) - 1
  regex.match(_route53_ipv4, group)
}

_route53_ipv6_side_valid(groups) if {
  every i, group in groups {
    _route53_ipv6_group_valid(groups, i, group)
  }
}

_route53_ipv6_span(groups) := count(groups) + 1 if _route53_ends_with_ipv4(groups)

_route53_ipv6_span(groups) := count(groups) if not _route53_ends_with_ipv4(groups)

_route53_ends_with_ipv4(groups) if {
  count(groups) > 0
  regex.match(_route53_ipv4, groups[count(groups) - 1])
}

_route53_single_colon_start(text) if {
  startswith(text, ":")
  not startswith(text, "::")
}

_route53_single_colon_end(text) if {
  endswith(text, ":")
  not endswith(text, "::")
}

is_valid_ipv6(text) if {
  not contains(text, "::")
  groups := split(text, ":")
  _route53_ipv6_side_valid(groups)
  _route53_ipv6_span(groups) == 8
}

is_valid_ipv6(text) if {
  contains(text, "::")
  not contains(text, ":::")
  not _route53_single_colon_start(text)
  not _route53_single_colon_end(text)
  parts := split(text, "::")
  count(parts) == 2
  left := [g | some g in split(parts[0], ":"); g != ""]
  right := [g | some g in split(parts[1], ":"); g != ""]
  _route53_ipv6_side_valid(left)
  _route53_ipv6_side_valid(right)
  _route53_ipv6_span(left) + _route53_ipv6_span(right) < 8
}

_route53_value_message("A", r) := sprintf("'%s' is not a valid IPv4 address for record type 'A'", [r]) if {
  not regex.match(_route53_ipv4, r)
}

_route53_value_message("AAAA", r) := sprintf("'%s' is not a valid IPv6 address for record type 'AAAA'", [r]) if {
  not is_valid_ipv6(r)
}

_route53_value_message("TXT", r) := sprintf("TXT record value '%s' must be enclosed in double quotes", [r]) if {
  not regex.match(_route53_txt, r)
}

_route53_value_message("CAA", r) := sprintf("CAA record value '%s' must match format: flag tag 'value'", [r]) if {
  not regex.match(_route53_caa, r)
}

_route53_value_message("MX", r) := sprintf("MX record value '%s' must match format: priority domain", [r]) if {
  not regex.match(_route53_mx, r)
}

_route53_cname_count_message := "CNAME records must have at most 1 ResourceRecord"

_route53_strip_dot(text) := trim_suffix(text, ".")

# The record lists of a resource, each with the path of the type it is read with: a record set's
# own, and one per set of a record set group.
_route53_record_lists(name) := [["Properties.ResourceRecords", "Properties.Type"]] if {
  name in resources_of_type("AWS::Route53::RecordSet")
}

_route53_record_lists(name) := [[sprintf("Properties.RecordSets.%d.ResourceRecords", [j]),
  sprintf("Properties.RecordSets.%d.Type", [j])] |
  some j in list_positions(name, "Properties.RecordSets")
] if {
  name in resources_of_type("AWS::Route53::RecordSetGroup")
}

_route53_may_be_cname(name, type_path) if {
  some a in value_alternatives(name, type_path)
  a.value == "CNAME"
}

_route53_record_resources := array.concat(
  resources_of_type("AWS::Route53::RecordSet"),
  resources_of_type("AWS::Route53::RecordSetGroup")
)

# Each record read item by item together with the type, each finding holding where both hold.
violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, path, scenario_source_path(name, path, c.conditions), message
  ),
  c.conditions
) if {
  cfn_rule_active("E3023")
  some name in _route53_record_resources
  some [list_path, type_path] in _route53_record_lists(name)
  some i in list_positions(name, list_path)
  path := sprintf("%s.%d", [list_path, i])
  some c in combined_alternatives([[name, type_path], [name, path]])
  record_type := c.alternatives[0].value
  record := c.alternatives[1].value
  is_string(record_type)
  is_string(record)
  message := _route53_value_message(record_type, record)
}

# The CNAME count folded over the items together with the type.
violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, list_path, scenario_source_path(name, list_path, tally.conditions),
    _route53_cname_count_message
  ),
  tally.conditions
) if {
  cfn_rule_active("E3023")
  some name in _route53_record_resources
  some [list_path, type_path] in _route53_record_lists(name)
  # the count matters only where the type can be CNAME: the fold is not made for other types
  _route53_may_be_cname(name, type_path)
  some tally in list_tallies(name, list_path, "", null, [type_path])
  tally.items > 1
  tally.alternatives[0].value == "CNAME"
}

# The name of a CNAME record against its zone, read without the records.
violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, "Properties.Name", scenario_source_path(name, "Properties.Name", c.conditions),
    sprintf("CNAME record Name '%s' must not match HostedZoneName '%s' exactly", [record_name, zone])
  ),
  c.conditions
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some c in combined_alternatives([[name, "Properties.Type"], [name, "Properties.Name"], [name, "Properties.HostedZoneName"]])
  c.alternatives[0].value == "CNAME"
  record_name := c.alternatives[1].value
  zone := c.alternatives[2].value
  is_string(record_name)
  is_string(zone)
  _route53_strip_dot(record_name) == _route53_strip_dot(zone)
}
