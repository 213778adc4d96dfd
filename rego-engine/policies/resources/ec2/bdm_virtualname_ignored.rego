package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3715", "ERROR", id, sprintf("%s.VirtualName", [path]),
    sprintf("'%s' is not a valid ephemeral device name. Expected format is 'ephemeralN' where N is 0-23", [name])
  ),
  conditions
) if {
  cfn_rule_active("E3715")
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  is_object(mapping)
  object.get(mapping, "Ebs", null) == null
  name := object.get(mapping, "VirtualName", null)
  is_string(name)
  not regex.match(`^ephemeral([0-9]|1[0-9]|2[0-3])$`, name)
}

violation contains with_scenario(
  make_diag_at(
    "W3698", "WARN", id, sprintf("%s.VirtualName", [path]),
    "VirtualName is ignored when Ebs is specified"
  ),
  conditions
) if {
  cfn_rule_active("W3698")
  some [id, path, mapping, conditions] in _ebs_mapping_choices
  _ebs_mapping_ebs(mapping)
  "VirtualName" in object.keys(mapping)
}
