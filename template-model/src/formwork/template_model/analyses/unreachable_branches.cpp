#include "formwork/template_model/analyses/unreachable_branches.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::unreachable_branches {

namespace {

namespace rv = resolver;
using conditions::Assignment;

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

std::string message(const Assignment& assignment, std::string_view condition, bool taken) {
  if (taken) return fmt::format("['Fn::If', 1] is not reachable. When setting condition '{}' to True", condition);
  const std::string status = existing_status(assignment, condition);
  if (!status.empty())
    return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False. Where existing status for {}",
                       condition, status);
  return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False from current status True",
                     condition);
}

// Whether a value can hold an Fn::If the walk decides: a list, a map or a conditional value.
bool holds_branches(const resolver::ResolvedValue& v) {
  return v.is<rv::List>() || v.is<rv::Map>() || v.is<rv::Conditional>();
}

}  // namespace

bool walk(const model::SemanticModel& m, const resolver::ResolvedValue& value, std::string_view path,
          const Assignment& assignment, const Visit& visit) {
  // Only a list, map or Fn::If holds a branch: any other value (most properties are concrete)
  // is answered before the walk's buffers are made.
  if (!holds_branches(value)) return true;
  const conditions::ConditionModel& conditions = m.condition_model();

  // One frame per value on the way down; the path text and the assignment are shared and cut
  // back to the frame's own length before each of its children is entered.
  struct Frame {
    const resolver::ResolvedValue* value;
    std::size_t path_len;
    std::size_t assign_len;
    std::size_t next = 0;
  };
  std::string current(path);
  Assignment current_assignment = assignment;
  std::vector<Frame> stack{{&value, current.size(), current_assignment.size()}};

  const auto enter = [&](const resolver::ResolvedValue* child) {
    stack.push_back({child, current.size(), current_assignment.size()});
  };
  // Decides one branch of a reachability-checked Fn::If; leaves the assignment its value is
  // examined under in `current_assignment`. False when `visit` ends the walk.
  const auto branch = [&](const std::string& cond, bool taken) {
    current_assignment.emplace_back(cond, taken);
    if (conditions.is_satisfiable(current_assignment)) return true;
    current_assignment.pop_back();
    if (conditions.is_satisfiable(Assignment{{cond, taken}})) return visit(current, message(current_assignment, cond, taken));
    current_assignment.emplace_back(cond, taken);  // the condition can never take this value
    return true;
  };

  while (!stack.empty()) {
    Frame& f = stack.back();
    current.resize(f.path_len);
    current_assignment.resize(f.assign_len);
    const std::size_t i = f.next++;
    const resolver::ResolvedValue* v = f.value;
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
      if (model::condition_is_valid_for_reachability(m, cond->condition) && !branch(cond->condition, taken))
        return false;
      enter(taken ? cond->if_true.get() : cond->if_false.get());
    } else {
      stack.pop_back();
    }
  }
  return true;
}

bool walk_resource(const model::SemanticModel& m, std::string_view logical_id, const Visit& visit) {
  const auto* resource = m.resources.find(logical_id);
  if (resource == nullptr) return true;
  Assignment start;
  if (resource->condition) start.emplace_back(*resource->condition, true);
  std::string path;
  for (const auto& [name, value] : resource->properties) {
    if (value == nullptr || !holds_branches(*value)) continue;
    path.assign("Properties.").append(name);
    if (!walk(m, *value, path, start, visit)) return false;
  }
  return true;
}

bool walk_output(const model::SemanticModel& m, std::string_view name, const Visit& visit) {
  const auto* output = m.outputs.find(name);
  if (output == nullptr || output->value == nullptr) return true;
  Assignment start;
  if (output->condition) start.emplace_back(*output->condition, true);
  return walk(m, *output->value, fmt::format("Outputs/{}/Value", name), start, visit);
}

}  // namespace formwork::template_model::unreachable_branches
