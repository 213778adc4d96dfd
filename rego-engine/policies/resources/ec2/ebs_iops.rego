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

# The top-level property a location lies under ("Properties.X..." to "X").
_ebs_top_property(location) := split(location, ".")[1]

# A resource may hold a value under a top-level property when it has the property, or its whole
# Properties block is chosen by a condition (may_hold_property): a resource without either has
# no mappings there, and the model is not asked about it.

# The resources that may hold a list of mappings at a one-wildcard location, with the list's
# path.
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

# Where the value the conditions choose at the path is written: inside a branch of an Fn::If,
# the branch.
_ebs_written_at(id, path, conditions) := scenario_source_path(id, path, conditions)

# The Iops of a mapping as a number, when it is written as a literal.
_ebs_literal_iops(id, path, ebs, conditions) := iops if {
  iops_path := _ebs_written_at(id, sprintf("%s.Ebs.Iops", [path]), conditions)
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
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  ebs := _ebs_mapping_ebs(mapping)
  volume_type := object.get(ebs, "VolumeType", null)
  _ebs_iops_bounds[volume_type].required
  object.get(ebs, "Iops", null) == null
  # a volume type chosen among a parameter's values is the deployment's choice
  not is_from_parameter(id, _ebs_written_at(id, sprintf("%s.Ebs.VolumeType", [path]), conditions))
}

violation contains with_scenario(
  make_diag_at(
    "E3671", "ERROR", id, sprintf("%s.Ebs.Iops", [path]),
    sprintf("%d is less than the minimum of %d", [iops, bounds.min])
  ),
  conditions
) if {
  cfn_rule_active("E3671")
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  ebs := _ebs_mapping_ebs(mapping)
  bounds := _ebs_iops_bounds[object.get(ebs, "VolumeType", null)]
  iops := _ebs_literal_iops(id, path, ebs, conditions)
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
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  ebs := _ebs_mapping_ebs(mapping)
  bounds := _ebs_iops_bounds[object.get(ebs, "VolumeType", null)]
  iops := _ebs_literal_iops(id, path, ebs, conditions)
  iops > bounds.max
}
