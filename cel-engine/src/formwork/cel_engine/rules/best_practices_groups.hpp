#pragma once
// The groups of the best-practice family, each appending its findings to `out`, and the
// helpers they share.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::cel_engine::rules::best_practices::groups {

using Findings = std::vector<diagnostics::Diagnostic>;
using template_model::resolver::ResolvedValuePtr;

// The JSON string of a Concrete value, or null.
const std::string* concrete_string(const ResolvedValuePtr& value);

void deletion_policies(Findings& out, const EvalContext& ctx);
void lifecycle_partners(Findings& out, const EvalContext& ctx);
void not_action_policies(Findings& out, const EvalContext& ctx);
void literal_ami_ids(Findings& out, const EvalContext& ctx);
void literal_account_ids(Findings& out, const EvalContext& ctx);
void hardcoded_partitions(Findings& out, const EvalContext& ctx);
void password_properties(Findings& out, const EvalContext& ctx);
void password_parameters(Findings& out, const EvalContext& ctx);
void secret_parameters(Findings& out, const EvalContext& ctx);
void missing_tags(Findings& out, const EvalContext& ctx);
void snapstart(Findings& out, const EvalContext& ctx);
void rds_encryption(Findings& out, const EvalContext& ctx);
void rds_public_access(Findings& out, const EvalContext& ctx);

}  // namespace formwork::cel_engine::rules::best_practices::groups
