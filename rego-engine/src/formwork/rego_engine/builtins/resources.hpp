#pragma once
// The builtins that hand resource-level analyses of the model to the policies: lifecycle
// attributes across scenarios, primary-identifier collisions, the DynamoDB key-schema
// analysis, a reference-aware value identity, and the Fargate size checks.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// lifecycle_attribute_status(logical_id, attribute)
NativeResult lifecycle_attribute_status(const Captured& captured, const Args& args);
// lifecycle_policy_scenarios(logical_id, attribute): [{"value", "conditions"}]
NativeResult lifecycle_policy_scenarios(const Captured& captured, const Args& args);
// lifecycle_policy_presence(logical_id, attribute): [{"present", "delete", "conditions"}]
NativeResult lifecycle_policy_presence(const Captured& captured, const Args& args);
// lifecycle_attribute_branches(logical_id, attribute): each reachable branch that gives the
// attribute a value, [{"conditions", "plainValue"}] ("plainValue" only for a plain value).
NativeResult lifecycle_attribute_branches(const Captured& captured, const Args& args);
// primary_identifier_conflicts(type, identifier_names); [] outside a validation
NativeResult primary_identifier_conflicts(const Captured& captured, const Args& args);
// dynamodb_scenario_analysis(logical_id)
NativeResult dynamodb_scenario_analysis(const Captured& captured, const Args& args);
// referenced_resource_or_value_identity(logical_id, path)
NativeResult referenced_resource_or_value_identity(const Captured& captured, const Args& args);
// fargate_cpu_is_offered(cpu): undefined when the value cannot be read as a size
NativeResult fargate_cpu_is_offered(const Captured& captured, const Args& args);
// fargate_task_size_is_offered(cpu, memory)
NativeResult fargate_task_size_is_offered(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
