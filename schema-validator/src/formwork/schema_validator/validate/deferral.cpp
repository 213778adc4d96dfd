/*
 * Sorts out which property values can be checked before deployment, and under which conditions.
 * defer_value_constraints says whether a value still depends on a parameter or an unresolved
 * intrinsic: it asks the reference graph first and then walks the JSON value.
 * collect_outer_value_scenarios splits a resolved value into JSON values with the scenario of
 * each, and scenario_refs gives views of such a list without copying.
 * validate_array_item_constraints works apart from these and tests which keys occur together in
 * list elements.
 */
#include "formwork/schema_validator/validate/deferral.hpp"

#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/schema_validator/validate/value_keywords.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace rv = template_model::resolver;

namespace {

// Whether the edge's condition context can hold together with the scenario.
bool context_admits(const SemanticModel& model, std::string_view context, const ConditionScenario& scenario) {
  // The choices are gathered in a copy, so each is checked against the scenario and also against
  // earlier choices of the same context. With A held true, a context that needs A false
  // contradicts. The callback cannot stop the iteration, so after a contradiction it merely stops
  // adding.
  ConditionScenario copy = scenario;
  bool contradicts = false;
  template_model::graph::for_each_context_choice(context, [&](std::string_view name, bool value) {
    if (const auto held = copy.get(name); held && *held != value) contradicts = true;
    if (!contradicts) copy.set(std::string(name), value);
  });
  // Choices that agree one by one may still be impossible together, hence the second test on the
  // merged scenario.
  return !contradicts && scenario_can_hold(model, copy);
}

// The path of the value a reference lies in: the recorded source path without the
// "Fn::If.<branch>" segments the resolver walked through (the branch is in the edge's
// condition context).
std::string_view value_path_of(std::string_view source, std::string& buffer) {
  // Turns "Properties.A.Fn::If.1.B" into "Properties.A.B": the segment is found at 12, the branch
  // digit is at 20, the text before 12 is copied and the scan goes on at 21. The result is a view
  // of either the source or the buffer, so it holds only until the buffer is used again.
  constexpr std::string_view branch_segment = ".Fn::If.";
  if (source.find(branch_segment) == std::string_view::npos) return source;
  buffer.clear();
  std::size_t at = 0;
  while (true) {
    const std::size_t found = source.find(branch_segment, at);
    if (found == std::string_view::npos || found + branch_segment.size() >= source.size()) break;
    const char branch = source[found + branch_segment.size()];
    const std::size_t after = found + branch_segment.size() + 1;
    // Only a lone 1 or 2 names a branch, as item 0 of an Fn::If is its condition. Anything else,
    // such as "Fn::If.12", is copied unchanged and the scan continues behind it.
    if ((branch != '1' && branch != '2') || (after < source.size() && source[after] != '.')) {
      buffer.append(source.substr(at, after - at));
      at = after;
      continue;
    }
    buffer.append(source.substr(at, found - at));
    at = after;
  }
  buffer.append(source.substr(at));
  return buffer;
}

bool references_parameter(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                          const ConditionScenario& scenario) {
  // The dot keeps "Properties.AB" from counting as lying below "Properties.A".
  const std::string prefix = fmt::format("{}.", path);
  std::string buffer;
  for (const auto& edge : model.reference_graph.outgoing_edges(logical_id)) {
    // A parameter inside an Fn::If branch stands where the branch puts its value.
    const std::string_view source = value_path_of(edge.source_path, buffer);
    if (source != path && !source.starts_with(prefix)) continue;
    // Edges to other resources are of no interest here; the target has to be a declared parameter.
    if (!model.parameters.contains(edge.target)) continue;
    // An edge without a condition context applies in any scenario. One that does have a context
    // but cannot hold is passed over, and later edges may still decide.
    if (!edge.condition_context) return true;
    if (context_admits(model, *edge.condition_context, scenario)) return true;
  }
  return false;
}

bool contains_unresolved(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                         const Json& value) {
  // An explicit stack replaces recursion, so deep values cannot exhaust the call stack. The order
  // of visits does not matter, since a single hit settles the answer. The pointers refer to parts
  // of value, which is not copied.
  std::vector<std::pair<std::string, const Json*>> stack;
  stack.emplace_back(std::string(path), &value);
  while (!stack.empty()) {
    // The entry is moved into locals before pop_back destroys it.
    auto [at, v] = std::move(stack.back());
    stack.pop_back();
    if (is_intrinsic_object(*v)) return true;
    // The text "${" counts only where an intrinsic produced the value; the same characters in a
    // plain literal do not defer the checks.
    if (tmq::is_from_intrinsic(model, logical_id, at)) {
      const auto text = template_model::coercion::coerce_to_string(*v);
      if (text && text->find("${") != std::string::npos) return true;
    }
    if (v->is_array()) {
      std::size_t i = 0;
      for (const Json& item : *v) stack.emplace_back(fmt::format("{}.{}", at, i++), &item);
    } else if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) stack.emplace_back(fmt::format("{}.{}", at, it.key()), &*it);
    }
  }
  return false;
}

