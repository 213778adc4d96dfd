package resources

import rego.v1

# The block-device-mapping locations of the EBS rule table: entries
# "Resources/<type>/Properties/.../BlockDeviceMappings/*/Ebs" as the type and the parts
# from "Properties" on.
_ebs_location_parts contains [type, parts] if {
  some entry in data.rule_tables.ebs_iops_property_paths
  all := split(entry, "/")
  count(all) >= 3
  all[0] == "Resources"
  type := all[1]
  parts := array.slice(all, 2, count(all))
}

_ebs_wildcards(parts) := [i | some i, part in parts; part == "*"]

# Type to the dotted path of its list of mappings, for locations with one wildcard.
_ebs_bdm_paths[type] := concat(".", array.slice(parts, 0, stars[0])) if {
  some [type, parts] in _ebs_location_parts
  stars := _ebs_wildcards(parts)
  count(stars) == 1
}

# Type to the list of outer items and the path from each of them to its mappings, for
# locations with two wildcards (the launch specifications of a spot fleet).
_ebs_double_wildcard[type] := {
  "outer_prefix": concat(".", array.slice(parts, 0, stars[0])),
  "middle_path": middle,
  "middle_segments": concat(".", middle),
} if {
  some [type, parts] in _ebs_location_parts
  stars := _ebs_wildcards(parts)
  count(stars) == 2
  middle := array.slice(parts, stars[0] + 1, stars[1])
}

# The values of a list property, each {"value", "conditions"}: every alternative when a
# condition chooses between whole lists; one per condition scenario that can hold, with its
# conditions, when conditions choose parts of it, so that parts chosen by different conditions
# are seen together only where both can hold (other lists are read a mapping at a time below).
_ebs_list_values(id, path) := [{"value": v, "conditions": {}} | some v in resolve_all(id, path)] if {
  _ebs_lists_chosen(id, path)
}

_ebs_lists_chosen(id, path) if resolve_type(id, path) == "conditional"

# The scenarios of a list property, asked of the model once per list.
_ebs_scenarios(id, path) := resolve_scenarios(id, path)

_ebs_list_values(id, path) := [{"value": s.value, "conditions": s.conditions} |
  some s in _ebs_scenarios(id, path)
  _resource_scenario_reachable(id, s.conditions)
] if {
  not _ebs_lists_chosen(id, path)
  count(_ebs_scenarios(id, path)) > 1
}

# A list with at most one scenario read in full above (no condition inside it, or conditions
# whose branches hold a part only deployment knows) is read a mapping at a time instead.
_ebs_read_per_mapping(id, path) if {
  not _ebs_lists_chosen(id, path)
  count(_ebs_scenarios(id, path)) <= 1
}

# Each mapping of a list at its own place, each {"path", "value", "conditions"}: every branch
# that chooses the mapping or a part of it under its conditions, a part only deployment knows
# kept as unknown, a mapping a branch removes left out.
_ebs_mappings_one_by_one(id, base) := [{"path": path, "value": a.value, "conditions": a.conditions} |
  some i in list_positions(id, base)
  path := sprintf("%s.%d", [base, i])
  some a in known_alternatives(id, path)
  a.present
]

# Each mapping's alternatives on their own, with the mapping's authored path.
_ebs_mapping_alternatives(id, base) := resolve_scenarios(id, sprintf("%s.{}", [base]))

# A mapping list with more than six mappings under conditions of their own (more than 64
# combinations) is read per mapping instead of once per combination.
_ebs_list_wide(id, base) if {
  not _ebs_lists_chosen(id, base)
  count({a.path | some a in _ebs_mapping_alternatives(id, base); count(a.conditions) > 0}) > 6
}

# The top-level property a location lies under ("Properties.X..." to "X").
_ebs_top_property(location) := split(location, ".")[1]

# A resource may hold a value under a top-level property when it has the property, or its whole
# Properties block is chosen by a condition (may_hold_property): a resource without either has
# no mappings there, and the model is not asked about it.

# The resources that may hold a list of mappings at a one-wildcard location, with the list's
# path: asked of the model once for both readings of the list below.
_ebs_list_holders contains [id, base] if {
  some type in _template_types
  [base, top] := _ebs_bdm_holder_paths[type]
  some id in resources_of_type(type)
  may_hold_property(id, top)
}

# Type to the dotted path of its list of mappings and the top-level property it lies under. Read
# from the data alone, so worked out once and kept across validations.
_ebs_bdm_holder_paths[type] := [base, _ebs_top_property(base)] if {
  some type, base in _ebs_bdm_paths
}

# Every block-device mapping of every resource: its resource, its path, its value and the
# conditions it holds under.
_ebs_mappings contains [id, sprintf("%s.%d", [base, i]), mapping, list.conditions] if {
  some [id, base] in _ebs_list_holders
  not _ebs_list_wide(id, base)
  some list in _ebs_list_values(id, base)
  mappings := list.value
  is_array(mappings)
  some i, mapping in mappings
}

