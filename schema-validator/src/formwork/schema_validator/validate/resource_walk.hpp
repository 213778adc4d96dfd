#pragma once
// The walk over every resource of a model: the lifecycle and function-runtime notices of each
// resource, then per resource type the regional availability check, the schema validation of
// each resource and the type's extension entries. Runs on the caller's thread; the only
// mutable state it touches is the per-thread scenario filter and schema budget set, which it
// resets at the start and drains into the model at the end.
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

class SchemaValidator;
class CompiledSchemaStore;
using template_model::model::SemanticModel;

// Every schema finding of the model's resources, for the optional configured region.
std::vector<diagnostics::Diagnostic> validate_all_resources(const SchemaValidator& validator,
                                                            const SemanticModel& model,
                                                            std::optional<std::string_view> region);
// The same walk reading the compiled schemas, lifecycle, region and extension data of `store`
// (the validator's own store in the overload above); the validator is handed on to resource
// validation.
std::vector<diagnostics::Diagnostic> validate_all_resources(const SchemaValidator& validator,
                                                            const CompiledSchemaStore& store,
                                                            const SemanticModel& model,
                                                            std::optional<std::string_view> region);

// Types the walk never validates: "Custom::..." and "AWS::Serverless::..." names, and
// names ending with "::MODULE".
bool is_skipped_resource_type(std::string_view resource_type);
// Logical IDs the walk validates: non-empty, ASCII letters and digits only.
bool is_validated_logical_id(std::string_view logical_id);

// The service-lifecycle notice of one resource's type (at most one finding).
void check_resource_type_lifecycle(std::vector<diagnostics::Diagnostic>& findings,
                                   const CompiledSchemaStore& store, const SemanticModel& model,
                                   std::string_view logical_id, std::string_view resource_type);
// The deprecated, create-blocked and end-of-life notices of a function's Runtime.
void check_function_runtime(std::vector<diagnostics::Diagnostic>& findings, const CompiledSchemaStore& store,
                            const SemanticModel& model, std::string_view logical_id);
// Reports each resource of the type that can exist in the region when the availability data
// knows the type and the region lacks it; answers whether the type is unavailable there.
bool check_regional_availability(std::vector<diagnostics::Diagnostic>& findings,
                                 const CompiledSchemaStore& store, const SemanticModel& model,
                                 std::string_view resource_type, std::string_view region);

}  // namespace formwork::schema_validator
