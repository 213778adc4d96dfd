/*
 * Checks one object of a resource, given by its path and key names, against the object-level
 * keywords of a compiled schema and appends diagnostics to the caller's list. validate_sub drives
 * the checks and recurses into the conditional branch that applies. Key names tell whether a
 * member is written, while the model tells under which conditions it holds, so the group and null
 * checks attach a scenario to what they report. Separately, required_property_combinations starts
 * from the plain required names and lets expand_required_choice_group multiply the list by one
 * choice group at a time.
 */
#include "formwork/schema_validator/validate/nested_objects.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/schema_validator/validate/extension_rules.hpp"
#include "formwork/schema_validator/validate/presence.hpp"
#include "formwork/schema_validator/validate/sub_value_constraints.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace rv = template_model::resolver;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

namespace {

using NestedNameSet = std::unordered_set<std::string_view>;

// The set holds views into the given strings, so the vector must outlive it and stay unchanged
// while it is in use.
NestedNameSet name_set(const std::vector<std::string>& names) { return NestedNameSet(names.begin(), names.end()); }

// The members written "'A', 'B'".
std::string group_list(const std::vector<std::string>& group) {
  std::string out;
  for (const std::string& name : group) {
    if (!out.empty()) out += ", ";
    out += fmt::format("'{}'", name);
  }
  return out;
}

// Declared names are looked up first, so patterns run only for names the schema does not list.
// With no patterns, only declared names pass.
bool name_allowed(std::string_view name, const PropSchema& schema,
                  const std::vector<formwork::patterns::ecma::CompiledPatternPtr>& patterns) {
  if (schema.properties.contains(std::string(name))) return true;
  for (const auto& pattern : patterns) {
    if (!pattern) return true;  // a key that does not compile allows every name
    // An undecided match never reports.
    if (pattern->is_match(name) != formwork::patterns::ecma::MatchResult::NoMatch) return true;
  }
  return false;
}

// Fallback of validate_required_groups when assignments cannot be listed. It looks for single
// scenarios that break a group, so it adds at most one F3058, one F3014 for no member set and one
// F3014 for two members set together.
void required_groups_by_witness(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                                std::string_view logical_id, const std::vector<std::string>& present_names,
                                const std::vector<std::string>& required_or,
                                const std::vector<std::string>& required_xor, std::string_view object_path) {
  if (!required_or.empty()) {
    if (auto w = all_members_absent_witness(model, logical_id, present_names, required_or, object_path))
      findings.push_back(build_diagnostic_conditional(
          "F3058", fmt::format("One of [{}] is a required property", group_list(required_or)), model, logical_id,
          object_path, std::nullopt, finding_scenario(*w)));
  }
  if (required_xor.empty()) return;
  const std::string xor_message = fmt::format("Exactly one of [{}] must be specified", group_list(required_xor));
  if (auto w = all_members_absent_witness(model, logical_id, present_names, required_xor, object_path))
    findings.push_back(build_diagnostic_conditional("F3014", xor_message, model, logical_id, object_path,
                                                    std::nullopt, finding_scenario(*w)));
  // From here on the search is for too many members. Any excess contains a pair that is set
  // together, so testing pairs is enough.
  const NestedNameSet present = name_set(present_names);
  std::vector<std::vector<ConditionScenario>> alternatives;
  for (const std::string& member : required_xor)
    if (present.contains(member)) alternatives.emplace_back();
  // A conflict needs two written members; leaving here avoids the scenario work below.
  if (alternatives.size() < 2) return;
  // Each pair is merged on top of this filter, so without one the pair search is dropped.
  const std::optional<ConditionScenario> filter = active_scenario_filter(model, logical_id);
  if (!filter) return;
  // k advances only for written members. This loop must use the same test as the counting loop
  // above, or k would run past the slots made there.
  std::size_t k = 0;
  for (const std::string& member : required_xor)
    if (present.contains(member))
      alternatives[k++] = property_presence_alternatives(model, logical_id, object_path, member, true, *filter);
  // Counted across all pairs, not per pair: three members with four alternatives each need at most
  // 3 * 16 = 48 attempts.
  std::size_t attempts = 0;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    for (std::size_t j = i + 1; j < alternatives.size(); ++j) {
      for (const ConditionScenario& a : alternatives[i]) {
        auto first = try_merge_assignments(*filter, a);
        // Testing the first choice alone skips the whole inner loop when it already contradicts
        // the filter or cannot hold.
        if (!first || !scenario_can_hold(model, *first)) continue;
        for (const ConditionScenario& b : alternatives[j]) {
          // Running out ends the search without an overlap finding; the exhausted budget is
          // recorded instead, and findings already added stay.
          if (++attempts > MAX_MERGE_ATTEMPTS) {
            tmq::record_budget_exhaustion(model, template_model::budget::BudgetKind::SchemaScenarioMergeAttempts);
            return;
          }
          auto both = try_merge_assignments(*first, b);
          if (both && scenario_can_hold(model, *both)) {
            findings.push_back(build_diagnostic_conditional("F3014", xor_message, model, logical_id, object_path,
                                                            std::nullopt, finding_scenario(*both)));
            // One scenario with two members set proves the violation, so the remaining pairs are
            // not tried.
            return;
          }
        }
      }
    }
  }
}

}  // namespace