# A wide list: each alternative of each mapping that is present, at its own place (a mapping
# left out keeps its place in every alternative list).
_ebs_mappings contains [id, a.path, a.value, a.conditions] if {
  some [id, base] in _ebs_list_holders
  _ebs_list_wide(id, base)
  some a in _ebs_mapping_alternatives(id, base)
  a.value != null
  _resource_scenario_reachable(id, a.conditions)
}

_ebs_mappings contains [id, m.path, m.value, m.conditions] if {
  some [id, base] in _ebs_list_holders
  not _ebs_list_wide(id, base)
  _ebs_read_per_mapping(id, base)
  some m in _ebs_mappings_one_by_one(id, base)
}

_ebs_mappings contains [id, path, mapping, list.conditions] if {
  some type in _template_types
  location := _ebs_double_wildcard[type]
  some id in resources_of_type(type)
  top := _ebs_top_property(location.outer_prefix)
  may_hold_property(id, top)
  some list in _ebs_list_values(id, location.outer_prefix)
  outer := list.value
  is_array(outer)
  some s, item in outer
  mappings := object.get(item, location.middle_path, null)
  is_array(mappings)
  some i, mapping in mappings
  path := sprintf("%s.%d.%s.%d", [location.outer_prefix, s, location.middle_segments, i])
}

_ebs_mappings contains [id, m.path, m.value, m.conditions] if {
  some type in _template_types
  location := _ebs_double_wildcard[type]
  some id in resources_of_type(type)
  may_hold_property(id, _ebs_top_property(location.outer_prefix))
  _ebs_read_per_mapping(id, location.outer_prefix)
  some s in list_positions(id, location.outer_prefix)
  some m in _ebs_mappings_one_by_one(id, sprintf("%s.%d.%s", [location.outer_prefix, s, location.middle_segments]))
}

# The IOPS ranges of the Amazon EC2 API Reference, EbsBlockDevice.
_ebs_iops_bounds := {
  "io1": {"min": 100, "max": 64000, "required": true},
  "io2": {"min": 100, "max": 256000, "required": true},
  "gp3": {"min": 3000, "max": 80000, "required": false},
}

_ebs_mapping_ebs(mapping) := ebs if {
  is_object(mapping)
  ebs := object.get(mapping, "Ebs", null)
  ebs != null
}

# The Iops of a mapping as a number, when it is written as a literal.
_ebs_literal_iops(id, path, ebs) := iops if {
  iops_path := sprintf("%s.Ebs.Iops", [path])
  not is_from_parameter(id, iops_path)
  not is_from_intrinsic(id, iops_path)
  iops := coerce_to_number(object.get(ebs, "Iops", null))
}

violation contains with_scenario(
  make_diag_at(
    "E3671", "ERROR", id, sprintf("%s.Ebs.Iops", [path]),
    sprintf("'Iops' is a required property when 'VolumeType' has a value of '%s'", [volume_type])
  ),
  conditions
) if {
  cfn_rule_active("E3671")
  some [id, path, mapping, conditions] in _ebs_mappings
  ebs := _ebs_mapping_ebs(mapping)
  volume_type := object.get(ebs, "VolumeType", null)
  _ebs_iops_bounds[volume_type].required
  object.get(ebs, "Iops", null) == null
  # a volume type chosen among a parameter's values is the deployment's choice
  not is_from_parameter(id, sprintf("%s.Ebs.VolumeType", [path]))
}

violation contains with_scenario(
  make_diag_at(
    "E3671", "ERROR", id, sprintf("%s.Ebs.Iops", [path]),
    sprintf("%d is less than the minimum of %d", [iops, bounds.min])
  ),
  conditions
) if {
  cfn_rule_active("E3671")
  some [id, path, mapping, conditions] in _ebs_mappings
  ebs := _ebs_mapping_ebs(mapping)
  bounds := _ebs_iops_bounds[object.get(ebs, "VolumeType", null)]
  iops := _ebs_literal_iops(id, path, ebs)
  iops < bounds.min
}

violation contains with_scenario(
  make_diag_at(
    "E3671", "ERROR", id, sprintf("%s.Ebs.Iops", [path]),
    sprintf("%d is greater than the maximum of %d", [iops, bounds.max])
  ),
  conditions
) if {
  cfn_rule_active("E3671")
  some [id, path, mapping, conditions] in _ebs_mappings
  ebs := _ebs_mapping_ebs(mapping)
  bounds := _ebs_iops_bounds[object.get(ebs, "VolumeType", null)]
  iops := _ebs_literal_iops(id, path, ebs)
  iops > bounds.max
}
