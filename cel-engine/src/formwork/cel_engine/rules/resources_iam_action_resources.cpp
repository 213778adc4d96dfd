// IAM policy statements whose literal resource ARNs match none of the documented resource
// formats of one of their actions.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/arn_format.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// The resources of one statement's Resource member: the literal ARNs, and whether some entry
// is not literal (unresolved) or makes the statement unfit (excluded).
struct IamResourceCollection {
  std::vector<std::string> literals;
  bool unresolved = false;
  bool excluded = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One entry of a Resource: a literal ARN, or an entry that leaves the resources unknown
// (unresolved) or unrestricted (excluded). Only text names a resource.
void classify_entry(const SemanticModel& model, std::string_view policy, const std::string& path, const Json& v,
                    IamResourceCollection& collection) {
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    if (text.find("{{resolve:") != std::string::npos || text == "*") {
      collection.excluded = true;
    } else if (q::is_from_intrinsic(model, policy, path)) {
      collection.unresolved = true;
    } else {
      collection.literals.push_back(text);
    }
    return;
  }
  const auto ref = v.find("Ref");
  if (ref != v.end() && ref->is_string() && model.parameters.contains(ref->get_ref<const std::string&>()))
    collection.excluded = true;
  else
    collection.unresolved = true;
}

// The entries of a Resource, one alternative of the statement with its conditions decided: the
// value itself, or a list's items.
void classify_entries(const SemanticModel& model, std::string_view policy, const std::string& path, const Json& value,
                      IamResourceCollection& collection) {
  if (!value.is_array()) {
    classify_entry(model, policy, path, value, collection);
    return;
  }
  for (std::size_t i = 0; i < value.size() && !collection.excluded; ++i)
    classify_entry(model, policy, fmt::format("{}.{}", path, i), value[i], collection);
}

std::string quoted_formats(const std::vector<std::string>& formats) {
  std::string out;
  for (const auto& format : formats) {
    if (!out.empty()) out += ", ";
    out += '\'';
    out += format;
    out += '\'';
  }
  return out;
}

// One statement, its conditions decided: each specific action whose documented resource formats
// none of the statement's literal resources matches. Comparisons are counted into
// `comparisons`, which never passes `budget`.
void judge_statement(const SemanticModel& model, std::string_view id, const std::string& path, const Json& statement,
                     const SharedStringMap<std::vector<std::string>>& patterns, std::uint64_t budget,
                     std::uint64_t& comparisons, bool& stopped, Findings& out) {
  // Only a Resource names what the actions apply to: a NotResource statement applies to every
  // resource but the ones it lists, and a statement with neither is malformed, which the
  // policy-document check reports.
  const auto resources = statement.find("Resource");
  if (resources == statement.end()) return;
  IamResourceCollection collection;
  classify_entries(model, id, path, *resources, collection);
  // A statement without literal resources (an empty list) names none to compare.
  if (collection.excluded || collection.unresolved || collection.literals.empty()) return;
  std::vector<std::string_view> actions;
  if (const auto action = statement.find("Action"); action != statement.end()) {
    if (action->is_string()) {
      actions.push_back(action->get_ref<const std::string&>());
    } else if (action->is_array()) {
      for (const Json& item : *action)
        if (item.is_string()) actions.push_back(item.get_ref<const std::string&>());
    }
  }
  for (const std::string_view action : actions) {
    if (action.find_first_of("*?") != std::string_view::npos || action.find(':') == std::string_view::npos) continue;
    const auto entry = patterns.find(std::string_view(lower(action)));
    if (entry == patterns.end()) continue;
    // An action whose comparisons the budget cannot cover is passed over unjudged.
    const std::uint64_t worst = static_cast<std::uint64_t>(entry->second.size()) * collection.literals.size();
    if (worst > budget - comparisons) {
      if (!stopped) log::warn("cel_engine::rules", "I3510 stopped after {} resource format comparisons", comparisons);
      stopped = true;
      continue;
    }
    bool satisfied = false;
    for (const std::string& format : entry->second) {
      for (const std::string& arn : collection.literals) {
        ++comparisons;
        if (template_model::arn_format::arn_matches_format(arn, format)) {
          satisfied = true;
          break;
        }
      }
      if (satisfied) break;
    }
    if (satisfied) continue;
    out.push_back(make_resource_diagnostic(
        "I3510", fmt::format("action '{}' requires a resource of [{}]", action, quoted_formats(entry->second)), model,
        id, path));
  }
}

}  // namespace

void check_policy_action_resources(const EvalContext& ctx, Findings& out) {
  check_policy_action_resources_within(ctx, out, MAX_ARN_FORMAT_COMPARISONS);
}

std::uint64_t check_policy_action_resources_within(const EvalContext& ctx, Findings& out, std::uint64_t budget) {
  std::uint64_t comparisons = 0;
  bool stopped = false;
  const auto& model = *ctx.model;
  const auto& patterns = ctx.cached.iam_action_resource_patterns;
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::Policy")) {
    constexpr std::string_view STATEMENTS = "Properties.PolicyDocument.Statement";
    // Each statement at its authored position, once per way the conditions choose it (the
    // document, the list, the item or a member of it).
    const std::size_t count = q::most_list_items(model, id, STATEMENTS);
    for (std::size_t s = 0; s < count; ++s) {
      const std::string path = fmt::format("{}.{}.Resource", STATEMENTS, s);
      for (const auto& alternative : q::known_alternatives(model, id, fmt::format("{}.{}", STATEMENTS, s))) {
        if (!alternative.present || !alternative.value.is_object()) continue;
        const std::size_t before = out.size();
        judge_statement(model, id, path, alternative.value, patterns, budget, comparisons, stopped, out);
        for (std::size_t k = before; k < out.size(); ++k) out[k] = holding_under(std::move(out[k]), alternative.scenario);
      }
    }
  }
  return comparisons;
}


}  // namespace formwork::cel_engine::rules::resources_extra
