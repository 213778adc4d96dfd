/*
 * Keeps one optional condition scenario per thread as the filter under which schema checks run,
 * and answers whether other scenarios fit with it. A scope guard swaps a new filter in and
 * restores the earlier one on destruction, while the merge and consistency functions read the slot
 * and work on copies, leaving it unchanged. A fit is decided in two steps: merging detects
 * opposite values for a name, then the model is asked whether the merged pairs can hold together.
 * The type test and the finding builder don't touch the filter.
 */
#include "formwork/schema_validator/validate/scenario_filter.hpp"

#include <algorithm>
#include <cmath>

#include "formwork/diagnostics/builder.hpp"
#include "formwork/diagnostics/helpers.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;

namespace {

// The one access point to the slot. Being thread_local, it starts out empty on each thread, and
// walks on different threads don't see each other's filter.
std::optional<ConditionScenario>& filter_slot() {
  thread_local std::optional<ConditionScenario> filter;
  return filter;
}

// Adds the pairs of `b` to `into`; false on contradiction (then `into` is left unchanged).
bool merge_into(ConditionScenario& into, const ConditionScenario& b) { return into.merge(b); }

}  // namespace

void reset_scenario_filter() { filter_slot().reset(); }

const std::optional<ConditionScenario>& installed_scenario_filter() { return filter_slot(); }

ScenarioFilterScope ScenarioFilterScope::enter(std::optional<ConditionScenario> filter) {
  // Moving from an optional leaves it engaged with a moved-from value, so the assignment on the
  // next line is what gives the slot a defined state, even when the new filter is none.
  std::optional<ConditionScenario> saved = std::move(filter_slot());
  filter_slot() = std::move(filter);
  return ScenarioFilterScope(std::move(saved));
}

ScenarioFilterScope::ScenarioFilterScope(ScenarioFilterScope&& other) noexcept
    : saved_(std::move(other.saved_)), active_(other.active_) {
  // Only one guard may restore the slot. Without this, the moved-from guard's destructor would
  // overwrite the filter with its emptied saved_ value.
  other.active_ = false;
}

ScenarioFilterScope::~ScenarioFilterScope() {
  if (active_) filter_slot() = std::move(saved_);
}

std::optional<ConditionScenario> try_merge_assignments(const ConditionScenario& a, const ConditionScenario& b) {
  // Merging goes into a copy, so neither input changes.
  ConditionScenario out = a;
  if (!merge_into(out, b)) return std::nullopt;
  return out;
}

std::optional<ConditionScenario> merged_scenario_filter(const ConditionScenario& assignment) {
  const auto& installed = filter_slot();
  return try_merge_assignments(installed ? *installed : ConditionScenario{}, assignment);
}

std::vector<std::pair<std::string, bool>> canonical_assignment(const ConditionScenario& assignment) { return assignment.entries(); }

bool scenario_consistent_with_filter(const SemanticModel& model, const ConditionScenario& scenario) {
  const auto& installed = filter_slot();
  // With no filter installed the scenario is accepted without asking the model. An installed but
  // empty filter does go on to the satisfiability question.
  if (!installed) return true;
  ConditionScenario merged = *installed;
  // With {A: true} installed, a scenario {A: false} is rejected here, while {B: true} goes on to
  // the model as {A: true, B: true}.
  if (!merge_into(merged, scenario)) return false;
  return scenario_can_hold(model, merged);
}

std::optional<ConditionScenario> active_scenario_filter(const SemanticModel& model, std::string_view logical_id) {
  const auto& installed = filter_slot();
  ConditionScenario filter = installed ? *installed : ConditionScenario{};
  // An invalid condition is left out, so the resource is then judged under the installed filter
  // alone.
  if (tmq::resource_condition_is_valid(model, logical_id)) {
    const auto* resource = model.resources.find(logical_id);
    if (resource != nullptr && resource->condition) {
      // A name missing from the filter gives an empty optional, which differs from false, so only
      // an explicit false ends here: the filter assumes a case in which this resource doesn't
      // exist.
      if (filter.get(*resource->condition) == std::optional<bool>(false)) return std::nullopt;
      filter.set(*resource->condition, true);
    }
  }
  // Pairs that don't contradict by name can still exclude each other through the conditions'
  // definitions, which only the model can tell.
  if (!scenario_can_hold(model, filter)) return std::nullopt;
  return filter;
}

bool single_type(const Json& value, std::string_view type_name) {
  if (type_name == "null") return value.is_null();
  if (type_name == "boolean") return value.is_boolean();
  if (type_name == "string") return value.is_string();
  if (type_name == "array") return value.is_array();
  if (type_name == "object") return value.is_object();
  if (type_name == "number" || type_name == "float" || type_name == "double") return value.is_number();
  if (type_name == "integer") {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double d = value.get<double>();
    // Infinity equals its own truncation, so the finite test is needed to reject it.
    return std::isfinite(d) && std::trunc(d) == d;
  }
  return true;
}

std::optional<ConditionScenario> finding_scenario(const ConditionScenario& scenario) {
  if (scenario.empty()) return std::nullopt;
  return scenario;
}

diagnostics::Diagnostic build_diagnostic_conditional(std::string_view rule_id, std::string message,
                                                     const SemanticModel& model, std::string_view logical_id,
                                                     std::string_view property_path,
                                                     std::optional<std::string> suggested_fix,
                                                     const std::optional<ConditionScenario>& scenario) {
  // Without a logical ID there is no resource to point at, so the rule ID selects a template
  // section instead.
  const template_model::SourceSpan span =
      logical_id.empty()
          ? diagnostics::resolve_section_span(rule_id, tmq::ModelSpanProvider(model))
          : tmq::resource_span(model, logical_id, property_path);
  diagnostics::RegisteredDiagnostic builder{std::string(rule_id), std::move(message)};
  if (!logical_id.empty()) {
    diagnostics::Entity entity;
    entity.logical_id = std::string(logical_id);
    entity.entity_type = template_model::EntityType::Resource;
    // For an ID the model doesn't hold, the entity is still attached, just without a resource
    // type.
    if (const auto* resource = model.resources.find(logical_id)) entity.resource_type = resource->resource_type;
    builder.entity(std::move(entity));
  }
  if (!property_path.empty()) builder.property_path(std::string(property_path));
  if (!span.is_none()) builder.location(span);
  if (suggested_fix) builder.suggested_fix(std::move(*suggested_fix));
  // An engaged but empty scenario would attach an empty map; finding_scenario avoids this by
  // turning it into none.
  if (scenario) {
    diagnostics::ScenarioMap map;
    for (auto& [name, value] : scenario->entries()) map.insert_or_assign(std::move(name), value);
    builder.condition_scenario(std::move(map));
  }
  builder.phase(diagnostics::Phase::Schema);
  return std::move(builder).build();
}

}  // namespace formwork::schema_validator
