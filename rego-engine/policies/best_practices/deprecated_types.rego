package best_practices

import rego.v1

violation contains make_diag_full(
  "W9009", "WARN", id, "",
  sprintf("Resource type '%s' is deprecated - consider using a newer alternative", [resource.resourceType]),
  sprintf("Replace %s with a supported alternative", [resource.resourceType]), ""
) if {
  cfn_rule_active("W9009")
  some id, resource in object.get(input, "resources", {})
  resource.resourceType in data.deprecated_resource_types
}
