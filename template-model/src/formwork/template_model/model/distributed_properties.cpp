#include "formwork/template_model/model/distributed_properties.hpp"

#include <algorithm>

#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::model {
namespace {

using resolver::Concrete;
using resolver::Conditional;
using resolver::Map;
using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

constexpr std::string_view PROPERTIES = "Properties";
constexpr std::string_view BRANCH_STEP = "Fn::If.";

void add_name(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// The names the branches write; false when a branch is no object, AWS::NoValue or Fn::If of
// such, or the branches are too many.
bool collect_names(const ResolvedValuePtr& v, std::vector<std::string>& names, std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  if (const auto* c = v->as<Concrete>()) {
    const Json& j = c->value();
    if (j.is_null()) return true;
    if (!j.is_object()) return false;
    for (auto it = j.begin(); it != j.end(); ++it) add_name(names, it.key());
    return true;
  }
  if (const auto* m = v->as<Map>()) {
    for (const auto& e : m->entries) add_name(names, e.key);
    return true;
  }
  if (const auto* c = v->as<Conditional>())
    return collect_names(c->if_true, names, budget) && collect_names(c->if_false, names, budget);
  return false;
}

ResolvedValuePtr no_value() { return ResolvedValue::concrete(Json(nullptr)); }

// The side each enclosing whole-Properties Fn::If took on the way to a branch.
using Decided = std::vector<std::pair<std::string_view, bool>>;

// A member's own Fn::If on a condition the enclosing branches already decided takes that side,
// as the template the conditions choose has it.
ResolvedValuePtr take_decided(ResolvedValuePtr v, const Decided& decided) {
  while (const auto* c = v->as<Conditional>()) {
    const auto it = std::find_if(decided.begin(), decided.end(), [&](const auto& d) { return d.first == c->condition; });
    if (it == decided.end()) break;
    ResolvedValuePtr next = it->second ? c->if_true : c->if_false;
    v = std::move(next);
  }
  return v;
}

ResolvedValuePtr member_of_branches(const ResolvedValuePtr& v, const std::string& name, Decided& decided) {
  if (const auto* c = v->as<Concrete>()) {
    const Json& j = c->value();
    if (j.is_object()) {
      const auto it = j.find(name);
      if (it != j.end()) return ResolvedValue::concrete(resolver::JsonPtr(ResolvedValue::shared_json(v), &*it));
    }
    return no_value();
  }
  if (const auto* m = v->as<Map>()) {
    for (const auto& e : m->entries)
      if (e.key == name) return take_decided(e.value, decided);
    return no_value();
  }
  const auto& c = *v->as<Conditional>();
  ResolvedValuePtr sides[2];
  for (const bool side : {true, false}) {
    const auto held = std::find_if(decided.begin(), decided.end(), [&](const auto& d) { return d.first == c.condition; });
    if (held != decided.end()) {
      // An inner Fn::If on a condition an outer one decided: its other side is never taken.
      sides[side ? 0 : 1] = held->second == side ? member_of_branches(side ? c.if_true : c.if_false, name, decided) : no_value();
      continue;
    }
    decided.emplace_back(c.condition, side);
    sides[side ? 0 : 1] = member_of_branches(side ? c.if_true : c.if_false, name, decided);
    decided.pop_back();
  }
  return ResolvedValue::conditional(c.condition, std::move(sides[0]), std::move(sides[1]));
}

// The branch a step "Fn::If.1" or "Fn::If.2" at the front of `rest` takes from `node` (a
// Conditional), with `rest` moved past it; none otherwise.
const ResolvedValuePtr* take_branch_step(const ResolvedValuePtr& node, std::string_view& rest) {
  const auto* c = node->as<Conditional>();
  if (c == nullptr || !rest.starts_with(BRANCH_STEP) || rest.size() < BRANCH_STEP.size() + 1) return nullptr;
  const char side = rest[BRANCH_STEP.size()];
  if (side != '1' && side != '2') return nullptr;
  const std::size_t end = BRANCH_STEP.size() + 1;
  if (rest.size() > end && rest[end] != '.') return nullptr;
  rest.remove_prefix(rest.size() > end ? end + 1 : end);
  return side == '1' ? &c->if_true : &c->if_false;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, ResolvedValuePtr>>> distribute_properties(const ResolvedValuePtr& whole) {
  std::vector<std::string> names;
  std::size_t budget = MAX_DISTRIBUTED_BRANCHES;
  if (!whole->is<Conditional>() || !collect_names(whole, names, budget)) return std::nullopt;
  std::vector<std::pair<std::string, ResolvedValuePtr>> out;
  out.reserve(names.size());
  for (std::string& name : names) {
    Decided decided;
    ResolvedValuePtr value = member_of_branches(whole, name, decided);
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

std::vector<std::string> distributed_paths(const ResolvedValuePtr& whole, const std::vector<std::string>& names,
                                           std::string_view authored) {
  if (!authored.starts_with(PROPERTIES)) return {std::string(authored)};
  std::string_view rest = authored.substr(PROPERTIES.size());
  if (!rest.empty() && rest.front() != '.') return {std::string(authored)};
  if (!rest.empty()) rest.remove_prefix(1);
  std::string steps;  // ".Fn::If.1" per whole-Properties level passed
  const ResolvedValuePtr* node = &whole;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const ResolvedValuePtr* next = take_branch_step(*node, rest);
    if (next == nullptr) break;
    steps.push_back('.');
    steps.append(before.substr(0, BRANCH_STEP.size() + 1));
    node = next;
  }
  std::vector<std::string> out;
  if (rest.empty()) {
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(std::string(PROPERTIES).append(".").append(name).append(steps));
    return out;
  }
  // A step into a branch that is no object (or past the Fn::If's arguments) has no property form.
  if ((*node)->is<Conditional>()) return {std::string(authored)};
  const std::size_t dot = rest.find('.');
  std::string path(PROPERTIES);
  path.append(".").append(rest.substr(0, dot)).append(steps);
  if (dot != std::string_view::npos) path.append(rest.substr(dot));
  out.push_back(std::move(path));
  return out;
}

std::string property_form_path(const SemanticModel& model, std::string_view logical_id, std::string_view authored) {
  const ResolvedResource* r = model.resources.find(logical_id);
  if (r == nullptr || !r->properties_chosen || !authored.starts_with("Properties.Fn::If")) return std::string(authored);
  std::vector<std::string> names;
  names.reserve(r->properties.size());
  for (const auto& entry : r->properties) names.push_back(entry.first);
  auto paths = distributed_paths(r->properties_chosen, names, authored);
  return paths.size() == 1 ? std::move(paths.front()) : std::string(authored);
}

std::string authored_property_path(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  const ResolvedResource* r = model.resources.find(logical_id);
  if (r == nullptr || !r->properties_chosen || !path.starts_with(PROPERTIES) ||
      path.size() <= PROPERTIES.size() || path[PROPERTIES.size()] != '.')
    return std::string(path);
  std::string_view rest = path.substr(PROPERTIES.size() + 1);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::string(path);
  const std::string_view name = rest.substr(0, dot);
  rest.remove_prefix(dot + 1);
  std::string out(PROPERTIES);
  const ResolvedValuePtr* node = &r->properties_chosen;
  bool stepped = false;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const ResolvedValuePtr* next = take_branch_step(*node, rest);
    if (next == nullptr) break;
    out.push_back('.');
    out.append(before.substr(0, BRANCH_STEP.size() + 1));
    node = next;
    stepped = true;
  }
  if (!stepped) return std::string(path);
  out.push_back('.');
  out.append(name);
  if (!rest.empty()) out.append(".").append(rest);
  return out;
}

const NodeId* value_node_at(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  const ResolvedResource* r = model.resources.find(logical_id);
  if (r != nullptr && r->properties_chosen) return model.value_nodes.find(logical_id, authored_property_path(model, logical_id, path));
  return model.value_nodes.find(logical_id, path);
}

}  // namespace formwork::template_model::model
