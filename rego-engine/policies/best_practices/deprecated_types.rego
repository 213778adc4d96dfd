package best_practices

import rego.v1

# The few deprecated types are asked of the template's index by type, rather than every resource
# of the template being asked about the list.
violation contains make_diag_full(
  "W9009", "WARN", id, "",
  sprintf("Resource type '%s' is deprecated - consider using a newer alternative", [type]),
  sprintf("Replace %s with a supported alternative", [type]), ""
) if {
  cfn_rule_active("W9009")
  some type in data.deprecated_resource_types
  some id in resources_of_type(type)
}
