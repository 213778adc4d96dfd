/*
 * Answers policy questions about which conditions can hold together and what disappears or becomes
 * unreachable under them. Each builtin first fetches the model in use and, without one, returns
 * its own fallback: undefined, false or an empty array. With a model, it checks its text
 * arguments, then turns the question into a satisfiability query or a walk over the template. The
 * unreachable-branch walks report through a visitor that calls a BranchCollector, which appends
 * findings to the caller's vector.
 */
#include "formwork/rego_engine/builtins/conditions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/analyses/unreachable_branches.hpp"
#include "formwork/template_model/conditions/assumptions.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

// Marks a name as an output's: "__output__Url" asks for the output Url, and a name without the
// prefix is taken as a resource's logical id.
constexpr std::string_view OUTPUT_PREFIX = "__output__";
constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

NativeResult boolean(bool b) { return NativeResult::of(rego::Value::boolean(b)); }

// Appends each branch the walk visits to `out` as a finding object of `logical_id`.
struct BranchCollector {
  // Not owned, like the text behind `logical_id`; both must outlive the walk.
  std::vector<rego::Value>* out;
  std::string_view logical_id;
  void operator()(std::string_view path, std::string_view message) const {
    Json finding = Json::object();
    finding["resourceId"] = logical_id;
    finding["path"] = path;
    finding["message"] = message;
    out->push_back(json_to_value(finding));
  }
};

// The walk's visitor for `collector`, held by reference: small enough to sit inside the
// visitor itself rather than in a block of its own.
template_model::unreachable_branches::Visit collect_into(const BranchCollector& collector) {
  // The collector is captured by reference, so it must be a named object that lives until the walk
  // returns, as it is in the callers; a temporary would leave the visitor dangling.
  return [&collector](std::string_view path, std::string_view message) {
    collector(path, message);
    return true;
  };
}

// The same, while the validation's W1028 listing budget lasts (messages list the conditions on
// the way to the branch).
template_model::unreachable_branches::Visit collect_within_budget(const BranchCollector& collector) {
  return [&collector](std::string_view path, std::string_view message) {
    if (eval_context::listing_exhausted("W1028")) return false;
    // The cost is the length of message and path together. A branch the budget refuses is left
    // out, but the visitor still returns true; the exhausted test on a later visit is what returns
    // false.
    if (eval_context::charge_listing("W1028", message.size() + path.size())) collector(path, message);
    return true;
  };
}

}  // namespace

void collect_unreachable_branches(const model::SemanticModel& m, std::string_view logical_id,
                                  const Json& value, std::string_view path,
                                  const template_model::resolved_value::ConditionScenario& assumptions,
                                  std::vector<rego::Value>& out) {
  const BranchCollector collector{&out, logical_id};
  template_model::unreachable_branches::walk(m, value, path, assumptions, collect_into(collector));
}

NativeResult conjunction_implies(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  // A null target is implied by anything, and this is settled before the sources are even checked
  // for their type.
  if (args[2].is_null()) return boolean(true);
  for (std::size_t i : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
    if (!args[i].is_null() && !args[i].is_string()) return not_a_string();
  }
  // Implied when the sources cannot hold with the target false; a source that is the target
  // itself implies it without a question.
  const auto& conditions = m->condition_model();
  // Starts from the target being false and adds each source as true. For source A and target A, A
  // would have to be both, so add_assumption fails and the answer is true. For source A and an
  // independent target B, A true with B false is satisfiable, so the answer is false.
  template_model::resolved_value::ConditionScenario assignment{{args[2].as_string(), false}};
  for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    // A null source adds no constraint. With both null the question becomes whether the target can
    // be false at all.
    if (args[i].is_null()) continue;
    if (!template_model::conditions::add_assumption(conditions, assignment, args[i].as_string(), true))
      return boolean(true);
  }
  return boolean(!conditions.is_satisfiable(assignment));
}

NativeResult conditions_compatible(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  // An unknown resource and one without a Condition both give none, so neither restricts the other
  // resource.
  const auto condition_of = [&](std::string_view id) -> std::optional<std::string> {
    const auto* r = model::resource(*m, id);
    return r != nullptr ? r->condition : std::nullopt;
  };
  return boolean(m->condition_model().resources_compatible(condition_of((*t)[0]), condition_of((*t)[1])));
}

NativeResult property_can_be_absent(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return boolean(false);
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto [id, path] = *t;
  const auto* r = model::resource(*m, id);
  // A resource the model does not have counts as lacking the property.
  if (r == nullptr) return boolean(true);
  // True when Fn::If is the only key of the Properties, so the property names stand inside its
  // branches and the direct lookup below would miss them.
  const bool whole = r->properties.size() == 1 && r->properties.find("Fn::If") != nullptr;
  // The prefix is optional for this lookup: "Properties.Name" and "Name" both look up "Name".
  // value_alternatives still gets the path as given.
  const std::string_view key = path.starts_with(PROPERTIES_PREFIX) ? path.substr(PROPERTIES_PREFIX.size()) : path;
  if (!whole && r->properties.find(key) == nullptr) return boolean(true);
  // Absent where a branch that can hold removes the key (or, below a whole-Properties Fn::If,
  // lacks it) or writes null; a value only deployment knows (a reference in a branch) is set.
  const auto alternatives = model::value_alternatives(*m, id, path);
  return boolean(std::any_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return !a.present(); }));
}

NativeResult output_value_removed_scenarios(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::of(rego::Value::array({}));
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto* output = m->outputs.find((*t)[0]);
  Json out = Json::array();
  // An unknown output name gives [], the same as an output whose Value is never removed.
  if (output != nullptr)
    for (const auto& scenario : model::removed_value_scenarios(*m, output->value)) out.push_back(conditions_json(scenario));
  return NativeResult::of(json_to_value(out));
}

NativeResult chosen_empty_joins(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::of(rego::Value::array({}));
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  for (const auto& [path, scenario] : model::chosen_empty_join_scenarios(*m, (*t)[0])) {
    Json join = Json::object();
    join["path"] = path;
    join["conditions"] = conditions_json(scenario);
    out.push_back(std::move(join));
  }
  return NativeResult::of(json_to_value(out));
}

NativeResult unreachable_if_branches(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::of(rego::Value::array({}));
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const std::string_view name = (*t)[0];
  std::vector<rego::Value> out;
  if (name.starts_with(OUTPUT_PREFIX)) {
    // An output has no logical id, so its findings carry an empty "resourceId".
    const BranchCollector collector{&out, ""};
    template_model::unreachable_branches::walk_output(*m, name.substr(OUTPUT_PREFIX.size()),
                                                      collect_within_budget(collector));
  } else {
    const BranchCollector collector{&out, name};
    template_model::unreachable_branches::walk_resource(*m, name, collect_within_budget(collector));
  }
  // When the listing budget runs out midway, the findings gathered so far are still returned.
  return NativeResult::of(rego::Value::array(std::move(out)));
}

}  // namespace formwork::rego_engine::builtins
