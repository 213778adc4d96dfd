// IAM role ARNs written into the properties that take one, against the form of a role ARN.
#include <re2/re2.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <tuple>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// The pattern is compiled on the first call and shared by later ones. The pointer is never
// deleted, so the regex stays usable even while other statics are destroyed at exit.
const re2::RE2& role_arn_re() {
  static const re2::RE2* const re = [] {
    // The partition may carry a suffix, the account must be exactly twelve digits, and the role
    // name may hold slashes for a path: arn:aws-cn:iam::123456789012:role/team/app matches, while
    // an eleven-digit account or an empty role name does not.
    auto* compiled = new re2::RE2(R"(^arn:(aws[a-zA-Z-]*)?:iam::\d{12}:role/[a-zA-Z_0-9+=,.@\-_/]+$)", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid ARN_RE pattern");
    return compiled;
  }();
  return *re;
}

}  // namespace

// The rule table supplies pairs of resource type and property path, so covering another property
// means adding a row, not code. A path with several alternative texts can give several findings,
// one for each text that fails, under the scenario of its branch.
void check_iam_role_arns(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& row : ctx.cached.rule_tables.iam_role_arn_property_paths) {
    const std::string path = full_property_path(row.segments);
    for (const std::string& id : q::resources_of_type(model, row.resource_type)) {
      for (const auto& [text, scenario] : text_alternatives(model, id, path)) {
        // PartialMatch still tests the whole text here, because the pattern itself is anchored at
        // both ends.
        if (re2::RE2::PartialMatch(text, role_arn_re())) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("E3511", fmt::format("IAM Role ARN '{}' does not match expected pattern", text),
                                     model, id, path, "Use format: arn:aws:iam::123456789012:role/role-name"),
            scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
