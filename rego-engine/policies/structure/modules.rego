# Module resources expand into the resources they define; these attributes belong to those.
package resources

import rego.v1

_module_resources contains [id, resource] if {
  some id, resource in input.resources
  endswith(resource.resourceType, "::MODULE")
}

violation contains make_diag_at(
  "E5001", "ERROR", id, "Properties.Tags",
  sprintf("Tags is not permitted within Module resource '%s'", [id])
) if {
  cfn_rule_active("E5001")
  some [id, _] in _module_resources
  has_property(id, "Properties.Tags")
}

violation contains make_diag_at(
  "E5001", "ERROR", id, "CreationPolicy",
  sprintf("CreationPolicy is not permitted within Module resource '%s'", [id])
) if {
  cfn_rule_active("E5001")
  some [id, resource] in _module_resources
  object.get(resource, "creationPolicy", null) != null
}

violation contains make_diag_at(
  "E5001", "ERROR", id, "UpdatePolicy",
  sprintf("UpdatePolicy is not permitted within Module resource '%s'", [id])
) if {
  cfn_rule_active("E5001")
  some [id, resource] in _module_resources
  object.get(resource, "updatePolicy", null) != null
}
