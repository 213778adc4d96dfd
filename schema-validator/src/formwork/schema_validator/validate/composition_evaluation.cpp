/*
 * Judges property values and objects against the branches of composition keywords and turns
 * failures into findings. validate_prop_composition narrows the value scenarios to those worth
 * checking, computes the verdicts for each value under one shared work budget, and writes findings
 * only afterwards, so a value whose budget ran out partway yields none. Two evaluators build
 * per-branch records: the one for values asks the schema matcher for failure reasons, the one for
 * objects runs the structural walk into a private list and reads its findings as reasons. In both,
 * a branch matches when it produced no reason.
 */
#include "formwork/schema_validator/validate/composition_evaluation.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "formwork/schema_validator/validate/presence.hpp"

namespace formwork::schema_validator {

namespace {

using Scenarios = std::vector<JsonValueScenarioRef>;

// The scenarios a composition check looks at: satisfiable, not null, not deferred; in order.
std::vector<const JsonValueScenarioRef*> admitted_scenarios(const SemanticModel& model, std::string_view logical_id,
                                                            std::string_view path, const Scenarios& scenarios) {
  std::vector<const JsonValueScenarioRef*> out;
  for (const JsonValueScenarioRef& s : scenarios) {
    if (!scenario_can_hold(model, s.second)) continue;
    if (s.first.is_null()) continue;
    if (defer_value_constraints(model, logical_id, path, s.first, s.second)) continue;
    // The result points into the caller's vector, so that vector must outlive it and must not grow
    // meanwhile.
    out.push_back(&s);
  }
  return out;
}

// True only for this one path on this one resource type. The caller then skips anyOf for the
// property, while allOf, oneOf and the conditionals still apply.
bool is_sns_topic_key(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  if (path != "Properties.KmsMasterKeyId") return false;
  const auto* resource = model.resources.find(logical_id);
  return resource && resource->resource_type == "AWS::SNS::Topic";
}

RequiredPropertyCombinations combinations_of(const PropSchema& branch, const PropMap& definitions,
                                             std::optional<std::string_view> resource_type) {
  auto [combinations, curtailed] = required_property_combinations(branch, definitions, resource_type);
  return RequiredPropertyCombinations{std::move(combinations), curtailed};
}

// Null members count as absent, so a condition's required list does not accept them.
std::vector<std::string> present_member_names(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!it->is_null()) names.push_back(it.key());
  return names;
}

}  // namespace

void validate_prop_composition(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, std::string_view property_path,
                               const PropSchema& schema, const PropMap& definitions,
                               const std::vector<JsonValueScenarioRef>& value_scenarios) {
  const auto admitted = admitted_scenarios(model, logical_id, property_path, value_scenarios);
  if (admitted.empty()) return;
  const bool any_of = !schema.any_of.empty() && !is_sns_topic_key(model, logical_id, property_path);
  const bool one_of = !schema.one_of.empty();
  std::vector<const data_source::compiled_schema::IfThenElse*> enforced;
  for (const auto& entry : schema.if_then_else)
    if (entry.full_enforcement) enforced.push_back(&entry);

  // Every keyword is judged per value, each value under one composition budget; a value whose
  // budget runs out is not judged at all. The findings are then made in keyword order.
  struct Judged {
    std::vector<bool> all_of_fails;
    std::vector<CompositionBranchEvaluation> any_of, one_of;
    std::vector<bool> conditional_fails;
  };
  std::vector<std::optional<Judged>> judged;
  // Stays parallel to `admitted`: index i in one is the same value in the other, which the finding
  // loops below rely on.
  judged.reserve(admitted.size());
  for (const JsonValueScenarioRef* s : admitted) {
    const Json& value = s->first;
    // Opened before any keyword is evaluated, so allOf, anyOf, oneOf and the conditionals of this
    // value draw on one allowance. The scope opened inside evaluate_value_composition_branches
    // nests in it and gets no fresh one.
    CompositionBudgetScope budget;
    Judged j;
    for (const PropSchema& branch : schema.all_of) {
      // Stopping here leaves fewer verdicts than branches. That is harmless because the refused
      // charge also marks the budget as exhausted, and the whole entry is dropped below before
      // anything indexes it.
      if (!charge_composition_branch()) break;
      j.all_of_fails.push_back(!schema_value_failure_reasons(value, branch, definitions, 0, "").empty());
    }
    if (any_of) j.any_of = evaluate_value_composition_branches(value, schema.any_of, definitions, property_path);
    if (one_of) j.one_of = evaluate_value_composition_branches(value, schema.one_of, definitions, property_path);
    for (const auto* entry : enforced) {
      if (!charge_composition_branch()) break;
      // A value that is not an object has no members to test, so it goes straight to the then
      // branch.
      bool take_then = true;
      if (value.is_object())
        take_then = condition_schema_value_matches(entry->condition, value, present_member_names(value), definitions, 0);
      const auto& branch = take_then ? entry->then_schema : entry->else_schema;
      // A conditional without a schema on the chosen side counts as satisfied.
      j.conditional_fails.push_back(branch && !schema_value_failure_reasons(value, *branch, definitions, 0, "").empty());
    }
    if (budget.record_if_exhausted(model, logical_id)) {
      // An empty entry, not a skipped one, keeps the indexes aligned with `admitted`.
      judged.emplace_back();
      continue;
    }
    judged.push_back(std::move(j));
  }

  auto finding = [&](std::string_view rule, std::string message, const ConditionScenario& scenario) {
    findings.push_back(build_diagnostic_conditional(rule, std::move(message), model, logical_id, property_path,
                                                    std::nullopt, finding_scenario(scenario)));
  };
  for (std::size_t b = 0; b < schema.all_of.size(); ++b) {
    for (std::size_t i = 0; i < admitted.size(); ++i) {
      if (!judged[i] || !judged[i]->all_of_fails[b]) continue;
      finding("F3017", "Value does not satisfy allOf constraint", admitted[i]->second);
      // One finding per allOf branch is enough: it carries the first failing scenario. With
      // failures in scenarios 2 and 3, only 2 is reported. The other keywords report each failing
      // scenario.
      break;
    }
  }
  // Shared by anyOf and oneOf; `fails` turns the number of matching branches into the verdict. Two
  // matches out of three satisfy anyOf but break oneOf.
  auto report = [&](std::string_view rule, CompositionKind kind, auto evaluations_of, auto fails) {
    for (std::size_t i = 0; i < admitted.size(); ++i) {
      if (!judged[i]) continue;
      const auto& evaluations = evaluations_of(*judged[i]);
      const auto matched = static_cast<std::size_t>(
          std::count_if(evaluations.begin(), evaluations.end(), [](const auto& e) { return e.matched; }));
      if (!fails(matched)) continue;
      findings.push_back(build_composition_diagnostic(rule, kind, evaluations, model, logical_id, property_path,
                                                      std::nullopt, admitted[i]->first,
                                                      finding_scenario(admitted[i]->second)));
    }
  };
  // The guard matters: a keyword that was not evaluated has an empty list, which would count as 0
  // matches and be reported as a failure.
  if (any_of)
    report("F3017", CompositionKind::AnyOf, [](const Judged& j) -> const auto& { return j.any_of; },
           [](std::size_t matched) { return matched == 0; });
  if (one_of)
    report("F3018", CompositionKind::OneOf, [](const Judged& j) -> const auto& { return j.one_of; },
           [](std::size_t matched) { return matched != 1; });
  for (std::size_t e = 0; e < enforced.size(); ++e)
    for (std::size_t i = 0; i < admitted.size(); ++i)
      if (judged[i] && judged[i]->conditional_fails[e])
        finding("F3017", "Value does not satisfy conditional schema constraint", admitted[i]->second);
}