void validate_sub(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                  std::string_view logical_id, std::string_view resource_type,
                  const std::vector<std::string>& present_names, const PropSchema& schema, const PropMap& definitions,
                  std::string_view object_path, std::size_t depth) {
  // A depth equal to the limit is still validated; only the next level stops and is recorded.
  if (depth > MAX_SUB_SCHEMA_DEPTH) {
    tmq::record_budget_exhaustion(model, template_model::budget::BudgetKind::SchemaMatchDepth);
    return;
  }
  const auto resolved = schema.resolve(definitions);
  // A reference name still there after resolving means the definition was not found. Nothing else
  // can be checked then, so this one finding replaces the other checks.
  if (schema.ref_name && resolved->ref_name) {
    findings.push_back(build_diagnostic_conditional(
        "F3003", fmt::format("Composition branch references undefined definition '{}'", *schema.ref_name), model,
        logical_id, object_path, std::nullopt, std::nullopt));
    return;
  }
  const PropSchema& s = *resolved;
  const NestedNameSet present = name_set(present_names);
  // A written name still has to be checked for null, since a key can be there while its value is
  // null. A missing name is reported here unless a dedicated rule does so.
  for (const std::string& name : s.required) {
    if (present.contains(name)) {
      check_required_not_null(findings, model, logical_id, object_path, name);
    } else if (!extension_required_covered_by_dedicated_rule(resource_type, name)) {
      findings.push_back(build_diagnostic_conditional("F3003", fmt::format("'{}' is a required property", name),
                                                      model, logical_id, object_path,
                                                      fmt::format("Add '{}'", name), std::nullopt));
    }
  }
  // Unknown keys are reported only when the schema declares properties of its own; a closed schema
  // with an empty property list leaves the keys unchecked here.
  if (s.additional_properties == false && !s.properties.empty()) {
    // Compiled once up front, because each present name may be tried against each pattern.
    std::vector<formwork::patterns::ecma::CompiledPatternPtr> patterns;
    patterns.reserve(s.pattern_properties.size());
    for (const auto& [key, unused] : s.pattern_properties) patterns.push_back(formwork::patterns::ecma::compile(key));
    for (const std::string& name : present_names)
      if (!name_allowed(name, s, patterns))
        findings.push_back(build_diagnostic_conditional(
            "F3002", fmt::format("Additional properties are not allowed ('{}' was unexpected)", name), model,
            logical_id, fmt::format("{}.{}", object_path, name), std::nullopt, std::nullopt));
  }
  validate_sub_dependencies(findings, model, logical_id, present_names, s, object_path);
  validate_required_groups(findings, model, logical_id, present_names, s.required_or, s.required_xor, object_path);
  validate_sub_value_constraints(findings, model, logical_id, s, definitions, object_path);
  for (const auto& entry : s.if_then_else) {
    // The entries are judged independently, so several can apply to the same object. The condition
    // picks one side, and an absent side asks for nothing.
    const bool holds = condition_matches_at(entry.condition, present_names, model, logical_id, definitions, object_path);
    const PropSchema* branch = holds ? entry.then_schema.get() : entry.else_schema.get();
    if (branch == nullptr) continue;
    // Full enforcement applies the whole branch to the same object and key names, so depth counts
    // nested conditionals, not nested objects. Otherwise only the branch's dependency keywords
    // count, and its required names, groups and values are left alone.
    if (entry.full_enforcement)
      validate_sub(findings, model, logical_id, resource_type, present_names, *branch, definitions, object_path,
                   depth + 1);
    else
      validate_sub_dependencies(findings, model, logical_id, present_names, *branch, object_path);
  }
}

