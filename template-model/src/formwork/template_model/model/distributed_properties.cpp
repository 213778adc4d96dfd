#include "formwork/template_model/model/distributed_properties.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::model {
namespace {

using resolver::Concrete;
using resolver::Conditional;
using resolver::Map;
using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

constexpr std::string_view PROPERTIES = "Properties";
constexpr std::string_view BRANCH_STEP = "Fn::If.";

// The names in the order first met, each once; the set views the branches' own keys.
struct Names {
  std::vector<std::string> order;
  std::unordered_set<std::string_view> seen;
  void add(std::string_view name) {
    if (seen.insert(name).second) order.emplace_back(name);
  }
};

// The names the branches write; false when a branch is no object, AWS::NoValue or Fn::If of
// such, or the branches are too many.
bool collect_names(const ResolvedValuePtr& v, Names& names, std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  if (const auto* c = v->as<Concrete>()) {
    const Json& j = c->value();
    if (j.is_null()) return true;
    if (!j.is_object()) return false;
    for (auto it = j.begin(); it != j.end(); ++it) names.add(it.key());
    return true;
  }
  if (const auto* m = v->as<Map>()) {
    for (const auto& e : m->entries) names.add(e.key);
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

// One property's value over the branches, and the template node it is written as there
// (NO_NODE where the branches lack it; none where it cannot be told).
struct Member {
  ResolvedValuePtr value;
  std::optional<NodeId> authored;
};

// The branches of the authored Fn::If node, when it is one.
std::optional<std::pair<NodeId, NodeId>> authored_branches(const Arena* arena, NodeId node) {
  if (arena == nullptr || node == NO_NODE || !arena->contains(node)) return std::nullopt;
  const IntrinsicFn* fn = arena->node(node).as_intrinsic();
  if (fn == nullptr) return std::nullopt;
  if (const auto* f = fn->get_if<IntrinsicFn::If>()) return std::make_pair(f->if_true, f->if_false);
  if (const auto* f = fn->get_if<IntrinsicFn::IfInline>()) return std::make_pair(f->if_true, f->if_false);
  return std::nullopt;
}

// The members of each branch by name, made once per branch so that reading every property of a
// wide branch stays linear. A repeated key keeps its last value, as the model does.
class BranchIndex {
 public:
  explicit BranchIndex(const Arena* arena) : arena_(arena) {}

  const ResolvedValuePtr* in_map(const Map& map, std::string_view name) {
    auto [at, fresh] = maps_.try_emplace(&map);
    if (fresh)
      for (const auto& e : map.entries) at->second.insert_or_assign(std::string_view(e.key), &e.value);
    const auto found = at->second.find(name);
    return found == at->second.end() ? nullptr : found->second;
  }

  // The member's node in the authored branch `node` (an object), NO_NODE where it lacks it;
  // none where the branch is not an authored object.
  std::optional<NodeId> in_node(NodeId node, std::string_view name) {
    if (arena_ == nullptr || node == NO_NODE || !arena_->contains(node)) return std::nullopt;
    const auto* object = arena_->node(node).as_object();
    if (object == nullptr) return std::nullopt;
    auto [at, fresh] = nodes_.try_emplace(node);
    if (fresh)
      for (const auto& m : object->members) at->second.insert_or_assign(std::string_view(m.key), m.value);
    const auto found = at->second.find(name);
    return found == at->second.end() ? NO_NODE : found->second;
  }

  // Whether two members are written alike (both absent, one node, or the same JSON).
  bool written_alike(const std::optional<NodeId>& a, const std::optional<NodeId>& b) const {
    if (!a || !b) return false;
    if (*a == *b) return true;
    if (*a == NO_NODE || *b == NO_NODE) return false;
    return resolver::node_to_json(*arena_, *a) == resolver::node_to_json(*arena_, *b);
  }

  const Arena* arena() const { return arena_; }

 private:
  const Arena* arena_;
  std::unordered_map<const Map*, std::unordered_map<std::string_view, const ResolvedValuePtr*>> maps_;
  std::unordered_map<NodeId, std::unordered_map<std::string_view, NodeId>> nodes_;
};

Member member_of_branches(const ResolvedValuePtr& v, const std::string& name, Decided& decided, BranchIndex& index,
                          NodeId authored) {
  if (const auto* c = v->as<Concrete>()) {
    const Json& j = c->value();
    if (j.is_object()) {
      const auto it = j.find(name);
      if (it != j.end())
        return {ResolvedValue::concrete(resolver::JsonPtr(ResolvedValue::shared_json(v), &*it)),
                index.in_node(authored, name)};
      return {no_value(), index.in_node(authored, name)};
    }
    return {no_value(), NO_NODE};
  }
  if (const auto* m = v->as<Map>()) {
    if (const ResolvedValuePtr* found = index.in_map(*m, name))
      return {take_decided(*found, decided), index.in_node(authored, name)};
    return {no_value(), index.in_node(authored, name)};
  }
  const auto& c = *v->as<Conditional>();
  const auto nodes = authored_branches(index.arena(), authored);
  Member sides[2];
  for (const bool side : {true, false}) {
    const NodeId branch_node = nodes ? (side ? nodes->first : nodes->second) : NO_NODE;
    const auto held = std::find_if(decided.begin(), decided.end(), [&](const auto& d) { return d.first == c.condition; });
    if (held != decided.end()) {
      // An inner Fn::If on a condition an outer one decided: its other side is never taken.
      sides[side ? 0 : 1] = held->second == side
                                ? member_of_branches(side ? c.if_true : c.if_false, name, decided, index, branch_node)
                                : Member{no_value(), std::nullopt};
      continue;
    }
    decided.emplace_back(c.condition, side);
    sides[side ? 0 : 1] = member_of_branches(side ? c.if_true : c.if_false, name, decided, index, branch_node);
    decided.pop_back();
  }
  // A property both branches write alike, as authored, is written directly.
  if (index.written_alike(sides[0].authored, sides[1].authored)) return std::move(sides[0]);
  return {ResolvedValue::conditional(c.condition, std::move(sides[0].value), std::move(sides[1].value)), std::nullopt};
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

std::optional<std::vector<std::pair<std::string, ResolvedValuePtr>>> distribute_properties(
    const ResolvedValuePtr& whole, const Arena* arena, NodeId authored) {
  Names names;
  std::size_t budget = MAX_DISTRIBUTED_BRANCHES;
  if (!whole->is<Conditional>() || !collect_names(whole, names, budget)) return std::nullopt;
  std::vector<std::pair<std::string, ResolvedValuePtr>> out;
  out.reserve(names.order.size());
  BranchIndex index(arena);
  for (std::string& name : names.order) {
    Decided decided;
    Member member = member_of_branches(whole, name, decided, index, authored);
    out.emplace_back(std::move(name), std::move(member.value));
  }
  return out;
}

std::vector<PropertyFormPath> property_form_paths(const ResolvedResource& resource, std::string_view authored) {
  const auto unchanged = [&] { return std::vector<PropertyFormPath>{PropertyFormPath{std::string(authored), {}}}; };
  if (!resource.properties_chosen || !authored.starts_with(PROPERTIES)) return unchanged();
  std::string_view rest = authored.substr(PROPERTIES.size());
  if (!rest.empty() && rest.front() != '.') return unchanged();
  if (!rest.empty()) rest.remove_prefix(1);
  // The whole-Properties Fn::If levels the path passes: each level's condition and side.
  std::vector<std::pair<const std::string*, bool>> levels;
  const ResolvedValuePtr* node = &resource.properties_chosen;
  while (!rest.empty()) {
    const auto* c = (*node)->as<Conditional>();
    const ResolvedValuePtr* next = take_branch_step(*node, rest);
    if (next == nullptr) break;
    levels.emplace_back(&c->condition, next == &c->if_true);
    node = next;
  }
  if (levels.empty() || (!rest.empty() && (*node)->is<Conditional>())) return unchanged();
  // One property's path: the steps of the levels its own Fn::If keeps (a level whose branches
  // write it alike has none).
  const auto path_of = [&](std::string_view name, std::string_view after) {
    PropertyFormPath out{std::string(PROPERTIES).append(".").append(name), {}};
    const ResolvedValuePtr* value = resource.properties.find(name);
    for (const auto& [condition, side] : levels) {
      const auto* c = value != nullptr ? (*value)->as<Conditional>() : nullptr;
      if (c == nullptr || c->condition != *condition) {
        out.dropped.push_back(*condition);
        continue;
      }
      out.path.append(side ? ".Fn::If.1" : ".Fn::If.2");
      value = side ? &c->if_true : &c->if_false;
    }
    if (!after.empty()) out.path.append(".").append(after);
    return out;
  };
  std::vector<PropertyFormPath> out;
  if (rest.empty()) {
    // A path that ends at a branch names every property.
    out.reserve(resource.properties.size());
    for (const auto& entry : resource.properties) out.push_back(path_of(entry.first, ""));
    return out;
  }
  const std::size_t dot = rest.find('.');
  out.push_back(path_of(rest.substr(0, dot), dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1)));
  return out;
}

std::string property_form_path(const SemanticModel& model, std::string_view logical_id, std::string_view authored) {
  const ResolvedResource* r = model.resources.find(logical_id);
  if (r == nullptr || !r->properties_chosen || !authored.starts_with("Properties.Fn::If")) return std::string(authored);
  auto paths = property_form_paths(*r, authored);
  return paths.size() == 1 ? std::move(paths.front().path) : std::string(authored);
}

std::string authored_property_path(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                                   const std::function<std::optional<bool>(std::string_view)>& decided) {
  const ResolvedResource* r = model.resources.find(logical_id);
  if (r == nullptr || !r->properties_chosen || !path.starts_with(PROPERTIES) ||
      path.size() <= PROPERTIES.size() || path[PROPERTIES.size()] != '.')
    return std::string(path);
  std::string_view rest = path.substr(PROPERTIES.size() + 1);
  const std::size_t dot = rest.find('.');
  const std::string_view name = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  const ResolvedValuePtr* value = r->properties.find(name);
  if (value == nullptr) return std::string(path);
  std::string out(PROPERTIES);
  const ResolvedValuePtr* whole = &r->properties_chosen;
  while (const auto* level = (*whole)->as<Conditional>()) {
    const auto* own = (*value)->as<Conditional>();
    if (own == nullptr || own->condition != level->condition) {
      // The branches write the property alike: it is read where the true branch writes it.
      out.append(".Fn::If.1");
      whole = &level->if_true;
      continue;
    }
    const std::string_view before = rest;
    const ResolvedValuePtr* next = take_branch_step(*value, rest);
    if (next == nullptr) {
      // No branch named: the one the finding's scenario decides, else no one authored place.
      const std::optional<bool> side = decided ? decided(level->condition) : std::nullopt;
      if (!side) return std::string(path);
      next = *side ? &own->if_true : &own->if_false;
      out.append(*side ? ".Fn::If.1" : ".Fn::If.2");
    } else {
      out.push_back('.');
      out.append(before.substr(0, BRANCH_STEP.size() + 1));
    }
    whole = next == &own->if_true ? &level->if_true : &level->if_false;
    value = next;
  }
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