// The key names of one list element: an object's keys or a resolved map's entry keys.
std::optional<std::vector<std::string>> element_keys(const rv::ResolvedValue* resolved, const Json* json) {
  // Takes one of its two arguments: when json is null, resolved must not be. None means that the
  // element is not an object, while an empty list means an object without keys.
  std::vector<std::string> keys;
  if (json != nullptr) {
    if (!json->is_object()) return std::nullopt;
    for (auto it = json->begin(); it != json->end(); ++it) keys.push_back(it.key());
    return keys;
  }
  // A concrete element wraps JSON, so it goes through the branch above; this recursion is one
  // level deep.
  if (const auto* concrete = resolved->as<rv::Concrete>()) return element_keys(nullptr, &concrete->value());
  const auto* map = resolved->as<rv::Map>();
  if (map == nullptr) return std::nullopt;
  for (const auto& entry : map->entries) keys.push_back(entry.key);
  return keys;
}

// Looks at the presence of keys and not at their values. With keys A and B, an exclusion of B by A
// gives F3020 at the path of B. A requirement of C by A gives F3021 at the element itself, as the
// missing key has no path of its own.
void check_item(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                std::string_view logical_id, const std::string& item_path, const std::vector<std::string>& keys,
                const data_source::compiled_schema::PropSchema& schema) {
  // The set holds views into keys, which saves copies but needs keys to stay unchanged meanwhile.
  const std::unordered_set<std::string_view> has(keys.begin(), keys.end());
  for (const auto& [trigger, names] : schema.dependent_excluded) {
    if (!has.contains(trigger)) continue;
    for (const std::string& name : names)
      if (has.contains(name))
        findings.push_back(build_diagnostic_conditional(
            "F3020", fmt::format("'{}' should not be included with '{}'", name, trigger), model, logical_id,
            fmt::format("{}.{}", item_path, name), std::nullopt, std::nullopt));
  }
  for (const auto& [trigger, names] : schema.dependent_required) {
    if (!has.contains(trigger)) continue;
    for (const std::string& name : names)
      if (!has.contains(name))
        findings.push_back(build_diagnostic_conditional(
            "F3021", fmt::format("'{}' is a dependency of '{}'", name, trigger), model, logical_id, item_path,
            fmt::format("Add '{}' when '{}' is specified", name, trigger), std::nullopt));
  }
}

}  // namespace

bool defer_value_constraints(const SemanticModel& model, std::string_view logical_id, std::string_view path,
                             const Json& value, const ConditionScenario& scenario) {
  // The graph is asked as well as the value because a parameter reference defers the checks even
  // when the JSON shows no trace of it.
  if (references_parameter(model, logical_id, path, scenario)) return true;
  return contains_unresolved(model, logical_id, path, value);
}

