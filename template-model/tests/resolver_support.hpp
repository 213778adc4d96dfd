/*
 * Turns JSON text into a template, builds one resolver over it, and renders the resolver's results
 * as text that tests can compare. A test creates a Fixture, reaches a node by its keys, resolves
 * it through the fixture or calls the resolver directly, and passes the value to show. The
 * resolver keeps its current item, path, edges and observations between calls, so tests that share
 * a fixture across cases see them accumulate.
 */
#pragma once
// A template built from JSON text with its parameter and mapping tables and one resolver,
// for the resolver tests.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/sections.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace resolver_test {

namespace tm = formwork::template_model;
namespace rs = formwork::template_model::resolver;
using formwork::Json;

// The sections are extracted while the builder still holds the arena; only then are both moved
// into the result.
inline tm::TemplateIR build_ir(std::string_view json_text) {
  const Json j = Json::parse(json_text);
  tm::parser::Builder b;
  const tm::NodeId root = b.build_map(j);
  auto sections = tm::parser::TemplateSections::extract(b.arena, root);
  return tm::parser::TemplateSections::into_ir(std::move(sections), std::move(b));
}

// The node reached from `from` by object keys (first member with the key) and array
// indexes written as decimal texts; NO_NODE when a step is missing.
inline tm::NodeId node_at(const tm::Arena& arena, tm::NodeId from,
                          const std::vector<std::string>& steps) {
  tm::NodeId id = from;
  for (const auto& step : steps) {
    // Checked at the start of each step, so a miss in the middle of the path ends the walk here,
    // while a miss on the last step is returned below. With no steps the start node itself is
    // returned.
    if (id == tm::NO_NODE || !arena.contains(id)) return tm::NO_NODE;
    const tm::Node& n = arena.node(id);
    if (const auto* obj = n.as_object()) {
      auto found = obj->find(step);
      id = found ? *found : tm::NO_NODE;
    } else if (const auto* arr = n.as_array()) {
      // The step must begin with digits, because std::stoul throws otherwise.
      const auto i = std::stoul(step);
      id = i < arr->items.size() ? arr->items[i] : tm::NO_NODE;
    } else {
      return tm::NO_NODE;
    }
  }
  return id;
}

// Members are initialized in the order declared: ir has to come before params and maps, which are
// extracted from it. The resolver is last, so it is destroyed before the data it was built from.
struct Fixture {
  tm::TemplateIR ir;
  rs::ExtractedParameters params;
  rs::ExtractedMappings maps;
  rs::ParameterOverrides overrides;
  tm::model::PseudoParameterOverrides pseudo;
  std::unique_ptr<rs::Resolver> resolver;

  explicit Fixture(std::string_view json_text, rs::ParameterOverrides ov = {},
                   tm::model::PseudoParameterOverrides ps = {})
      : ir(build_ir(json_text)),
        params(rs::extract_parameters(ir)),
        maps(rs::extract_mappings(ir)),
        overrides(std::move(ov)),
        pseudo(std::move(ps)) {
    rs::ResolverInputs in{ir.arena, params.parameters, maps.mappings, overrides, pseudo, {}, {}};
    const auto res = node_at(ir.arena, ir.root, {"Resources"});
    if (res != tm::NO_NODE) {
      if (const auto* obj = ir.arena.node(res).as_object()) {
        for (const auto& m : obj->members) {
          // Added before the check for substitutions, so that a resource without any is still a
          // known reference target.
          in.resource_ids.insert(m.key);
          const auto keys = node_at(ir.arena, m.value, {"Properties", "DefinitionSubstitutions"});
          if (keys == tm::NO_NODE) continue;
          if (const auto* k = ir.arena.node(keys).as_object()) {
            for (const auto& km : k->members) in.definition_substitution_keys[m.key].insert(km.key);
          }
        }
      }
    }
    // The inputs are moved, so they must be completely filled by this point.
    resolver = std::make_unique<rs::Resolver>(std::move(in));
  }

  tm::NodeId at(const std::vector<std::string>& steps) const {
    return node_at(ir.arena, ir.root, steps);
  }

  // Resolves Resources/<id>/<key...> as the model builder does: current item `id`, the
  // current path the keys joined by ".".
  rs::ResolvedValuePtr resolve_in(const std::string& item, const std::vector<std::string>& steps,
                                  const std::string& path) {
    // Item and path are resolver state that edges and sources are filed under. Both are set before
    // resolving and stay set afterwards.
    resolver->set_current_resource(item);
    resolver->set_current_path(path);
    return resolver->resolve_node(at(steps));
  }
};

// The JSON of a Concrete value; "<kind>" otherwise.
inline std::string concrete_dump(const rs::ResolvedValue& v) {
  if (const auto* c = v.as<rs::Concrete>()) return c->value().dump();
  return "<" + std::string(rs::value_kind_name(v.kind())) + ">";
}

// A value of another kind gives its kind in angle brackets, so a wrong result fails the comparison
// with a readable text.
inline std::string reason_of(const rs::ResolvedValue& v) {
  if (const auto* d = v.as<rs::Dynamic>()) return d->reason;
  if (const auto* t = v.as<rs::TypedDynamic>()) return t->reason + " [" + t->param_type + "]";
  return "<" + std::string(rs::value_kind_name(v.kind())) + ">";
}

// A compact text of any value, for table comparisons: Concrete JSON, Enum[...], List[...],
// Cond(name ? a : b), Ref(target), Dyn(reason).
inline std::string show(const rs::ResolvedValue& v) {
  switch (v.kind()) {
    case rs::ValueKind::Concrete: return v.as<rs::Concrete>()->value().dump();
    case rs::ValueKind::Enum: {
      std::string s = "Enum[";
      bool first = true;
      for (const auto& x : v.as<rs::Enum>()->variants) {
        if (!first) s += ",";
        first = false;
        s += show(*x);
      }
      return s + "]";
    }
    // The prefix keeps a List apart from a Concrete array, which prints as plain JSON such as
    // ["a","b"].
    case rs::ValueKind::List: {
      std::string s = "List[";
      bool first = true;
      for (const auto& x : v.as<rs::List>()->items) {
        if (!first) s += ",";
        first = false;
        s += show(*x);
      }
      return s + "]";
    }
    case rs::ValueKind::Map: {
      std::string s = "Map{";
      bool first = true;
      for (const auto& e : v.as<rs::Map>()->entries) {
        if (!first) s += ",";
        first = false;
        s += e.key + ":" + show(*e.value);
      }
      return s + "}";
    }
    case rs::ValueKind::Conditional: {
      const auto* c = v.as<rs::Conditional>();
      // Written without spaces, and nested values are rendered in full, as in
      // Cond(IsProd?"ami-e1":"s-e1").
      return "Cond(" + c->condition + "?" + show(*c->if_true) + ":" + show(*c->if_false) + ")";
    }
    case rs::ValueKind::Reference: {
      const auto* r = v.as<rs::Reference>();
      return "Ref(" + r->target + "," + r->kind.debug_text() + ")";
    }
    case rs::ValueKind::Dynamic: return "Dyn(" + v.as<rs::Dynamic>()->reason + ")";
    case rs::ValueKind::TypedDynamic: {
      const auto* t = v.as<rs::TypedDynamic>();
      return "TDyn(" + t->reason + "|" + t->param_type + ")";
    }
  }
  return "?";
}

}  // namespace resolver_test
