// References and DependsOn between conditional resources, and unreachable Fn::If branches.
#include "formwork/cel_engine/rules/conditions.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/analyses/unreachable_branches.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::conditions {
namespace {

using diagnostics::Diagnostic;
using template_model::conditions::ConditionModel;
using template_model::model::SemanticModel;

// The answers for one ordered pair of condition names, asked once per call.
struct PairAnswer {
  bool implies = false;
  // Stays true whenever implies is true, since get sets it without a second query in that case.
  bool compatible = true;
};

// Remembers answers about pairs of conditions, so many edges between resources under the same two
// conditions cost one evaluation. It holds the condition model by reference and must not outlive
// it.
class PairCache {
 public:
  explicit PairCache(const ConditionModel& conditions) : conditions_(conditions) {}
  // The order of the arguments matters: implication runs from a to b, so (a, b) and (b, a) are
  // stored apart. The returned reference survives later insertions, because an unordered_map does
  // not move its elements when it rehashes.
  const PairAnswer& get(const std::string& a, const std::string& b) {
    std::string key;
    key.reserve(a.size() + b.size() + 1);
    // The NUL separator keeps different pairs from sharing a key: without it, "ab" with "c" and
    // "a" with "bc" would both become "abc".
    key.append(a).push_back('\0');
    key.append(b);
    const auto it = answers_.find(key);
    if (it != answers_.end()) return it->second;
    PairAnswer answer;
    answer.implies = conditions_.condition_implies(a, b);
    // An implication already settles compatibility here, so the second query runs only when the
    // first answers no.
    answer.compatible = answer.implies || conditions_.conditions_compatible(a, b);
    return answers_.emplace(std::move(key), answer).first->second;
  }

 private:
  const ConditionModel& conditions_;
  std::unordered_map<std::string, PairAnswer> answers_;
};

}  // namespace

// Makes two passes over one PairCache: reference edges whose two conditions can never hold
// together give W2503, and DependsOn entries whose condition the dependent does not imply give
// W2502.
std::vector<Diagnostic> eval_condition_dependencies(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  PairCache pairs(model.condition_model());

  // Keys and values refer to text held by the model instead of copying it, so the model must stay
  // unchanged while this map is in use.
  std::unordered_map<std::string_view, const std::string*> resource_conditions;
  for (const auto& [id, resource] : model.resources)
    if (resource.condition) resource_conditions.emplace(id, &*resource.condition);
  // Null covers both a resource without a Condition and a name that is no resource, such as a
  // parameter an edge points to.
  const auto condition_of = [&](std::string_view id) -> const std::string* {
    const auto it = resource_conditions.find(id);
    return it == resource_conditions.end() ? nullptr : it->second;
  };

  // References (of every kind) between resources whose conditions exclude each other.
  for (const auto& edge : model.reference_graph.edges()) {
    if (edge.source.starts_with("__output__")) continue;
    const std::string* source_cond = condition_of(edge.source);
    const std::string* target_cond = condition_of(edge.target);
    // An end without a condition cannot exclude the other, and two equal names cannot exclude each
    // other, so neither case needs a query.
    if (source_cond == nullptr || target_cond == nullptr || *source_cond == *target_cond) continue;
    const PairAnswer& answer = pairs.get(*source_cond, *target_cond);
    if (answer.implies || answer.compatible) continue;
    Diagnostic d = validation_engine::make_resource_diagnostic(
        "W2503",
        fmt::format("Resource '{}' (condition '{}') references '{}' (condition '{}'), but these conditions are "
                    "mutually exclusive - this reference will always fail",
                    edge.source, *source_cond, edge.target, *target_cond),
        model, edge.source, edge.source_path);
    // The optional list has to be engaged before push_back below. It stays empty when the target
    // has no known location, and the finding is still reported.
    d.related_resources.emplace();
    if (const auto span = template_model::model::source_location(model, "Resources/" + edge.target)) {
      // The lookup cannot come back null here: target_cond was found, and that map is filled only
      // from model.resources.
      const auto* target = model.resources.find(edge.target);
      d.related_resources->push_back(diagnostics::RelatedResource{
          diagnostics::ResourceRef{edge.target, target->resource_type}, *span,
          fmt::format("Conditional resource '{}' (condition '{}')", edge.target, *target_cond)});
    }
    out.push_back(std::move(d));
  }

  // DependsOn on a conditional resource from a resource whose condition does not imply it.
  if (!resource_conditions.empty()) {
    for (const auto& [id, resource] : model.resources) {
      for (const std::string& entry : resource.depends_on) {
        const std::string* entry_cond = condition_of(entry);
        if (entry_cond == nullptr) continue;
        // The dependent's condition goes first because it must imply the entry's. If A implies B,
        // a resource under A may depend on one under B without a finding, while the reverse is
        // reported. A dependent with no condition is always reported.
        if (resource.condition && pairs.get(*resource.condition, *entry_cond).implies) continue;
        out.push_back(validation_engine::make_resource_diagnostic(
            "W2502",
            fmt::format("Resource '{}' has DependsOn '{}' which is conditional (condition '{}'), but '{}' does not "
                        "have a matching condition",
                        id, entry, *entry_cond, id),
            model, id, "DependsOn", fmt::format("Add Condition: {} to resource '{}'", *entry_cond, id)));
      }
    }
  }
  return out;
}

