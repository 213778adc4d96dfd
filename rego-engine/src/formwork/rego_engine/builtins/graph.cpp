/*
 * Answers policy questions from the model's reference graph and its condition model. Each builtin
 * first fetches the model in use, answering undefined when there is none, and reads its arguments
 * after that, so a missing model wins over a badly typed argument. Edge and id lookups pass
 * through `edge_objects` or `id_list` to become Rego arrays, while reachability and the two
 * condition tests answer with a boolean.
 */
#include "formwork/rego_engine/builtins/graph.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/graph/reference_graph.hpp"

namespace formwork::rego_engine::builtins {

namespace graph = template_model::graph;

namespace {

// The edge objects of `edges`; `end` names the member for the other end of each edge.
NativeResult edge_objects(const std::vector<const graph::Edge*>& edges, bool incoming) {
  std::vector<rego::Value> out;
  out.reserve(edges.size());
  for (const graph::Edge* e : edges) {
    Json o = Json::object();
    // The caller already knows the end it asked about, so just the opposite one is written: edges
    // into A carry "source", edges out of A carry "target".
    if (incoming) {
      o["source"] = e->source;
    } else {
      o["target"] = e->target;
    }
    o["kind"] = e->kind.debug_text();
    o["sourcePath"] = e->source_path;
    out.push_back(json_to_value(o));
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

// Keeps the order and any repeats of `ids`. Each view is copied into a string of its own, so the
// answer does not depend on the storage behind the views.
NativeResult id_list(const std::vector<std::string_view>& ids) {
  std::vector<rego::Value> out;
  out.reserve(ids.size());
  for (std::string_view id : ids) out.push_back(rego::Value::string(std::string(id)));
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace

// A value that is not an object gives the same empty list as an object with no usable entry; {"A":
// true, "B": "yes"} gives just (A, true).
std::vector<std::pair<std::string, bool>> condition_assumptions(const rego::Value& value) {
  std::vector<std::pair<std::string, bool>> out;
  if (!value.is_object()) return out;
  for (const auto& [key, truth] : value.entries()) {
    if (key.is_string() && truth.is_bool()) out.emplace_back(key.as_string(), truth.as_bool());
  }
  return out;
}

NativeResult edges_to(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  return edge_objects(m->reference_graph.incoming((*t)[0]), true);
}

NativeResult edges_from(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  return edge_objects(m->reference_graph.outgoing((*t)[0]), false);
}

NativeResult depends_on(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(m->reference_graph.depends_on((*t)[0], (*t)[1])));
}

NativeResult ref_sources(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  return id_list(m->reference_graph.ref_sources((*t)[0]));
}

NativeResult ref_targets(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  return id_list(m->reference_graph.ref_targets((*t)[0]));
}

NativeResult condition_implies(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  // Nulls are settled before `texts<2>`, which would refuse them as "not a string"; past these two
  // tests both arguments must be condition names.
  if (args[0].is_null()) return NativeResult::of(rego::Value::boolean(false));
  if (args[1].is_null()) return NativeResult::of(rego::Value::boolean(true));
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(m->condition_model().condition_implies((*t)[0], (*t)[1])));
}

NativeResult is_satisfiable(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  template_model::resolved_value::ConditionScenario assumptions;
  for (auto& [name, truth] : condition_assumptions(args[0])) assumptions.set(std::move(name), truth);
  // Having no usable pair, whether from an empty object, a value that is not an object or entries
  // that were all skipped, is answered true without asking the condition model.
  if (assumptions.empty()) return NativeResult::of(rego::Value::boolean(true));
  return NativeResult::of(rego::Value::boolean(m->condition_model().is_satisfiable(assumptions)));
}

}  // namespace formwork::rego_engine::builtins
