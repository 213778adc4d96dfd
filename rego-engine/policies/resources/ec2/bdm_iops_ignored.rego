package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "W3671", "WARN", id, sprintf("%s.Ebs.Iops", [path]),
    sprintf("Iops is ignored when VolumeType is '%s'", [volume_type])
  ),
  conditions
) if {
  cfn_rule_active("W3671")
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  ebs := _ebs_mapping_ebs(mapping)
  object.get(ebs, "Iops", null) != null
  volume_type := object.get(ebs, "VolumeType", null)
  is_string(volume_type)
  volume_type in data.rule_tables.ebs_iops_ignored_volume_types
}
