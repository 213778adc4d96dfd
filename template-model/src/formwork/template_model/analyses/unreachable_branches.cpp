#include "formwork/template_model/analyses/unreachable_branches.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/assumptions.hpp"

#include "formwork/template_model/model/queries.hpp"

namespace formwork::template_model::unreachable_branches {

namespace {

using resolved_value::ConditionScenario;

// The conditions set on the way to a branch, outermost first, each time a branch set one.
using WayDown = std::vector<std::pair<std::string_view, bool>>;

// "condition 'A' is True and condition 'B' is False" for the conditions set on the way down
// other than `condition`; empty when there are none.
std::string existing_status(const WayDown& way, std::string_view condition) {
  std::string text;
  for (const auto& [name, value] : way) {
    if (name == condition) continue;
    if (!text.empty()) text += " and ";
    text += fmt::format("condition '{}' is {}", name, value ? "True" : "False");
  }
  return text;
}

std::string message(const WayDown& way, std::string_view condition, bool taken) {
  if (taken) return fmt::format("['Fn::If', 1] is not reachable. When setting condition '{}' to True", condition);
  const std::string status = existing_status(way, condition);
  if (!status.empty())
    return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False. Where existing status for {}",
                       condition, status);
  return fmt::format("['Fn::If', 2] is not reachable. When setting condition '{}' to False from current status True",
                     condition);
}

// The Fn::If a written value is, if any: its arguments (condition, true value, false value).
const Json* fn_if_arguments(const Json& v) {
  if (!v.is_object() || v.size() != 1) return nullptr;
  const auto it = v.begin();
  if (it.key() != "Fn::If" || !it->is_array() || it->size() != 3) return nullptr;
  return &*it;
}

// Whether a written value may hold an Fn::If: answered without allocating, looking at most
// `depth` levels down (deeper values count as holding one, and the walk finds out).
bool may_hold_branches(const Json& v, int depth = 32) {
  if (!v.is_object() && !v.is_array()) return false;
  if (depth == 0 || fn_if_arguments(v) != nullptr) return true;
  for (const auto& child : v)
    if (may_hold_branches(child, depth - 1)) return true;
  return false;
}

}  // namespace

bool walk(const model::SemanticModel& m, const Json& value, std::string_view path,
          const ConditionScenario& assignment, const Visit& visit) {
  // Most properties hold no Fn::If: they are answered before the walk's buffers are made.
  if (!may_hold_branches(value)) return true;
  const conditions::ConditionModel& conditions = m.condition_model();

  // One frame per value on the way down; the path text and the order the conditions were set
  // in are shared and cut back to the frame's own length before each of its children is
  // entered, and each frame keeps the assignment it is read under (a scenario shares its pairs
  // with the one it extends).
  struct Frame {
    const Json* value;
    const Json* fn_if;  // the arguments when the value is an Fn::If
    std::size_t path_len;
    std::size_t order_len;
    ConditionScenario assignment;
    Json::const_iterator next;
    std::size_t index = 0;
  };
  std::string current(path);
  ConditionScenario current_assignment = assignment;
  // The way down starts with the pairs the assignment sets, by name.
  const auto start_pairs = assignment.entries();
  WayDown order(start_pairs.begin(), start_pairs.end());
  std::vector<Frame> stack;
  const auto enter = [&](const Json* child) {
    if (!may_hold_branches(*child)) return;
    const Json* args = fn_if_arguments(*child);
    stack.push_back({child, args, current.size(), order.size(), current_assignment,
                     args != nullptr ? child->cend() : child->cbegin()});
  };
  enter(&value);

  // Decides whether the walk goes into one branch of an Fn::If whose condition it judges,
  // leaving the assignment that branch is read under in `current_assignment`. A branch no
  // deployment takes is reported (false when `visit` ends the walk) and not entered: so is one
  // whose condition the enclosing branches already set the other way.
  const auto branch = [&](const std::string& cond, bool taken, bool& enter_branch) {
    ConditionScenario inside = current_assignment;
    enter_branch = conditions::add_assumption(conditions, inside, cond, taken) && conditions.is_satisfiable(inside);
    if (!enter_branch) return visit(current, message(order, cond, taken));
    current_assignment = std::move(inside);
    order.emplace_back(cond, taken);
    return true;
  };

  while (!stack.empty()) {
    Frame& f = stack.back();
    current.resize(f.path_len);
    order.resize(f.order_len);
    current_assignment = f.assignment;
    if (f.fn_if != nullptr) {
      const std::size_t i = f.index++;
      if (i >= 2) {
        stack.pop_back();
        continue;
      }
      const bool taken = i == 0;
      const Json& condition = (*f.fn_if)[0];
      const Json* chosen = &(*f.fn_if)[taken ? 1 : 2];
      current += taken ? ".Fn::If.1" : ".Fn::If.2";
      bool enter_branch = true;
      // A condition written inline is not judged; the Fn::If inside its branches are.
      if (condition.is_string()) {
        const std::string& name = condition.get_ref<const std::string&>();
        if (model::condition_is_valid_for_reachability(m, name) && !branch(name, taken, enter_branch)) return false;
      }
      if (enter_branch) enter(chosen);
      continue;
    }
    if (f.next == f.value->cend()) {
      stack.pop_back();
      continue;
    }
    const auto it = f.next++;
    current.push_back('.');
    if (f.value->is_object()) {
      current += it.key();
    } else {
      current += std::to_string(f.index++);
    }
    enter(&*it);
  }
  return true;
}

