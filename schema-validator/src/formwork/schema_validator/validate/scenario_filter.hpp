#pragma once
// The condition-scenario machinery every schema check shares: the per-thread scenario
// filter and its scope guard, the assignment operations (merge, contradiction, canonical
// form), the one "can this hold" query, the JSON type test and the one maker of
// schema findings.
//
// An assignment is a ConditionScenario used as a hypothesis. The filter narrows which value
// alternatives count while a branch of a conditional schema (or one key set of an object) is
// validated; it is changed only through ScenarioFilterScope, so scopes nest like a stack.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::schema_validator {

using template_model::model::SemanticModel;
using template_model::resolved_value::ConditionScenario;

// ---- filter state (per thread) ----------------------------------------------------------

// Sets the calling thread's filter to none (no filter installed).
void reset_scenario_filter();
// The calling thread's filter: none when no filter is installed (an installed one may be empty).
const std::optional<ConditionScenario>& installed_scenario_filter();

// Installs a filter for its lifetime and puts the previous one back when it ends, on every
// way out of the scope. Scopes must end in reverse order of creation.
class [[nodiscard]] ScenarioFilterScope {
 public:
  static ScenarioFilterScope enter(std::optional<ConditionScenario> filter);
  ~ScenarioFilterScope();
  ScenarioFilterScope(ScenarioFilterScope&& other) noexcept;
  ScenarioFilterScope(const ScenarioFilterScope&) = delete;
  ScenarioFilterScope& operator=(const ScenarioFilterScope&) = delete;
  ScenarioFilterScope& operator=(ScenarioFilterScope&&) = delete;

 private:
  explicit ScenarioFilterScope(std::optional<ConditionScenario> saved) : saved_(std::move(saved)) {}
  std::optional<ConditionScenario> saved_;
  bool active_ = true;
};

// ---- assignments ----------------------------------------------------------------------------

// A copy of `a` with the pairs of `b` added; none when some name holds opposite values.
std::optional<ConditionScenario> try_merge_assignments(const ConditionScenario& a, const ConditionScenario& b);
// The installed filter (empty when none) merged with the assignment; none on contradiction.
std::optional<ConditionScenario> merged_scenario_filter(const ConditionScenario& assignment);
// The pairs sorted by name in byte order (names are unique within an assignment): a key that
// orders scenarios, for sets of them.
std::vector<std::pair<std::string, bool>> canonical_assignment(const ConditionScenario& assignment);

// ---- satisfiability -------------------------------------------------------------------------

// Whether a scenario can hold is asked of the model's one query, `scenario_can_hold`: only a
// proof rules a scenario out, so a question the condition search leaves open (its work ran
// out, which the report names) keeps the alternative, the key set or the witness it decides.
using template_model::model::scenario_can_hold;
// Whether a value alternative's scenario counts under the installed filter: always with no
// filter; otherwise it must not contradict the filter and merged with it be satisfiable.
bool scenario_consistent_with_filter(const SemanticModel& model, const ConditionScenario& scenario);
// The filter in force for one resource: the installed filter plus the resource's own
// condition (when that condition is valid), kept only when it can hold.
std::optional<ConditionScenario> active_scenario_filter(const SemanticModel& model, std::string_view logical_id);

// ---- values at a path ------------------------------------------------------------------------

// The alternatives of the value at a path known before deployment, as JSON with their scenarios,
// are read from the model's one reader (each branch removal as null, each allowed value of a
// parameter on its own, one value per parameter in all its places).
using template_model::model::known_json_alternatives;

// ---- type test ------------------------------------------------------------------------------

// Whether the value is of the JSON-schema type name; unknown names accept every value.
bool single_type(const Json& value, std::string_view type_name);

// ---- findings -------------------------------------------------------------------------------

// The condition scenario a finding carries for an alternative's, witness's or assignment's
// scenario: a copy when it has pairs, none otherwise.
std::optional<ConditionScenario> finding_scenario(const ConditionScenario& scenario);

// The one maker of schema findings. Never reads the filter: the finding carries exactly the
// given scenario. An empty logical ID gives no entity and the location of the rule's section.
diagnostics::Diagnostic build_diagnostic_conditional(std::string_view rule_id, std::string message,
                                                     const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view property_path,
                                                     std::optional<std::string> suggested_fix,
                                                     const std::optional<ConditionScenario>& scenario);

}  // namespace formwork::schema_validator
