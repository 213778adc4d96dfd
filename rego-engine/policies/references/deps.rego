package references

import rego.v1

_deps_names_resource(entry) if input.resources[entry]

_deps_names_resource(entry) if entry in object.get(input, "samImplicitResources", [])

# A resource a module creates is named by the module's ID followed by the module's own logical
# ID, joined or after a dot ("StoreBucket", "Store.Bucket").
_deps_names_resource(entry) if {
  some id, resource in input.resources
  endswith(resource.resourceType, "::MODULE")
  startswith(entry, id)
  entry != id
}

violation contains make_diag_at(
  "E3005", "ERROR", id, "DependsOn",
  sprintf("DependsOn target '%s' does not exist as a resource", [entry])
) if {
  cfn_rule_active("E3005")
  some id
  entry := input.resources[id].dependsOn[_]
  not _deps_names_resource(entry)
  not contains(entry, "{{resolve:")
}

violation contains make_diag_at(
  "E3005", "ERROR", id, "DependsOn",
  sprintf("DependsOn must be a resource logical ID, not a dynamic reference: '%s'", [entry])
) if {
  cfn_rule_active("E3005")
  some id
  entry := input.resources[id].dependsOn[_]
  not _deps_names_resource(entry)
  contains(entry, "{{resolve:")
}

# Holds where the target's condition is false (and the dependent's own holds).
violation contains with_scenario(make_diag_full(
  "E3005", "ERROR", id, "DependsOn",
  sprintf("'%s' will not exist when condition '%s' is False", [entry, entry_condition]),
  sprintf("Add a Condition to '%s' that implies '%s'", [id, entry_condition]), ""
), {entry_condition: false}) if {
  cfn_rule_active("E3005")
  some id
  entry := input.resources[id].dependsOn[_]
  input.resources[entry]
  entry_condition := resource_condition(entry)
  entry_condition != null
  not condition_implies(resource_condition(id), entry_condition)
}
