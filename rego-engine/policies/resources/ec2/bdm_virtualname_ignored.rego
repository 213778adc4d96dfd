package resources

import rego.v1

violation contains make_diag_at(
  "E3715", "ERROR", id, sprintf("%s.VirtualName", [path]),
  sprintf("'%s' is not a valid ephemeral device name. Expected format is 'ephemeralN' where N is 0-23", [name])
) if {
  cfn_rule_active("E3715")
  some [id, path, mapping] in _ebs_mappings
  is_object(mapping)
  object.get(mapping, "Ebs", null) == null
  name := object.get(mapping, "VirtualName", null)
  is_string(name)
  not regex.match(`^ephemeral([0-9]|1[0-9]|2[0-3])$`, name)
}

violation contains make_diag_at(
  "W3698", "WARN", id, sprintf("%s.VirtualName", [path]),
  "VirtualName is ignored when Ebs is specified"
) if {
  cfn_rule_active("W3698")
  some [id, path, mapping] in _ebs_mappings
  _ebs_mapping_ebs(mapping)
  object.get(mapping, "VirtualName", null) != null
}

# A mapping list written with Fn::If has no single value: the device names of the mappings
# without Ebs in every alternative.
violation contains make_diag_at(
  "E3715", "ERROR", id, sprintf("%s.%d.VirtualName", [base, j]),
  sprintf("'%s' is not a valid ephemeral device name. Expected format is 'ephemeralN' where N is 0-23", [name])
) if {
  cfn_rule_active("E3715")
  # The resources that may hold a list of mappings, found once for the mapping rules: one without
  # the list's property (and no Properties block chosen by a condition) has no value there.
  some [id, base] in _ebs_list_holders
  resolve_type(id, base) == "conditional"
  some alternative in resolve_all(id, base)
  is_array(alternative)
  some j, mapping in alternative
  is_object(mapping)
  object.get(mapping, "Ebs", null) == null
  name := object.get(mapping, "VirtualName", null)
  is_string(name)
  not regex.match(`^ephemeral([0-9]|1[0-9]|2[0-3])$`, name)
}
