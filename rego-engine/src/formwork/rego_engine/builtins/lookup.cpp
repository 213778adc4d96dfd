#include "formwork/rego_engine/builtins/lookup.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/resolver/mappings.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

Json resource_object(const model::ResolvedResource& r, bool with_depends_on) {
  Json o = Json::object();
  o["resourceType"] = r.resource_type;
  o["condition"] = r.condition ? Json(*r.condition) : Json();
  if (with_depends_on) o["dependsOn"] = Json(r.depends_on);
  Json properties = Json::object();
  for (const auto& [name, value] : r.properties) properties[name] = resolved_value_to_json_static(*value);
  o["properties"] = std::move(properties);
  return o;
}

// The property-name walk: iterative, so a deep value cannot exhaust the stack. Each stack
// item is a value to walk, its path node, and whether it sits under a matched key (the match
// is written when the item is taken, before anything under it).
struct PathNode {
  std::size_t parent;  // npos at the top
  std::string segment;
};

std::string render_path(const std::vector<PathNode>& nodes, std::size_t at) {
  std::vector<std::size_t> chain;
  for (std::size_t i = at; i != std::string::npos; i = nodes[i].parent) chain.push_back(i);
  std::string out = "Properties";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += '.';
    out += nodes[*it].segment;
  }
  return out;
}

using NameSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

Json walk_property_names(const Json& root, const NameSet& names) {
  Json matches = Json::array();
  if (names.empty()) return matches;
  struct Item {
    const Json* value;
    std::size_t node;
    bool matched;
  };
  std::vector<PathNode> nodes;
  std::vector<Item> stack{{&root, std::string::npos, false}};
  std::vector<Item> children;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.matched) {
      Json m = Json::object();
      m["path"] = render_path(nodes, item.node);
      m["property"] = nodes[item.node].segment;
      m["value"] = *item.value;
      matches.push_back(std::move(m));
    }
    children.clear();
    if (item.value->is_array()) {
      std::size_t i = 0;
      for (const Json& element : *item.value) {
        nodes.push_back({item.node, std::to_string(i++)});
        children.push_back({&element, nodes.size() - 1, false});
      }
    } else if (item.value->is_object()) {
      for (auto it = item.value->begin(); it != item.value->end(); ++it) {
        nodes.push_back({item.node, it.key()});
        children.push_back({&it.value(), nodes.size() - 1, names.contains(std::string_view(it.key()))});
      }
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return matches;
}

}  // namespace

NativeResult get_resource(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto* r = model::resource(*m, (*t)[0]);
  return r == nullptr ? NativeResult::undefined() : answer(resource_object(*r, true));
}

NativeResult resolve_ref_target(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto target = model::follow_ref(*m, (*t)[0], (*t)[1]);
  if (!target) return NativeResult::undefined();
  const auto* r = model::resource(*m, *target);
  return r == nullptr ? NativeResult::undefined() : answer(resource_object(*r, false));
}

NativeResult resources_of_type(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  std::vector<rego::Value> ids;
  for (const auto& id : model::resources_of_type(*m, (*t)[0])) ids.push_back(rego::Value::string(id));
  return NativeResult::of(rego::Value::array(std::move(ids)));
}

NativeResult has_property(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(model::has_property(*m, (*t)[0], (*t)[1])));
}

NativeResult param_type(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto* p = m->parameters.find((*t)[0]);
  return p == nullptr ? NativeResult::undefined() : NativeResult::of(rego::Value::string(p->param_type));
}

NativeResult mapping_value(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<3>(args);
  if (!t) return not_a_string();
  const auto* leaf = template_model::resolver::find_mapping_leaf(m->mappings, (*t)[0], (*t)[1], (*t)[2]);
  return leaf == nullptr || *leaf == nullptr ? NativeResult::undefined() : answer(**leaf);
}

NativeResult has_transform(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto& names = m->transforms();
  const bool found = std::find(names.begin(), names.end(), (*t)[0]) != names.end();
  return NativeResult::of(rego::Value::boolean(found));
}

NativeResult resource_condition(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto* r = model::resource(*m, (*t)[0]);
  if (r == nullptr || !r->condition) return NativeResult::of(rego::Value::null());
  return NativeResult::of(rego::Value::string(*r->condition));
}

NativeResult matching_property_paths(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  if (!args[1].is_array() && !args[1].is_set()) return not_an_array();
  NameSet names;
  for (const rego::Value& n : args[1].items()) {
    if (!n.is_string()) return not_a_string();
    names.insert(n.as_string());
  }
  return answer(walk_property_names(general(args, 0), names));
}

}  // namespace formwork::rego_engine::builtins