// Collects the values the member can take with their scenarios, then reports each one that is a
// literal null and can occur. Values that are not concrete are passed over, since they are not
// known to be null.
void check_required_not_null(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                             std::string_view logical_id, std::string_view object_path, std::string_view name) {
  const std::string path = fmt::format("{}.{}", object_path, name);
  rv::ResolvedValuePtr value = tmq::resolve_deep(model, logical_id, path);
  if (!value) value = tmq::resolve(model, logical_id, path);
  std::vector<ResolvedValueScenario> alternatives;
  if (value) {
    collect_outer_resolved_scenarios(value, ConditionScenario{}, alternatives);
  } else {
    // The object lies below a value conditions choose: the member as each branch's object
    // writes it, read at the object's path. A key a branch's object lacks gives nothing here
    // (the object's key sets report it).
    for (auto& holder : tmq::value_alternatives(model, logical_id, object_path)) {
      if (!holder.present()) continue;
      rv::ResolvedValuePtr member;
      // The object may be a map of still unresolved entries or a finished JSON object, so the
      // member is looked up in either form.
      if (const auto* map = holder.value->as<rv::Map>()) {
        const auto entry = std::find_if(map->entries.begin(), map->entries.end(),
                                        [&](const rv::MapEntry& e) { return e.key == name; });
        if (entry != map->entries.end()) member = entry->value;
      } else if (const auto* c = holder.value->as<rv::Concrete>(); c != nullptr && c->value().is_object()) {
        const auto found = c->value().find(name);
        if (found != c->value().end()) member = rv::ResolvedValue::concrete(*found);
      }
      // Starting from the holder's scenario keeps the conditions that chose the object together
      // with those inside the member's own value.
      if (member) collect_outer_resolved_scenarios(member, holder.scenario, alternatives);
    }
  }
  for (const auto& [alternative, scenario] : alternatives) {
    if (!alternative) continue;
    const auto* concrete = alternative->as<rv::Concrete>();
    if (concrete == nullptr || !concrete->value().is_null()) continue;
    // The collected scenarios were not tested for satisfiability, so those that cannot occur are
    // dropped here before reporting.
    if (!scenario_can_hold(model, scenario) || !scenario_consistent_with_filter(model, scenario)) continue;
    findings.push_back(build_diagnostic_conditional("F3003", fmt::format("'{}' is a required property", name),
                                                    model, logical_id, object_path,
                                                    fmt::format("Add the required property '{}'", name),
                                                    finding_scenario(scenario)));
  }
}

