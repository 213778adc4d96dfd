/*
 * Answers policy questions about the value at a path: the value itself, everything it can be, its
 * type, its scenarios or its list items. Each builtin takes the model in use from eval_context and
 * is undefined without one, then requires two text arguments, an id and a path. It looks the value
 * up with value_at, known_alternatives or value_alternatives and turns the result into Rego
 * values. Enum and Conditional values are taken apart by explicit stacks instead of recursion.
 */
#include "formwork/rego_engine/builtins/resolution.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;
using rv::ResolvedValuePtr;

namespace {

// Every value the resolved value can take, appended to `out`. Enum and Conditional values
// nest, so the walk keeps its own stack and visits children in order.
void all_values(const ResolvedValuePtr& root, std::vector<rego::Value>& out) {
  // Read once, so that all list items of one walk are converted under the same setting.
  const bool render = eval_context::reference_rendering();
  TextPool pool;
  // Plain pointers are enough because `root` keeps the whole tree alive during the walk. The root
  // must not be null; both calls in resolve_all check for that first.
  std::vector<const rv::ResolvedValue*> stack{root.get()};
  while (!stack.empty()) {
    const rv::ResolvedValue* v = stack.back();
    stack.pop_back();
    if (const auto* c = v->as<rv::Concrete>()) {
      out.push_back(json_to_value(c->value()));
    } else if (const auto* l = v->as<rv::List>()) {
      std::vector<rego::Value> items;
      items.reserve(l->items.size());
      for (const auto& item : l->items) {
        // An item without a Rego form is left out, so the array can be shorter than the list and
        // later items move up.
        if (auto r = resolved_to_rego(*item, render)) items.push_back(std::move(*r));
      }
      out.push_back(rego::Value::array(std::move(items)));
    } else if (v->is<rv::Map>()) {
      out.push_back(resolved_static_value(*v, pool));
    } else if (const auto* e = v->as<rv::Enum>()) {
      // Pushed in reverse so that the first variant is popped first. A Conditional whose true side
      // is an Enum of a and b and whose false side is c gives a, b, c. References and dynamic
      // values match no case here and add nothing.
      for (auto it = e->variants.rbegin(); it != e->variants.rend(); ++it) stack.push_back(it->get());
    } else if (const auto* c2 = v->as<rv::Conditional>()) {
      stack.push_back(c2->if_false.get());
      stack.push_back(c2->if_true.get());
    }
  }
}

// The list items of the value, with Enum candidates and Conditional branches taken apart.
std::vector<ResolvedValuePtr> flatten(const ResolvedValuePtr& root) {
  // Only the outer choices are opened: a Conditional between [1, 2] and an Enum of "x" and [3]
  // gives 1, 2, "x", 3. An item of a List is appended as it is, even when it is a choice itself,
  // and a value that is no list counts as one item.
  std::vector<ResolvedValuePtr> out;
  std::vector<ResolvedValuePtr> stack{root};
  while (!stack.empty()) {
    ResolvedValuePtr v = std::move(stack.back());
    stack.pop_back();
    if (const auto* c = v->as<rv::Concrete>(); c != nullptr && c->value().is_array()) {
      for (const Json& element : c->value()) out.push_back(rv::ResolvedValue::concrete(element));
    } else if (const auto* l = v->as<rv::List>()) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    } else if (const auto* e = v->as<rv::Enum>()) {
      for (auto it = e->variants.rbegin(); it != e->variants.rend(); ++it) stack.push_back(*it);
    } else if (const auto* cond = v->as<rv::Conditional>()) {
      stack.push_back(cond->if_false);
      stack.push_back(cond->if_true);
    } else {
      out.push_back(std::move(v));
    }
  }
  return out;
}

// Names the kind of the value as the model holds it. An Enum or Conditional answers with its own
// name, not with the type of what it may turn out to be.
std::string_view type_name(const rv::ResolvedValue& v) {
  switch (v.kind()) {
    case rv::ValueKind::Concrete: {
      const Json& j = v.as<rv::Concrete>()->value();
      if (j.is_null()) return "null";
      if (j.is_boolean()) return "boolean";
      if (j.is_number()) return "number";
      if (j.is_string()) return "string";
      if (j.is_array()) return "array";
      return "object";
    }
    case rv::ValueKind::List: return "array";
    case rv::ValueKind::Map: return "object";
    case rv::ValueKind::Enum: return "enum";
    case rv::ValueKind::Conditional: return "conditional";
    case rv::ValueKind::Reference: return "reference";
    case rv::ValueKind::Dynamic:
    case rv::ValueKind::TypedDynamic: return "dynamic";
  }
  // Reached only by a kind outside the cases above; it gives every path a return value.
  return "dynamic";
}

