// IAM policy statements whose literal resource ARNs match none of the documented resource
// formats of one of their actions.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/arn_format.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The entry `value` at `path`, given directly as the member (not as a list item) when
// `direct`. Nested lists and Fn::If branches are walked with an explicit stack.
void classify_entries(const SemanticModel& model, std::string_view policy, std::string path, const Json& value,
                      bool direct, IamResourceCollection& collection) {
  struct Pending {
    const Json* value;
    std::string path;
    bool direct;
  };
  std::vector<Pending> pending;
  pending.push_back({&value, std::move(path), direct});
  while (!pending.empty() && !collection.excluded) {
    Pending item = std::move(pending.back());
    pending.pop_back();
    const Json& v = *item.value;
    if (v.is_null()) {
      collection.unresolved = true;
    } else if (v.is_string()) {
      const std::string& text = v.get_ref<const std::string&>();
      if (text.find("{{resolve:") != std::string::npos || text == "*") {
        collection.excluded = true;
      } else if (q::is_from_intrinsic(model, policy, item.path)) {
        collection.unresolved = true;
      } else {
        collection.literals.push_back(text);
      }
    } else if (v.is_array()) {
      for (std::size_t i = v.size(); i-- > 0;) pending.push_back({&v[i], fmt::format("{}.{}", item.path, i), false});
    } else if (v.is_object()) {
      const auto fn_if = v.find("Fn::If");
      if (item.direct && fn_if != v.end() && fn_if->is_array() && fn_if->size() == 3) {
        pending.push_back({&(*fn_if)[2], item.path + ".Fn::If.2", true});
        pending.push_back({&(*fn_if)[1], item.path + ".Fn::If.1", true});
        continue;
      }
      const auto ref = v.find("Ref");
      if (ref != v.end() && ref->is_string() && model.parameters.contains(ref->get_ref<const std::string&>()))
        collection.excluded = true;
      else
        collection.unresolved = true;
    }
  }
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

}  // namespace

void classify_iam_resource_entry(const SemanticModel& model, std::string_view policy, std::string_view path,
                                 const Json& value, bool direct, IamResourceCollection& collection) {
  if (collection.excluded) return;
  classify_entries(model, policy, std::string(path), value, direct, collection);
}

void check_policy_action_resources(const EvalContext& ctx, Findings& out) {
  check_policy_action_resources_within(ctx, out, MAX_ARN_FORMAT_COMPARISONS);
}

std::uint64_t check_policy_action_resources_within(const EvalContext& ctx, Findings& out, std::uint64_t budget) {
  std::uint64_t comparisons = 0;
  bool stopped = false;
  const auto& model = *ctx.model;
  const auto& patterns = ctx.cached.iam_action_resource_patterns;
  for (const std::string& id : q::resources_of_type(model, "AWS::IAM::Policy")) {
    rv::ResolvedValuePtr stored = q::resolve_deep(model, id, "Properties.PolicyDocument");
    if (!stored) stored = q::resolve(model, id, "Properties.PolicyDocument");
    if (!stored) continue;
    const Json document = resolved_to_json_preserving_conditionals(*stored);
    const Json* statements = nullptr;
    if (document.is_object()) {
      const auto it = document.find("Statement");
      if (it != document.end() && it->is_array() && !it->empty()) statements = &*it;
    }
    if (statements == nullptr) continue;
    for (std::size_t s = 0; s < statements->size(); ++s) {
      const Json& statement = (*statements)[s];
      if (!statement.is_object()) continue;
      // Only a Resource names what the actions apply to: a NotResource statement applies to
      // every resource but the ones it lists, and a statement with neither is malformed, which
      // the policy-document check reports.
      const auto resources = statement.find("Resource");
      if (resources == statement.end()) continue;
      IamResourceCollection collection;
      if (resources->is_array()) {
        for (std::size_t j = 0; j < resources->size() && !collection.excluded; ++j)
          classify_iam_resource_entry(model, id,
                                      fmt::format("Properties.PolicyDocument.Statement.{}.Resource.{}", s, j),
                                      (*resources)[j], false, collection);
      } else {
        classify_iam_resource_entry(model, id, fmt::format("Properties.PolicyDocument.Statement.{}.Resource", s),
                                    *resources, true, collection);
      }
      if (collection.excluded) continue;
      std::vector<std::string_view> actions;
      if (const auto action = statement.find("Action"); action != statement.end()) {
        if (action->is_string()) {
          actions.push_back(action->get_ref<const std::string&>());
        } else if (action->is_array()) {
          for (const Json& item : *action)
            if (item.is_string()) actions.push_back(item.get_ref<const std::string&>());
        }
      }
      const std::string path = fmt::format("Properties.PolicyDocument.Statement.{}.Resource", s);
      for (const std::string_view action : actions) {
        if (action.find_first_of("*?") != std::string_view::npos || action.find(':') == std::string_view::npos)
          continue;
        const auto entry = patterns.find(std::string_view(lower(action)));
        if (entry == patterns.end() || collection.unresolved) continue;
        // An action whose comparisons the budget cannot cover is passed over unjudged.
        const std::uint64_t worst = static_cast<std::uint64_t>(entry->second.size()) * collection.literals.size();
        if (worst > budget - comparisons) {
          if (!stopped)
            log::warn("cel_engine::rules", "I3510 stopped after {} resource format comparisons", comparisons);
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
            "I3510", fmt::format("action '{}' requires a resource of [{}]", action, quoted_formats(entry->second)),
            model, id, path));
      }
    }
  }
  return comparisons;
}

}  // namespace formwork::cel_engine::rules::resources_extra
