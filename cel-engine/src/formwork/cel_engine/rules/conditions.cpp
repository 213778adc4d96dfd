// References and DependsOn between conditional resources, and unreachable Fn::If branches.
#include "formwork/cel_engine/rules/conditions.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::conditions {
namespace {

using diagnostics::Diagnostic;
using template_model::conditions::Assignment;
using template_model::conditions::ConditionModel;
using template_model::model::SemanticModel;
using template_model::resolver::ResolvedValue;
namespace rv = template_model::resolver;

// The answers for one ordered pair of condition names, asked once per call.
struct PairAnswer {
  bool implies = false;
  bool compatible = true;
};

class PairCache {
 public:
  explicit PairCache(const ConditionModel& conditions) : conditions_(conditions) {}
  const PairAnswer& get(const std::string& a, const std::string& b) {
    std::string key;
    key.reserve(a.size() + b.size() + 1);
    key.append(a).push_back('\0');
    key.append(b);
    const auto it = answers_.find(key);
    if (it != answers_.end()) return it->second;
    PairAnswer answer;
    answer.implies = conditions_.condition_implies(a, b);
    answer.compatible = answer.implies || conditions_.conditions_compatible(a, b);
    return answers_.emplace(std::move(key), answer).first->second;
  }

 private:
  const ConditionModel& conditions_;
  std::unordered_map<std::string, PairAnswer> answers_;
};

// "condition 'A' is True and condition 'B' is False" for the pairs of `assignment` other than
// `condition`; empty when there are none.
std::string existing_status(const Assignment& assignment, std::string_view condition) {
  std::string text;
  for (const auto& [name, value] : assignment) {
    if (name == condition) continue;
    if (!text.empty()) text += " and ";
    text += fmt::format("condition '{}' is {}", name, value ? "True" : "False");
  }
  return text;
}

std::string false_branch_message(const Assignment& assignment, std::string_view condition) {
  const std::string status = existing_status(assignment, condition);
  if (!status.empty())
    return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False. Where existing status for {}",
                       condition, status);
  return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False from current status True",
                     condition);
}

}  // namespace

std::vector<Diagnostic> eval_condition_dependencies(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  PairCache pairs(model.condition_model());

  std::unordered_map<std::string_view, const std::string*> resource_conditions;
  for (const auto& [id, resource] : model.resources)
    if (resource.condition) resource_conditions.emplace(id, &*resource.condition);
  const auto condition_of = [&](std::string_view id) -> const std::string* {
    const auto it = resource_conditions.find(id);
    return it == resource_conditions.end() ? nullptr : it->second;
  };

  // References (of every kind) between resources whose conditions exclude each other.
  for (const auto& edge : model.reference_graph.edges()) {
    if (edge.source.starts_with("__output__")) continue;
    const std::string* source_cond = condition_of(edge.source);
    const std::string* target_cond = condition_of(edge.target);
    if (source_cond == nullptr || target_cond == nullptr || *source_cond == *target_cond) continue;
    const PairAnswer& answer = pairs.get(*source_cond, *target_cond);
    if (answer.implies || answer.compatible) continue;
    Diagnostic d = validation_engine::make_resource_diagnostic(
        "W2503",
        fmt::format("Resource '{}' (condition '{}') references '{}' (condition '{}'), but these conditions are "
                    "mutually exclusive - this reference will always fail",
                    edge.source, *source_cond, edge.target, *target_cond),
        model, edge.source, edge.source_path);
    d.related_resources.emplace();
    if (const auto span = template_model::model::source_location(model, "Resources/" + edge.target)) {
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

void find_unreachable_branches_within(std::vector<Diagnostic>& out, const EvalContext& ctx,
                                      std::string_view logical_id, const ResolvedValue& value, std::string_view path,
                                      const Assignment& assignment, ref_reading::ListingBudget& budget) {
  const SemanticModel& model = *ctx.model;
  const ConditionModel& conditions = model.condition_model();

  // One frame per value on the way down; the path text and the assignment are shared and cut
  // back to the frame's own length before each of its children is entered.
  struct Frame {
    const ResolvedValue* value;
    std::size_t path_len;
    std::size_t assign_len;
    std::size_t next = 0;
  };
  std::string current(path);
  Assignment current_assignment = assignment;
  std::vector<Frame> stack{{&value, current.size(), current_assignment.size()}};

  const auto enter = [&](const ResolvedValue* child) {
    stack.push_back({child, current.size(), current_assignment.size()});
  };
  // Decides one branch of a reachability-checked Fn::If; leaves the assignment its value is
  // examined under in `current_assignment`.
  const auto branch = [&](const std::string& cond, bool taken) {
    current_assignment.emplace_back(cond, taken);
    if (conditions.is_satisfiable(current_assignment)) return;
    current_assignment.pop_back();
    if (conditions.is_satisfiable(Assignment{{cond, taken}})) {
      if (budget.exhausted()) return;
      std::string message = taken
                                ? fmt::format("['Fn::If', 1] is not reachable. When setting condition '{}' to True", cond)
                                : false_branch_message(current_assignment, cond);
      if (budget.charge(message.size() + current.size()))
        out.push_back(validation_engine::make_resource_diagnostic("W1028", message, model, logical_id, current));
      return;
    }
    current_assignment.emplace_back(cond, taken);  // the condition can never take this value
  };

  while (!stack.empty()) {
    Frame& f = stack.back();
    current.resize(f.path_len);
    current_assignment.resize(f.assign_len);
    const std::size_t i = f.next++;
    const ResolvedValue* v = f.value;
    if (const auto* list = v->as<rv::List>()) {
      if (i >= list->items.size()) {
        stack.pop_back();
        continue;
      }
      current.push_back('.');
      current += std::to_string(i);
      enter(list->items[i].get());
    } else if (const auto* map = v->as<rv::Map>()) {
      if (i >= map->entries.size()) {
        stack.pop_back();
        continue;
      }
      current.push_back('.');
      current += map->entries[i].key;
      enter(map->entries[i].value.get());
    } else if (const auto* cond = v->as<rv::Conditional>()) {
      if (i >= 2) {
        stack.pop_back();
        continue;
      }
      const bool taken = i == 0;
      current += taken ? ".Fn::If.1" : ".Fn::If.2";
      if (template_model::model::condition_is_valid_for_reachability(model, cond->condition))
        branch(cond->condition, taken);
      enter(taken ? cond->if_true.get() : cond->if_false.get());
    } else {
      stack.pop_back();
    }
  }
}

}  // namespace

void find_unreachable_branches(std::vector<Diagnostic>& out, const EvalContext& ctx, std::string_view logical_id,
                               const ResolvedValue& value, std::string_view path, const Assignment& assignment) {
  ref_reading::ListingBudget budget("W1028");
  find_unreachable_branches_within(out, ctx, logical_id, value, path, assignment, budget);
}

std::vector<Diagnostic> eval_unreachable_if_branches(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  ref_reading::ListingBudget budget("W1028");
  Assignment start;
  for (const auto& [id, resource] : model.resources) {
    start.clear();
    if (resource.condition) start.emplace_back(*resource.condition, true);
    for (const auto& [name, value] : resource.properties)
      if (value) find_unreachable_branches_within(out, ctx, id, *value, "Properties." + name, start, budget);
  }
  for (const auto& [name, output] : model.outputs) {
    start.clear();
    if (output.condition) start.emplace_back(*output.condition, true);
    if (output.value)
      find_unreachable_branches_within(out, ctx, "", *output.value, "Outputs/" + name + "/Value", start, budget);
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::conditions