// Stops at the first value that is neither conditional nor enumerated and does not look inside
// maps or lists. For example, a value that is 3 when A is false, and otherwise 1 or 2 depending on
// B, gives 1 under A and B, 2 under A and not B, then 3 under not A.
void collect_outer_resolved_scenarios(const rv::ResolvedValuePtr& value, const ConditionScenario& base,
                                      std::vector<ResolvedValueScenario>& out) {
  // Explicit work list taken from the end; children pushed in reverse keep the order (true
  // branch first, enumerated candidates in order).
  std::vector<std::pair<rv::ResolvedValuePtr, ConditionScenario>> work;
  if (value) work.emplace_back(value, base);
  while (!work.empty()) {
    // Taken out before the pop, which destroys the entry. v also keeps alive the node that the
    // pointers below refer to.
    auto [v, s] = std::move(work.back());
    work.pop_back();
    if (const auto* cond = v->as<rv::Conditional>()) {
      // A condition already decided follows one branch only, so a nested test of the same
      // condition cannot yield a contradictory scenario.
      if (const auto fixed = s.get(cond->condition)) {
        work.emplace_back(*fixed ? cond->if_true : cond->if_false, std::move(s));
      } else {
        work.emplace_back(cond->if_false, s.with(cond->condition, false));
        work.emplace_back(cond->if_true, s.with(cond->condition, true));
      }
    } else if (const auto* alternatives = v->as<rv::Enum>()) {
      // Each candidate holds with what its choice implies of the conditions, where it can.
      for (std::size_t i = alternatives->variants.size(); i-- > 0;) {
        // Each candidate needs its own copy, because merging changes it. A candidate whose
        // implications contradict the scenario is dropped.
        ConditionScenario chosen = s;
        if (chosen.merge(alternatives->implied_by(i))) work.emplace_back(alternatives->variants[i], std::move(chosen));
      }
    } else {
      out.emplace_back(std::move(v), std::move(s));
    }
  }
}

// Decided from key names alone, so the findings carry no scenario. If A requires B and C and the
// object has A and C, one F3021 naming B is added.
void validate_sub_dependencies(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                               std::string_view logical_id, const std::vector<std::string>& present_names,
                               const PropSchema& schema, std::string_view object_path) {
  if (present_names.empty()) return;
  const NestedNameSet present = name_set(present_names);
  for (const auto& [trigger, names] : schema.dependent_required) {
    if (!present.contains(trigger)) continue;
    for (const std::string& name : names)
      if (!present.contains(name))
        findings.push_back(build_diagnostic_conditional("F3021",
                                                        fmt::format("'{}' is a dependency of '{}'", name, trigger),
                                                        model, logical_id, object_path, std::nullopt, std::nullopt));
  }
  // Exclusion works from the trigger only; the reverse needs its own entry. The finding points at
  // the unwanted member, which exists and so has a path, unlike a missing dependency.
  for (const auto& [trigger, names] : schema.dependent_excluded) {
    if (!present.contains(trigger)) continue;
    for (const std::string& name : names)
      if (present.contains(name))
        findings.push_back(build_diagnostic_conditional(
            "F3020", fmt::format("'{}' should not be included with '{}'", name, trigger), model, logical_id,
            fmt::format("{}.{}", object_path, name), std::nullopt, std::nullopt));
  }
}

void validate_required_groups(std::vector<diagnostics::Diagnostic>& findings, const SemanticModel& model,
                              std::string_view logical_id, const std::vector<std::string>& present_names,
                              const std::vector<std::string>& required_or,
                              const std::vector<std::string>& required_xor, std::string_view object_path) {
  if (required_or.empty() && required_xor.empty()) return;
  // The members of both groups go into one request, so a single list of assignments serves both
  // loops below.
  std::vector<std::string> paths;
  paths.reserve(required_or.size() + required_xor.size());
  for (const std::string& m : required_or) paths.push_back(fmt::format("{}.{}", object_path, m));
  for (const std::string& m : required_xor) paths.push_back(fmt::format("{}.{}", object_path, m));
  const auto assignments = property_scenario_assignments(model, logical_id, paths, AssignmentReads::Presence);
  if (!assignments) {
    required_groups_by_witness(findings, model, logical_id, present_names, required_or, required_xor, object_path);
    return;
  }
  const NestedNameSet present = name_set(present_names);
  // The key test comes first, so the model is asked only about members that are written.
  const auto present_under = [&](const std::string& member, const ConditionScenario& a) {
    return present.contains(member) && property_present_under(model, logical_id, object_path, member, a);
  };
  if (!required_or.empty()) {
    const std::string message = fmt::format("One of [{}] is a required property", group_list(required_or));
    // Each failing assignment gets its own finding. For the group A, B with only A written, and
    // only when condition C is true, the assignment with C true passes and the one with C false
    // gives F3058.
    for (const ConditionScenario& a : *assignments) {
      const bool satisfied =
          std::any_of(required_or.begin(), required_or.end(), [&](const std::string& m) { return present_under(m, a); });
      if (!satisfied)
        findings.push_back(build_diagnostic_conditional("F3058", message, model, logical_id, object_path,
                                                        std::nullopt, finding_scenario(a)));
    }
  }
  if (!required_xor.empty()) {
    const std::string message = fmt::format("Exactly one of [{}] must be specified", group_list(required_xor));
    for (const ConditionScenario& a : *assignments) {
      const auto count =
          std::count_if(required_xor.begin(), required_xor.end(), [&](const std::string& m) { return present_under(m, a); });
      // Zero members and two or more both break the rule and share the same message; the scenario
      // tells them apart.
      if (count != 1)
        findings.push_back(build_diagnostic_conditional("F3014", message, model, logical_id, object_path,
                                                        std::nullopt, finding_scenario(a)));
    }
  }
}