namespace {

// The written declaration of `name` in `section` ("Resources", "Outputs"), if any.
const Json* written_declaration(const model::SemanticModel& m, std::string_view section, std::string_view name) {
  const Json& authored = model::authored_template_json(m);
  if (!authored.is_object()) return nullptr;
  const auto at = authored.find(std::string(section));
  if (at == authored.end() || !at->is_object()) return nullptr;
  const auto item = at->find(std::string(name));
  return item == at->end() || !item->is_object() ? nullptr : &*item;
}

// The assignment an item with `condition` is created under; none when it is never created.
std::optional<ConditionScenario> start_assignment(const model::SemanticModel& m,
                                                  const std::optional<std::string>& condition) {
  ConditionScenario start;
  if (!condition) return start;
  start.set(*condition, true);
  if (!m.condition_model().is_satisfiable(start)) return std::nullopt;
  return start;
}

// The resource attributes besides Properties whose values an Fn::If may choose, in the order
// they are walked.
constexpr std::array<std::string_view, 4> BRANCHING_ATTRIBUTES = {"Metadata", "UpdatePolicy", "DeletionPolicy",
                                                                  "UpdateReplacePolicy"};

}  // namespace

bool walk_resource(const model::SemanticModel& m, std::string_view logical_id, const Visit& visit) {
  const auto* resource = m.resources.find(logical_id);
  if (resource == nullptr) return true;
  const Json* written = written_declaration(m, "Resources", logical_id);
  if (written == nullptr) return true;
  // The resource's Condition is asked about once, and only when something may hold a branch;
  // none when the resource is never created.
  std::optional<std::optional<ConditionScenario>> start;
  const auto started = [&]() -> const ConditionScenario* {
    if (!start) start = start_assignment(m, resource->condition);
    return *start ? &**start : nullptr;
  };
  const auto properties = written->find("Properties");
  if (properties != written->end() && may_hold_branches(*properties)) {
    const ConditionScenario* at = started();
    if (at == nullptr) return true;
    if (fn_if_arguments(*properties) != nullptr) {
      if (!walk(m, *properties, "Properties", *at, visit)) return false;
    } else if (properties->is_object()) {
      std::string path;
      for (auto it = properties->begin(); it != properties->end(); ++it) {
        if (!may_hold_branches(*it)) continue;
        path.assign("Properties.").append(it.key());
        if (!walk(m, *it, path, *at, visit)) return false;
      }
    }
  }
  // The attributes that take an Fn::If, each read as written like a property.
  for (const std::string_view attribute : BRANCHING_ATTRIBUTES) {
    const auto value = written->find(std::string(attribute));
    if (value == written->end() || !may_hold_branches(*value)) continue;
    const ConditionScenario* at = started();
    if (at == nullptr) return true;
    if (!walk(m, *value, attribute, *at, visit)) return false;
  }
  return true;
}

bool walk_output(const model::SemanticModel& m, std::string_view name, const Visit& visit) {
  const auto* output = m.outputs.find(name);
  if (output == nullptr || output->value == nullptr) return true;
  const Json* written = written_declaration(m, "Outputs", name);
  if (written == nullptr) return true;
  const auto value = written->find("Value");
  if (value == written->end()) return true;
  const auto start = start_assignment(m, output->condition);
  if (!start) return true;
  return walk(m, *value, fmt::format("Outputs/{}/Value", name), *start, visit);
}

}  // namespace formwork::template_model::unreachable_branches