// {"conditions": {name: truth, ...}, "path": path (when given), "value": value}.
rego::Value scenario_value(model::KnownAlternative&& a, const std::string* path) {
  // Consumes the alternative: names and value are moved out, so the caller must not use it
  // afterwards.
  std::vector<rego::Entry> conditions;
  for (auto& [name, truth] : a.scenario.entries()) {
    conditions.emplace_back(rego::Value::string(std::move(name)), rego::Value::boolean(truth));
  }
  // A value with no parts to judge (a reference, a value only deployment knows) is present all
  // the same, as a marker that matches no literal.
  Json value = a.has_parts ? std::move(a.value) : Json{{"__dynamic", "known only at deployment"}};
  std::vector<rego::Entry> members;
  members.reserve(3);
  members.emplace_back(rego::Value::string("conditions"), rego::Value::object(std::move(conditions)));
  if (path != nullptr) members.emplace_back(rego::Value::string("path"), rego::Value::string(*path));
  members.emplace_back(rego::Value::string("value"), json_to_value(value));
  // sorted_object is handed its names already in order, and leaving out "path" keeps that order. A
  // further member has to be added at its alphabetical place.
  return rego::Value::sorted_object(std::move(members));  // the three names in order
}

// Appends the scenarios of (id, path); false when the path has too many for one question.
bool append_scenarios(const model::SemanticModel& m, std::string_view id, std::string_view path,
                      const std::string* item_path, std::vector<rego::Value>& out) {
  auto alternatives = model::known_alternatives(m, id, path, model::EnumReading::EachCandidate);
  // The reader stops at the most one question may take (and records the budget): a path that
  // reached it has more.
  static_assert(model::VALUE_ALTERNATIVE_LIMIT <= POLICY_QUESTION_SCENARIO_LIMIT);
  // Reaching the limit exactly already counts as too many, and alternatives where the value is
  // absent count too, since they are filtered only below. Nothing of this path has been appended
  // at this point.
  if (alternatives.size() >= model::VALUE_ALTERNATIVE_LIMIT) return false;
  for (auto& a : alternatives) {
    if (a.present) out.push_back(scenario_value(std::move(a), item_path));
  }
  return true;
}

// Records the id and answers undefined, so a rule never takes a cut-off list of scenarios for the
// full one.
NativeResult stopped_question(std::string_view id) {
  eval_context::note_stopped_question(id);
  return NativeResult::undefined();
}

}  // namespace

NativeResult resolve(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  if (const auto v = model::value_at(*m, id, path)) return answer(*v);
  // Below a whole-Properties Fn::If: the first branch that can hold, as the Fn::If written at
  // the property gives its true side.
  for (const auto& a : model::value_alternatives(*m, id, path))
    if (a.present()) return answer(*a.value);
  // No branch holds a value here. resolve_all answers the same case with an empty array, which a
  // rule can still iterate.
  return NativeResult::undefined();
}

NativeResult resolve_all(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  std::vector<rego::Value> out;
  if (const auto v = model::value_at(*m, id, path)) {
    // Equal values are not merged: a Conditional with the same text on both sides gives it twice.
    all_values(v, out);
  } else {
    // Below a whole-Properties Fn::If: every value of each branch that can hold, a branch
    // holding a reference with its known parts.
    for (const auto& a : model::value_alternatives(*m, id, path))
      if (a.present()) all_values(a.value, out);
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult is_dynamic(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto v = model::value_at(*m, (*t)[0], (*t)[1]);
  // A path where value_at finds nothing answers false, not undefined.
  return NativeResult::of(rego::Value::boolean(v != nullptr && contains_dynamic(*v)));
}

NativeResult resolve_type(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto v = model::value_at(*m, (*t)[0], (*t)[1]);
  if (v == nullptr) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::string(type_name(*v))));
}

NativeResult resolve_scenarios(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  std::vector<rego::Value> out;
  if (const auto placeholder = path.find("{}"); placeholder != std::string_view::npos) {
    // For "Rules.{}.Port" the prefix is "Rules" and the suffix ".Port"; with two items the paths
    // asked are "Rules.0.Port" and "Rules.1.Port".
    const auto dotted = path.find(".{}");
    const std::string_view prefix = dotted == std::string_view::npos ? path : path.substr(0, dotted);
    const std::string_view suffix = path.substr(placeholder + 2);
    const std::size_t n = model::most_list_items(*m, id, prefix);
    if (n > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        std::string item_path = std::string(prefix) + "." + std::to_string(i) + std::string(suffix);
        // One item with too many scenarios stops the whole question, and what earlier items gave
        // is dropped. The limit applies to each item path, not to their sum.
        if (!append_scenarios(*m, id, item_path, &item_path, out)) return stopped_question(id);
      }
      return NativeResult::of(rego::Value::array(std::move(out)));
    }
  }
  // Also reached by a path with a placeholder whose list has no items, which is then asked as
  // written. Without an item path the results carry no "path" member.
  if (!append_scenarios(*m, id, path, nullptr, out)) return stopped_question(id);
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult flatten_list(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  std::vector<rego::Value> out;
  if (const auto v = model::value_at(*m, (*t)[0], (*t)[1])) {
    TextPool pool;
    const rego::Value index_key = pool.get(std::string_view("index"));
    const rego::Value value_key = pool.get(std::string_view("value"));
    // Counts on across branches: a Conditional between [a, b] and [c] gives c the index 2, so the
    // index is a place in the flattened result, not in the list as written.
    std::int64_t index = 0;
    for (const auto& item : flatten(v)) {
      out.push_back(rego::Value::sorted_object(
          {{index_key, rego::Value::integer(index++)}, {value_key, resolved_static_value(*item, pool)}}));
    }
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace formwork::rego_engine::builtins
