package resources

import rego.v1

_route53_ipv4 := `^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$`

_route53_txt := `^("[^"]{1,255}" *)*"[^"]{1,255}"$`

_route53_caa := `^(0|128)\s([a-zA-Z0-9]+)\s(".+")$`

_route53_mx := `^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])\s\S+$`

_route53_ipv6_group := `^[0-9a-fA-F]{1,4}$`

# A scenario applies to a resource when it is satisfiable and, for a resource with a
# Condition, does not switch that condition off.
_route53_scenario_reachable(name, conditions) if {
  object.get(input.resources[name], "condition", "") == ""
  is_satisfiable(conditions)
}

_route53_scenario_reachable(name, conditions) if {
  c := object.get(input.resources[name], "condition", "")
  c != ""
  object.get(conditions, c, true) != false
  is_satisfiable(object.union(conditions, {c: true}))
}

_route53_record_set_scenarios(name) := [s |
  some s in properties_scenarios(name, ["HostedZoneName", "Name", "ResourceRecords", "Type"])
  _route53_scenario_reachable(name, s.conditions)
]

# The record set without its records: what the name and type checks read.
_route53_head_scenarios(name) := [s |
  some s in properties_scenarios(name, ["HostedZoneName", "Name", "Type"])
  _route53_scenario_reachable(name, s.conditions)
]

# Each record's alternatives on their own, with the record's path.
_route53_record_alternatives(name) := resolve_scenarios(name, "Properties.ResourceRecords.{}")

# A record list with more than six records under conditions of their own (more than 64
# combinations) is judged per record, and its CNAME count per pair of records that can be
# present together, instead of once per combination.
_route53_records_wide(name) if {
  count({a.path | some a in _route53_record_alternatives(name); count(a.conditions) > 0}) > 6
}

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

_route53_effective_count(records) := count([r | some r in records; r != null])

_route53_cname_count_message := "CNAME records must have at most 1 ResourceRecord"

_route53_strip_dot(text) := trim_suffix(text, ".")

# Each finding holds under the scenario (or the pair of scenarios) it is found in.

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, path, scenario_source_path(name, path, s.conditions), message
  ),
  s.conditions
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  not _route53_records_wide(name)
  some s in _route53_record_set_scenarios(name)
  records := object.get(s.properties, "ResourceRecords", null)
  is_array(records)
  some i, r in records
  is_string(r)
  message := _route53_value_message(object.get(s.properties, "Type", null), r)
  path := sprintf("Properties.ResourceRecords.%d", [i])
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, "Properties.Name", scenario_source_path(name, "Properties.Name", s.conditions),
    sprintf("CNAME record Name '%s' must not match HostedZoneName '%s' exactly", [record_name, zone])
  ),
  s.conditions
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  some s in _route53_head_scenarios(name)
  object.get(s.properties, "Type", null) == "CNAME"
  record_name := object.get(s.properties, "Name", null)
  zone := object.get(s.properties, "HostedZoneName", null)
  is_string(record_name)
  is_string(zone)
  _route53_strip_dot(record_name) == _route53_strip_dot(zone)
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, "Properties.ResourceRecords",
    scenario_source_path(name, "Properties.ResourceRecords", s.conditions), _route53_cname_count_message
  ),
  s.conditions
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  not _route53_records_wide(name)
  some s in _route53_record_set_scenarios(name)
  object.get(s.properties, "Type", null) == "CNAME"
  records := object.get(s.properties, "ResourceRecords", null)
  is_array(records)
  _route53_effective_count(records) > 1
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, a.path, scenario_source_path(name, a.path, object.union(head.conditions, a.conditions)),
    message
  ),
  object.union(head.conditions, a.conditions)
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  _route53_records_wide(name)
  some head in _route53_head_scenarios(name)
  some a in _route53_record_alternatives(name)
  is_string(a.value)
  message := _route53_value_message(object.get(head.properties, "Type", null), a.value)
  _scenario_conditions_compatible(name, head.conditions, a.conditions)
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", name, "Properties.ResourceRecords",
    scenario_source_path(name, "Properties.ResourceRecords", object.union(first, second)), _route53_cname_count_message
  ),
  object.union(first, second)
) if {
  cfn_rule_active("E3023")
  some name in resources_of_type("AWS::Route53::RecordSet")
  _route53_records_wide(name)
  some head in _route53_head_scenarios(name)
  object.get(head.properties, "Type", null) == "CNAME"
  present := [[a.path, object.union(head.conditions, a.conditions)] |
    some a in _route53_record_alternatives(name)
    a.value != null
    _scenario_conditions_compatible(name, head.conditions, a.conditions)
  ]
  # At most 4,095 pairs, from the first 91 records, however long the list.
  paired := array.slice(present, 0, 91)
  some i, [first_path, first] in paired
  some j, [second_path, second] in paired
  i < j
  first_path != second_path
  _scenario_conditions_compatible(name, first, second)
}

_route53_group_record_sets contains [group, s.conditions, si, record_set] if {
  some group in resources_of_type("AWS::Route53::RecordSetGroup")
  some s in properties_scenarios(group, ["RecordSets"])
  _route53_scenario_reachable(group, s.conditions)
  record_sets := object.get(s.properties, "RecordSets", null)
  is_array(record_sets)
  some si, record_set in record_sets
  is_object(record_set)
  is_array(object.get(record_set, "ResourceRecords", null))
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", group, path, scenario_source_path(group, path, conditions), message
  ),
  conditions
) if {
  cfn_rule_active("E3023")
  some [group, conditions, si, record_set] in _route53_group_record_sets
  some ri, r in record_set.ResourceRecords
  is_string(r)
  message := _route53_value_message(object.get(record_set, "Type", null), r)
  path := sprintf("Properties.RecordSets.%d.ResourceRecords.%d", [si, ri])
}

violation contains with_scenario(
  make_diag_at_source(
    "E3023", "ERROR", group, path, scenario_source_path(group, path, conditions), _route53_cname_count_message
  ),
  conditions
) if {
  cfn_rule_active("E3023")
  some [group, conditions, si, record_set] in _route53_group_record_sets
  object.get(record_set, "Type", null) == "CNAME"
  _route53_effective_count(record_set.ResourceRecords) > 1
  path := sprintf("Properties.RecordSets.%d.ResourceRecords", [si])
}