// Without a resource type, no required name is left out in favour of a dedicated rule.
std::pair<std::vector<RequiredCombination>, bool> required_property_combinations(
    const PropSchema& schema, const PropMap& definitions, std::optional<std::string_view> resource_type) {
  const auto resolved = schema.resolve(definitions);
  if (schema.ref_name && resolved->ref_name) return {{}, false};
  const PropSchema& s = *resolved;
  // An empty list means the schema requires nothing. If dedicated rules cover all required names
  // and there are no groups, the result is instead one empty combination.
  if (s.required.empty() && s.required_or.empty() && s.required_xor.empty()) return {{}, false};
  RequiredCombination base;
  for (const std::string& name : s.required)
    if (!resource_type || !extension_required_covered_by_dedicated_rule(*resource_type, name)) base.push_back(name);
  // Duplicates must go before the groups are expanded: a repeated A would count as two members of
  // an exactly-one group and drop the combination.
  std::sort(base.begin(), base.end());
  base.erase(std::unique(base.begin(), base.end()), base.end());
  std::vector<RequiredCombination> combinations{std::move(base)};
  // The second expansion works on the result of the first. With A required, one of B, C and
  // exactly one of C, D, the first step gives AB and AC; the second turns AB into ABC and ABD and
  // keeps AC, which already has C.
  const bool cut_or = expand_required_choice_group(combinations, s.required_or, false);
  const bool cut_xor = expand_required_choice_group(combinations, s.required_xor, true);
  // Both cuts are computed before they are combined, so a cut in the first group does not skip the
  // second expansion.
  return {std::move(combinations), cut_or || cut_xor};
}

// Adds one member to combinations that have none of the group, so the results are small satisfying
// sets, not every possible superset.
bool expand_required_choice_group(std::vector<RequiredCombination>& combinations,
                                  const std::vector<std::string>& group, bool exactly_one) {
  if (group.empty()) return false;
  const NestedNameSet members = name_set(group);
  std::vector<RequiredCombination> next;
  bool curtailed = false;
  const auto add = [&](RequiredCombination c) {
    // The flag is set only when a further combination is offered to a full list; exactly 256
    // combinations do not count as cut.
    if (next.size() >= MAX_REQUIRED_COMBINATIONS) {
      curtailed = true;
      return false;
    }
    next.push_back(std::move(c));
    return true;
  };
  for (const RequiredCombination& c : combinations) {
    const auto count =
        std::count_if(c.begin(), c.end(), [&](const std::string& n) { return members.contains(n); });
    if (count > 0) {
      // Adding names cannot repair a combination that already has two members of an exactly-one
      // group, so it is dropped. The list can therefore become empty without being cut.
      if (exactly_one && count != 1) continue;
      if (!add(c)) break;
      continue;
    }
    bool stopped = false;
    for (const std::string& member : group) {
      RequiredCombination copy = c;
      copy.push_back(member);
      if (!add(std::move(copy))) {
        stopped = true;
        break;
      }
    }
    // The inner break leaves only the member loop; this ends the outer one too once the list is
    // full.
    if (stopped) break;
  }
  combinations = std::move(next);
  return curtailed;
}

}  // namespace formwork::schema_validator
