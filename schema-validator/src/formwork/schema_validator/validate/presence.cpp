/*
 * Works out under which condition assignments properties of a resource are present, and whether a
 * schema condition matches the object. Alternatives of a value, each tied to a scenario, are read
 * from the model, narrowed by the active scenario filter and merged with one another. One path
 * builds every compatible combination across several properties, another searches for a single
 * combination in which chosen members are all absent, and a third evaluates conditions
 * recursively. Merging can grow quickly, so it is bounded, and a search stopped by a bound records
 * that on the model instead of passing for a complete answer.
 */
#include "formwork/schema_validator/validate/presence.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "formwork/common/text.hpp"
#include "formwork/schema_validator/validate/value_keywords.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace coercion = template_model::coercion;
namespace pattern = formwork::patterns::ecma;
using data_source::compiled_schema::PropSchema;
using template_model::budget::BudgetKind;
using template_model::resolver::Concrete;
using template_model::resolver::ResolvedValue;

namespace {

// Only a concrete null counts as absent. A value that did not resolve to a concrete one is taken
// as present.
bool is_present(const ResolvedValue& value) {
  const auto* concrete = value.as<Concrete>();
  return concrete == nullptr || !concrete->value().is_null();
}

std::string child_path(std::string_view prefix, std::string_view name) { return fmt::format("{}.{}", prefix, name); }

// A scenario has to pass both tests: it can hold in the model, and it agrees with the active
// filter.
bool admitted(const SemanticModel& model, const ConditionScenario& scenario) {
  return scenario_can_hold(model, scenario) && scenario_consistent_with_filter(model, scenario);
}

// Records nothing when the scenario budget is already exhausted, so one overrun is not reported
// under a second kind.
void record_assignments_budget(const SemanticModel& model) {
  if (!tmq::scenario_budget_exhausted(model)) tmq::record_budget_exhaustion(model, BudgetKind::SchemaScenarioAssignments);
}

// Null items do not count towards the array bounds, so [1, null, 2] has two items.
std::size_t non_null_items(const Json& array) {
  return static_cast<std::size_t>(std::count_if(array.begin(), array.end(), [](const Json& v) { return !v.is_null(); }));
}

// Both bounds are inclusive, and an unset bound does not restrict.
bool within(std::size_t n, const std::optional<std::uint64_t>& lo, const std::optional<std::uint64_t>& hi) {
  return (!lo || n >= *lo) && (!hi || n <= *hi);
}

// Whether one non-null alternative passes every value keyword a condition property states.
bool passes_condition_constraints(const Json& value, const PropSchema& schema, const pattern::CompiledPattern* compiled) {
  if (!schema.enum_values.empty() &&
      std::none_of(schema.enum_values.begin(), schema.enum_values.end(),
                   [&](const Json& e) { return coercion::scalar_eq(e, value); }))
    return false;
  if (std::any_of(schema.not_enum.begin(), schema.not_enum.end(),
                  [&](const Json& e) { return coercion::scalar_eq(e, value); }))
    return false;
  if (schema.const_value && !coercion::scalar_eq(value, *schema.const_value)) return false;
  // `compiled` is null only when the schema states no pattern, since the caller rejects an
  // uncompilable one first. A value that has no string form fails the pattern.
  if (compiled != nullptr) {
    const auto text = coercion::coerce_to_string(value);
    // A match the engine could not decide does not qualify the alternative.
    if (!text || compiled->is_match(*text) != pattern::MatchResult::Match) return false;
  }
  if (schema.type &&
      std::none_of(schema.type->names.begin(), schema.type->names.end(),
                   [&](const std::string& t) { return single_type(value, t); }))
    return false;
  // Size bounds apply only to the matching kind of value, so a number is not held to min_length or
  // max_length.
  if (value.is_string() && !within(utf8_char_count(value.get_ref<const std::string&>()), schema.min_length, schema.max_length))
    return false;
  if (value.is_object() && !within(value.size(), schema.min_properties, schema.max_properties)) return false;
  if (value.is_array() && !within(non_null_items(value), schema.min_items, schema.max_items)) return false;
  return true;
}

// Tells whether some admitted alternative of the property satisfies the stated schema. One that
// passes is enough, because the question is whether the condition can match, not whether it
// matches under every scenario.
bool condition_property_holds(const std::string& name, const PropSchema& stated, const SemanticModel& model,
                              std::string_view logical_id, const PropMap& definitions, std::string_view prefix) {
  const auto resolved = stated.resolve(definitions);
  const PropSchema& schema = resolved.get();
  const std::string path = child_path(prefix, name);
  const auto alternatives = known_json_alternatives(model, logical_id, path);
  // With no known value, a constraint on the value itself cannot be confirmed, so the property
  // fails. Without such a constraint it holds, even if a type or a size bound is stated.
  if (alternatives.empty())
    return !(schema.pattern || !schema.enum_values.empty() || !schema.not_enum.empty() || schema.const_value);
  // The pointers refer into `alternatives`, which must therefore live as long as `selected`.
  std::vector<const Json*> selected;
  for (const auto& [value, scenario] : alternatives)
    if (admitted(model, scenario)) selected.push_back(&value);
  // An empty selection also lands here, because all_of is true for an empty range. A property that
  // is null or missing in each admitted scenario cannot violate its schema.
  if (std::all_of(selected.begin(), selected.end(), [](const Json* v) { return v->is_null(); })) return true;
  // Each required name below the property needs a non-null value in at least one admitted
  // scenario. The names are tested separately, so their scenarios need not be compatible with each
  // other.
  for (const std::string& required : schema.required) {
    const auto below = known_json_alternatives(model, logical_id, child_path(path, required));
    const bool present = std::any_of(below.begin(), below.end(), [&](const auto& alt) {
      return !alt.first.is_null() && admitted(model, alt.second);
    });
    if (!present) return false;
  }
  pattern::CompiledPatternPtr compiled;
  if (schema.pattern) {
    compiled = pattern::compile(*schema.pattern);
    if (!compiled) return false;
  }
  return std::any_of(selected.begin(), selected.end(), [&](const Json* v) {
    // A null alternative passes on its own: with null and "x" as the alternatives and an enum of
    // only "y", the property still holds.
    return v->is_null() || passes_condition_constraints(*v, schema, compiled.get());
  });
}

bool among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool property_present_under(const SemanticModel& model, std::string_view logical_id, std::string_view prefix,
                            std::string_view name, const ConditionScenario& assignment) {
  // Whether a value is there depends only on the branches on the way to it and around it,
  // never on what a present value holds.
  const auto alternatives = tmq::value_alternatives(model, logical_id, child_path(prefix, name));
  // Nothing to read at this path counts as present, so callers that need the key itself to exist
  // must check that separately, as condition_matches does.
  if (alternatives.empty()) return true;
  for (const auto& alt : alternatives) {
    // present() is tested before `value` is dereferenced, and this order has to stay.
    if (!alt.present() || !is_present(*alt.value) || !admitted(model, alt.scenario)) continue;
    if (assignment.empty()) return true;
    // The alternative's scenario and the assignment may each be possible alone yet contradict each
    // other, so the merged one is tested as well.
    const auto merged = try_merge_assignments(alt.scenario, assignment);
    if (merged && scenario_can_hold(model, *merged)) return true;
  }
  return false;
}

// Builds the combinations path by path, starting from the active filter. If one path varies with
// condition A and the next with condition B, the list grows from 1 to 2 to 4. If both vary with A,
// four merges are tried but only two succeed, so it stays at 2.
std::optional<std::vector<ConditionScenario>> property_scenario_assignments(const SemanticModel& model,
                                                                     std::string_view logical_id,
                                                                     const std::vector<std::string>& paths,
                                                                     AssignmentReads reads) {
  const auto filter = active_scenario_filter(model, logical_id);
  // An empty list means that no assignment applies, whereas nullopt is kept for a budget that ran
  // out. Callers must tell the two apart.
  if (!filter) return std::vector<ConditionScenario>{};
  std::vector<ConditionScenario> running{*filter};
  for (const std::string& path : paths) {
    // The scenarios of the path's alternatives, read from the per-path reader.
    std::vector<ConditionScenario> scenarios;
    if (reads == AssignmentReads::Presence) {
      for (auto& alt : tmq::value_alternatives(model, logical_id, path)) scenarios.push_back(std::move(alt.scenario));
    } else {
      for (auto& alt : tmq::known_alternatives(model, logical_id, path)) scenarios.push_back(std::move(alt.scenario));
    }
    // A list that reaches the limit is treated as incomplete, so no assignments are returned from
    // it.
    if (scenarios.size() >= tmq::VALUE_ALTERNATIVE_LIMIT) {
      record_assignments_budget(model);
      return std::nullopt;
    }
    std::vector<const ConditionScenario*> distinct;
    std::set<std::vector<std::pair<std::string, bool>>> seen;
    for (const ConditionScenario& scenario : scenarios) {
      if (!admitted(model, scenario)) continue;
      if (!seen.insert(canonical_assignment(scenario)).second) continue;
      // The test comes before the insertion, so exactly MAX_SCENARIO_ASSIGNMENTS distinct
      // scenarios are accepted and one more gives up.
      if (distinct.size() == MAX_SCENARIO_ASSIGNMENTS) {
        tmq::record_budget_exhaustion(model, BudgetKind::SchemaScenarioAssignments);
        return std::nullopt;
      }
      distinct.push_back(&scenario);
    }
    // A path without an admitted scenario adds no split. Going on would combine with nothing and
    // leave no assignments.
    if (distinct.empty()) continue;
    std::vector<ConditionScenario> combined;
    std::set<std::vector<std::pair<std::string, bool>>> retained;
    // The counter starts again for each path, so the limit bounds the merges of one path and not
    // of the whole call.
    std::size_t attempts = 0;
    for (const ConditionScenario& current : running) {
      for (const ConditionScenario* scenario : distinct) {
        if (attempts == MAX_MERGE_ATTEMPTS) {
          tmq::record_budget_exhaustion(model, BudgetKind::SchemaScenarioMergeAttempts);
          return std::nullopt;
        }
        ++attempts;
        auto merged = try_merge_assignments(current, *scenario);
        if (!merged || !admitted(model, *merged)) continue;
        if (!retained.insert(canonical_assignment(*merged)).second) continue;
        if (combined.size() == MAX_SCENARIO_ASSIGNMENTS) {
          tmq::record_budget_exhaustion(model, BudgetKind::SchemaScenarioAssignments);
          return std::nullopt;
        }
        combined.push_back(std::move(*merged));
      }
    }
    // When no merge survives, the assignments built so far are kept and the path is passed over.
    if (!combined.empty()) running = std::move(combined);
  }
  return running;
}

// Returns the scenarios in which the property is present, or absent, as `want_present` asks.
// `base` only filters: the returned scenarios are not merged with it, so a caller that needs both
// must merge them again.
std::vector<ConditionScenario> property_presence_alternatives(const SemanticModel& model, std::string_view logical_id,
                                                       std::string_view prefix, std::string_view name,
                                                       bool want_present, const ConditionScenario& base) {
  std::vector<ConditionScenario> out;
  std::set<std::vector<std::pair<std::string, bool>>> taken;
  for (const auto& alt : tmq::value_alternatives(model, logical_id, child_path(prefix, name))) {
    if ((alt.present() && is_present(*alt.value)) != want_present) continue;
    const auto merged = try_merge_assignments(base, alt.scenario);
    if (!merged || !scenario_can_hold(model, *merged)) continue;
    if (!taken.insert(canonical_assignment(alt.scenario)).second) continue;
    out.push_back(alt.scenario);
  }
  return out;
}

// Looks for one assignment in which all the listed members are absent. With none of them among the
// present names there is nothing to combine, and the filter itself is the witness. nullopt covers
// both the lack of a witness and an exhausted merge budget.
std::optional<ConditionScenario> all_members_absent_witness(const SemanticModel& model, std::string_view logical_id,
                                                     const std::vector<std::string>& present_names,
                                                     const std::vector<std::string>& members,
                                                     std::string_view prefix) {
  const auto filter = active_scenario_filter(model, logical_id);
  if (!filter) return std::nullopt;
  const std::unordered_set<std::string_view> present(present_names.begin(), present_names.end());
  std::vector<std::vector<ConditionScenario>> lists;
  for (const std::string& member : members) {
    if (!present.contains(member)) continue;
    auto absent = property_presence_alternatives(model, logical_id, prefix, member, false, *filter);
    // A member that is never absent rules out a witness, whatever the others allow.
    if (absent.empty()) return std::nullopt;
    lists.push_back(std::move(absent));
  }
  // Short lists first keep the search narrow near its root. The stable sort keeps members with
  // equally long lists in their given order, so the witness found does not vary.
  std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  std::size_t attempts = 0;
  return compatible_alternative_witness(model, lists, 0, *filter, attempts);
}

// Depth-first search that picks one alternative from each list so that all of them merge. With the
// lists [A true] and [A false, B true], the second merge conflicts and the third returns A and B
// true. `attempts` belongs to the caller and keeps counting across calls that share it.
std::optional<ConditionScenario> compatible_alternative_witness(const SemanticModel& model,
                                                         const std::vector<std::vector<ConditionScenario>>& lists,
                                                         std::size_t index, const ConditionScenario& base,
                                                         std::size_t& attempts) {
  // One frame per list level: the assignment the level starts from and the next alternative
  // to try. Iterative, so the number of lists never deepens the call stack.
  struct Frame {
    ConditionScenario base;
    std::size_t next = 0;
  };
  if (index >= lists.size()) return base;
  std::vector<Frame> stack;
  stack.push_back(Frame{base, 0});
  while (!stack.empty()) {
    const std::size_t level = index + stack.size() - 1;
    Frame& frame = stack.back();
    const auto& alternatives = lists[level];
    // Every alternative of this level has failed, so the search returns to the level before, whose
    // `next` already points at its next choice. An empty list ends up here at once.
    if (frame.next == alternatives.size()) {
      stack.pop_back();
      continue;
    }
    if (attempts >= MAX_MERGE_ATTEMPTS) {
      // Stopping short is recorded: the report must say the analysis is incomplete.
      tmq::record_budget_exhaustion(model, BudgetKind::SchemaScenarioMergeAttempts);
      return std::nullopt;
    }
    ++attempts;
    auto merged = try_merge_assignments(frame.base, alternatives[frame.next++]);
    if (!merged || !scenario_can_hold(model, *merged)) continue;
    if (level + 1 == lists.size()) return merged;
    // push_back may move the frames and invalidate `frame`, so nothing may use that reference
    // after this line.
    stack.push_back(Frame{std::move(*merged), 0});
  }
  return std::nullopt;
}

namespace {

using NameSet = std::unordered_set<std::string_view>;

// Every stated part has to hold, and a condition that states nothing matches. Nested conditions
// are evaluated against the same object, with the same present names and prefix.
bool condition_matches(const ConditionSchema& condition, const NameSet& present, const SemanticModel& model,
                       std::string_view logical_id, const PropMap& definitions, std::string_view prefix) {
  auto matches = [&](const ConditionSchema& c) {
    return condition_matches(c, present, model, logical_id, definitions, prefix);
  };
  if (!condition.any_of.empty() && std::none_of(condition.any_of.begin(), condition.any_of.end(), matches))
    return false;
  if (!condition.one_of.empty() &&
      std::count_if(condition.one_of.begin(), condition.one_of.end(), matches) != 1)
    return false;
  if (condition.not_schema && matches(*condition.not_schema)) return false;
  // The condition is applied to an object, so a stated type must include "object".
  if (condition.type && !among(condition.type->names, "object")) return false;
  // Having the key is not enough: it also needs a non-null value in some admitted scenario.
  for (const std::string& name : condition.required)
    if (!present.contains(name) || !property_present_under(model, logical_id, prefix, name, ConditionScenario{}))
      return false;
  // A key that is written but null in each admitted scenario still counts as absent.
  for (const std::string& name : condition.absent)
    if (present.contains(name) && property_present_under(model, logical_id, prefix, name, ConditionScenario{}))
      return false;
  for (const auto& [name, schema] : condition.properties)
    if (!condition_property_holds(name, schema, model, logical_id, definitions, prefix)) return false;
  return true;
}

}  // namespace

bool condition_matches_at(const ConditionSchema& condition, const std::vector<std::string>& present_names,
                          const SemanticModel& model, std::string_view logical_id, const PropMap& definitions,
                          std::string_view prefix) {
  // The set holds views into `present_names` and is built once, then shared by the whole
  // recursion.
  const NameSet present(present_names.begin(), present_names.end());
  return condition_matches(condition, present, model, logical_id, definitions, prefix);
}

}  // namespace formwork::schema_validator
