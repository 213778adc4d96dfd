#include "formwork/schema_validator/validate/composition_evaluation.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "formwork/schema_validator/validate/presence.hpp"

namespace formwork::schema_validator {

namespace {

using Scenarios = std::vector<JsonValueScenario>;

// The scenarios a composition check looks at: satisfiable, not null, not deferred; in order.
std::vector<const JsonValueScenario*> admitted_scenarios(const SemanticModel& model, std::string_view logical_id,
                                                         std::string_view path, const Scenarios& scenarios) {
  std::vector<const JsonValueScenario*> out;
  for (const JsonValueScenario& s : scenarios) {
    if (!is_satisfiable(model, s.second)) continue;
    if (s.first.is_null()) continue;
    if (defer_value_constraints(model, logical_id, path, s.first, s.second)) continue;
    out.push_back(&s);
  }
  return out;
}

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
                               const std::vector<JsonValueScenario>& value_scenarios) {
  const auto admitted = admitted_scenarios(model, logical_id, property_path, value_scenarios);
  if (admitted.empty()) return;
  auto finding = [&](std::string_view rule, std::string message, const Assignment& scenario) {
    findings.push_back(build_diagnostic_conditional(rule, std::move(message), model, logical_id, property_path,
                                                    std::nullopt, finding_scenario(scenario)));
  };

  for (const PropSchema& branch : schema.all_of) {
    for (const JsonValueScenario* s : admitted) {
      if (schema_value_failure_reasons(s->first, branch, definitions, 0, "").empty()) continue;
      finding("F3017", "Value does not satisfy allOf constraint", s->second);
      break;
    }
  }

  if (!schema.any_of.empty() && !is_sns_topic_key(model, logical_id, property_path)) {
    for (const JsonValueScenario* s : admitted) {
      const auto evaluations = evaluate_value_composition_branches(s->first, schema.any_of, definitions, property_path);
      if (std::any_of(evaluations.begin(), evaluations.end(), [](const auto& e) { return e.matched; })) continue;
      findings.push_back(build_composition_diagnostic("F3017", CompositionKind::AnyOf, evaluations, model, logical_id,
                                                      property_path, std::nullopt, s->first,
                                                      finding_scenario(s->second)));
    }
  }

  if (!schema.one_of.empty()) {
    for (const JsonValueScenario* s : admitted) {
      const auto evaluations = evaluate_value_composition_branches(s->first, schema.one_of, definitions, property_path);
      const auto matched = std::count_if(evaluations.begin(), evaluations.end(), [](const auto& e) { return e.matched; });
      if (matched == 1) continue;
      findings.push_back(build_composition_diagnostic("F3018", CompositionKind::OneOf, evaluations, model, logical_id,
                                                      property_path, std::nullopt, s->first,
                                                      finding_scenario(s->second)));
    }
  }

  for (const auto& entry : schema.if_then_else) {
    if (!entry.full_enforcement) continue;
    for (const JsonValueScenario* s : admitted) {
      const Json& value = s->first;
      bool take_then = true;
      if (value.is_object())
        take_then = condition_schema_value_matches(entry.condition, value, present_member_names(value), definitions, 0);
      const auto& branch = take_then ? entry.then_schema : entry.else_schema;
      if (!branch) continue;
      if (schema_value_failure_reasons(value, *branch, definitions, 0, "").empty()) continue;
      finding("F3017", "Value does not satisfy conditional schema constraint", s->second);
    }
  }
}

std::vector<CompositionBranchEvaluation> evaluate_value_composition_branches(const Json& value,
                                                                             const std::vector<PropSchema>& branches,
                                                                             const PropMap& definitions,
                                                                             std::string_view property_path) {
  std::vector<CompositionBranchEvaluation> out;
  out.reserve(branches.size());
  for (std::size_t i = 0; i < branches.size(); ++i) {
    auto reasons = schema_value_failure_reasons(value, branches[i], definitions, 0, property_path);
    const bool matched = reasons.empty();
    out.push_back(CompositionBranchEvaluation::make(i + 1, matched, combinations_of(branches[i], definitions, std::nullopt),
                                                    std::move(reasons)));
  }
  return out;
}

std::vector<CompositionBranchEvaluation> evaluate_object_composition_branches(
    const SemanticModel& model, std::string_view logical_id, std::string_view resource_type,
    const std::vector<std::string>& property_names, const std::vector<PropSchema>& branches,
    const PropMap& definitions, std::string_view property_path, const Assignment& assignment) {
  std::vector<CompositionBranchEvaluation> out;
  out.reserve(branches.size());
  for (std::size_t i = 0; i < branches.size(); ++i) {
    std::vector<CompositionFailureReason> reasons;
    bool matched = true;
    if (std::optional<Assignment> filter = merged_scenario_filter(assignment)) {
      const Assignment filter_copy = *filter;
      auto scope = ScenarioFilterScope::enter(std::move(filter));
      std::vector<std::string> present;
      for (const std::string& name : property_names)
        if (property_present_under(model, logical_id, property_path, name, filter_copy)) present.push_back(name);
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