std::vector<JsonValueScenarioRef> scenario_refs(const std::vector<JsonValueScenario>& scenarios) {
  std::vector<JsonValueScenarioRef> refs;
  refs.reserve(scenarios.size());
  // The loop must bind by reference: a copied pair would end with its round and leave the stored
  // references dangling.
  for (const auto& [value, scenario] : scenarios) refs.push_back(JsonValueScenarioRef{value, scenario});
  return refs;
}

void collect_outer_value_scenarios(const rv::ResolvedValue& value, const ConditionScenario& scenario,
                                   std::vector<JsonValueScenario>& out) {
  // A value without branches is its own only scenario (the usual case: no work list).
  if (value.is<rv::Concrete>() || value.is<rv::List>() || value.is<rv::Map>()) {
    out.emplace_back(template_model::serialization::resolved_value_to_json(value), scenario);
    return;
  }
  // Explicit work list, taken from the end; children pushed in reverse keep the documented
  // order (the true branch before the false one, enumerated alternatives in order).
  std::vector<std::pair<const rv::ResolvedValue*, ConditionScenario>> work;
  work.emplace_back(&value, scenario);
  while (!work.empty()) {
    auto [v, s] = std::move(work.back());
    work.pop_back();
    if (const auto* cond = v->as<rv::Conditional>()) {
      // A condition the scenario has already settled is not split again. For If(A, x, If(A, y, z))
      // the results are x with A true and z with A false; y cannot occur and is not produced.
      if (const auto fixed = s.get(cond->condition)) {
        work.emplace_back(*fixed ? cond->if_true.get() : cond->if_false.get(), std::move(s));
      } else {
        // The false branch goes in first so that the true one is taken off first.
        work.emplace_back(cond->if_false.get(), s.with(cond->condition, false));
        work.emplace_back(cond->if_true.get(), s.with(cond->condition, true));
      }
    } else if (const auto* alternatives = v->as<rv::Enum>()) {
      // Each candidate holds with what its choice implies of the conditions, where it can.
      for (std::size_t i = alternatives->variants.size(); i-- > 0;) {
        // Each alternative starts from its own copy of the scenario. If what it implies cannot be
        // merged with that, the alternative is dropped.
        ConditionScenario chosen = s;
        if (chosen.merge(alternatives->implied_by(i))) work.emplace_back(alternatives->variants[i].get(), std::move(chosen));
      }
    } else if (v->is<rv::Concrete>() || v->is<rv::List>() || v->is<rv::Map>()) {
      out.emplace_back(template_model::serialization::resolved_value_to_json(*v), std::move(s));
    }
  }
}

void validate_array_item_constraints(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                     std::string_view logical_id, std::string_view path,
                                     const data_source::compiled_schema::PropSchema& item_schema) {
  // The deep resolution is preferred, with the plain one as a fallback. A list then arrives either
  // as one concrete JSON array or as a resolved list, and the two halves below handle these shapes
  // in the same way.
  rv::ResolvedValuePtr value = tmq::resolve_deep(model, logical_id, path);
  if (!value) value = tmq::resolve(model, logical_id, path);
  if (!value) return;
  if (const auto* concrete = value->as<rv::Concrete>()) {
    if (!concrete->value().is_array()) return;
    std::size_t i = 0;
    for (const Json& element : concrete->value()) {
      // The index advances for skipped elements too, so the reported path keeps the real position
      // in the list.
      const std::string item_path = fmt::format("{}.{}", path, i++);
      if (auto keys = element_keys(nullptr, &element)) check_item(findings, model, logical_id, item_path, *keys, item_schema);
    }
    return;
  }
  const auto* list = value->as<rv::List>();
  // Any other kind of value, such as a conditional or a reference, is not examined here.
  if (list == nullptr) return;
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    const std::string item_path = fmt::format("{}.{}", path, i);
    if (auto keys = element_keys(list->items[i].get(), nullptr))
      check_item(findings, model, logical_id, item_path, *keys, item_schema);
  }
}

}  // namespace formwork::schema_validator