namespace {

// Turns each unreachable branch into a finding while the listing budget lasts.
template_model::unreachable_branches::Visit findings_into(std::vector<Diagnostic>& out, const SemanticModel& model,
                                                          std::string_view logical_id,
                                                          ref_reading::ListingBudget& budget) {
  // The visitor keeps references to out, model and budget and a view of logical_id, so it must be
  // used while all four are alive. Returning false ends the walk.
  return [&out, &model, logical_id, &budget](std::string_view path, std::string_view message) {
    if (budget.exhausted()) return false;
    // Each finding costs the length of its message plus its path, so 60 and 20 characters charge
    // 80. One that charge refuses is dropped while the walk goes on; stopping is left to the
    // exhausted test at the next branch.
    if (budget.charge(message.size() + path.size()))
      out.push_back(validation_engine::make_resource_diagnostic("W1028", message, model, logical_id, path));
    return true;
  };
}

}  // namespace

// Walks a single value under conditions already assumed in assignment, with a fresh budget for
// each call, so its findings do not draw on the budget of eval_unreachable_if_branches.
void find_unreachable_branches(std::vector<Diagnostic>& out, const EvalContext& ctx, std::string_view logical_id,
                               const Json& value, std::string_view path,
                               const template_model::resolved_value::ConditionScenario& assignment) {
  ref_reading::ListingBudget budget("W1028");
  template_model::unreachable_branches::walk(*ctx.model, value, path, assignment,
                                             findings_into(out, *ctx.model, logical_id, budget));
}

std::vector<Diagnostic> eval_unreachable_if_branches(const EvalContext& ctx) {
  namespace ub = template_model::unreachable_branches;
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  // One budget spans all resources and outputs, so the limit applies to the whole listing and not
  // to each item.
  ref_reading::ListingBudget budget("W1028");
  // Resources, then outputs, each in the byte order of their names, as the other engine visits
  // them, so both stop at the same finding when the budget runs out.
  auto sorted_names = [](const auto& items) {
    std::vector<std::string_view> names;
    names.reserve(items.size());
    for (const auto& [name, item] : items) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
  };
  for (std::string_view id : sorted_names(model.resources)) {
    // A false result means the visitor stopped the walk, so the findings gathered so far are
    // returned and the outputs are not visited.
    if (!ub::walk_resource(model, id, findings_into(out, model, id, budget))) return out;
  }
  for (std::string_view name : sorted_names(model.outputs)) {
    // An output belongs to no resource, so its findings carry an empty logical id.
    if (!ub::walk_output(model, name, findings_into(out, model, "", budget))) return out;
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::conditions
