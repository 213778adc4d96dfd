#pragma once
// Shared by the files of the structure family that make up `eval_structure`: the steps on
// logical IDs and lifecycle policies.
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::structure {

// A name used both for a parameter and for a resource.
void check_parameter_resource_name_clash(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Logical IDs that are not alphanumeric.
void check_logical_id_format(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// DeletionPolicy and UpdateReplacePolicy values, per condition scenario.
void check_lifecycle_policies(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Serverless resource types in a template without the serverless transform.
void check_serverless_without_transform(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Logical IDs approaching the length limit.
void check_logical_id_length(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);

}  // namespace formwork::cel_engine::rules::structure