std::vector<CompositionBranchEvaluation> evaluate_value_composition_branches(const Json& value,
                                                                             const std::vector<PropSchema>& branches,
                                                                             const PropMap& definitions,
                                                                             std::string_view property_path) {
  std::vector<CompositionBranchEvaluation> out;
  out.reserve(branches.size());
  // If no scope is open yet, this one gives the call its own allowance. When that runs out the
  // list ends early, so a result shorter than `branches` is incomplete.
  CompositionBudgetScope budget;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (!charge_composition_branch()) break;
    auto reasons = schema_value_failure_reasons(value, branches[i], definitions, 0, property_path);
    const bool matched = reasons.empty();
    // Branch numbers start at 1, as they appear in messages.
    out.push_back(CompositionBranchEvaluation::make(i + 1, matched, combinations_of(branches[i], definitions, std::nullopt),
                                                    std::move(reasons)));
  }
  return out;
}

std::vector<CompositionBranchEvaluation> evaluate_object_composition_branches(
    const SemanticModel& model, std::string_view logical_id, std::string_view resource_type,
    const std::vector<std::string>& property_names, const std::vector<PropSchema>& branches,
    const PropMap& definitions, std::string_view property_path, const ConditionScenario& assignment) {
  std::vector<CompositionBranchEvaluation> out;
  out.reserve(branches.size());
  CompositionBudgetScope budget;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (!charge_composition_branch()) break;
    std::vector<CompositionFailureReason> reasons;
    bool matched = true;
    // Without a merged filter the branch is not walked at all and is recorded as matched, with no
    // reasons.
    if (std::optional<ConditionScenario> filter = merged_scenario_filter(assignment)) {
      // The filter is moved into the scope on the next line, but the presence tests still need its
      // contents, hence the copy.
      const ConditionScenario filter_copy = *filter;
      auto scope = ScenarioFilterScope::enter(std::move(filter));
      std::vector<std::string> present;
      for (const std::string& name : property_names)
        if (property_present_under(model, logical_id, property_path, name, filter_copy)) present.push_back(name);
      // The walk writes to this local list, so its findings become reasons for the branch and
      // never reach the user as findings of their own.
      std::vector<diagnostics::Diagnostic> branch_findings;
      validate_sub(branch_findings, model, logical_id, resource_type, present, branches[i], definitions,
                   property_path, 0);
      matched = branch_findings.empty();
      for (auto& f : branch_findings)
        reasons.push_back({std::move(f.message), f.property_path.value_or(std::string(property_path))});
    }
    out.push_back(CompositionBranchEvaluation::make(i + 1, matched, combinations_of(branches[i], definitions, resource_type),
                                                    std::move(reasons)));
  }
  return out;
}

}  // namespace formwork::schema_validator
