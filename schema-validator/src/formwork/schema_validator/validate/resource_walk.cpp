/*
 * Walks a template model in two passes and returns the findings as one list. The first pass visits
 * each resource for notices about its service and, for function types, its runtime. The second
 * visits each type, asks whether the region offers it, then validates its resources against the
 * compiled schema and applies the type's extension entries. A type that is skipped, unavailable or
 * without a schema drops out of the second pass but keeps its notices from the first. The
 * per-thread filter and budget set must be reset before the passes, and the budget set drained
 * after them.
 */
#include "formwork/schema_validator/validate/resource_walk.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/extension_rules.hpp"
#include "formwork/schema_validator/validate/resource_validation.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;

namespace {

// The serverless type also matches a prefix that is_skipped_resource_type rejects, so its
// resources get the first-pass notices but no schema validation.
constexpr std::string_view LAMBDA_FUNCTION = "AWS::Lambda::Function";
constexpr std::string_view SERVERLESS_FUNCTION = "AWS::Serverless::Function";
constexpr std::string_view RUNTIME_PATH = "Properties.Runtime";

// A macro transform rewrites the template before the service reads it.
bool declares_macro_transform(const SemanticModel& model) {
  return template_model::model::has_macro_transform(model.transforms());
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "on '<date>'"; a date AWS has not published (stored empty) is said in words, never shown
// as an empty quotation.
std::string on_date(std::string_view date) {
  return date.empty() ? std::string("on a date AWS has not published") : fmt::format("on '{}'", date);
}

}  // namespace

// Each length test equals the length of the text it guards: 8 for "::MODULE" and "Custom::", 17
// for "AWS::Serverless::". The bare text "Custom::" therefore already counts as skipped, while
// "custom::Thing" does not, because the match is case-sensitive.
bool is_skipped_resource_type(std::string_view t) {
  if (t.size() >= 8 && (t.ends_with("::MODULE") || t.starts_with("Custom::"))) return true;
  return t.size() >= 17 && t.starts_with("AWS::Serverless::");
}

bool is_validated_logical_id(std::string_view id) {
  // all_of is true for an empty range, so without this test an empty ID would pass.
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    // Explicit ranges do not depend on the locale. "My-Bucket" fails on its hyphen, "Bucket2"
    // passes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

void check_resource_type_lifecycle(std::vector<diagnostics::Diagnostic>& findings,
                                   const CompiledSchemaStore& store, const SemanticModel& model,
                                   std::string_view logical_id, std::string_view resource_type) {
  auto it = store.lifecycle.resources.find(resource_type);
  if (it == store.lifecycle.resources.end()) return;
  const LifecycleEntry& entry = it->second;
  std::string_view rule;
  std::string message;
  // The status picks the rule and the wording. The date is optional, so each case has one sentence
  // with it and one without.
  if (entry.status == "sunset") {
    rule = "W3696";
    message = entry.date ? fmt::format("Resource type '{}' is from a service that will be shut down on {}. "
                                       "Plan to migrate to an alternative",
                                       resource_type, *entry.date)
                         : fmt::format("Resource type '{}' is from a service that is sunsetting", resource_type);
  } else if (entry.status == "maintenance") {
    rule = "W3697";
    message = entry.date ? fmt::format("Resource type '{}' is from a service in maintenance mode since {}. "
                                       "Consider migrating to an alternative",
                                       resource_type, *entry.date)
                         : fmt::format("Resource type '{}' is from a service in maintenance mode", resource_type);
  } else if (entry.status == "shutdown") {
    rule = "E3710";
    message = entry.date
                  ? fmt::format("Resource type '{}' is from a service that was shut down on {}", resource_type,
                                *entry.date)
                  : fmt::format("Resource type '{}' is from a service that has been shut down", resource_type);
  } else {
    // Any other status gives no finding, and returning here keeps an empty rule and message from
    // reaching the builder.
    return;
  }
  // The notice concerns the type itself, so it carries no property path, suggested fix or
  // scenario.
  findings.push_back(build_diagnostic_conditional(rule, std::move(message), model, logical_id, "", std::nullopt,
                                                  std::nullopt));
}

void check_function_runtime(std::vector<diagnostics::Diagnostic>& findings, const CompiledSchemaStore& store,
                            const SemanticModel& model, std::string_view logical_id) {
  if (tmq::is_from_intrinsic(model, logical_id, RUNTIME_PATH)) return;
  const auto& lifecycle = store.lifecycle;
  // Each runtime a condition (or an allowed value of a parameter) can choose, its finding
  // holding under the scenario that chooses it.
  for (const auto& [value, scenario] : known_json_alternatives(model, logical_id, RUNTIME_PATH)) {
    // Alternatives can include null for a removed branch, which names no runtime. The string
    // reference taken below also needs this test first.
    if (!value.is_string()) continue;
    if (!scenario_can_hold(model, scenario)) continue;
    const std::string& runtime = value.get_ref<const std::string&>();
    std::string_view rule;
    std::string_view creation;
    std::string_view updates;
    // The lists are tried from the most to the least severe and the first match wins, so a runtime
    // on both the eol and create_blocked lists gets E2533 only.
    if (listed(lifecycle.eol, runtime)) {
      rule = "E2533", creation = "was disabled", updates = "were disabled";
    } else if (listed(lifecycle.create_blocked, runtime)) {
      rule = "E2531", creation = "was disabled", updates = "will be disabled";
    } else if (listed(lifecycle.deprecated, runtime)) {
      rule = "W2531", creation = "will be disabled", updates = "will be disabled";
    } else {
      continue;
    }
    std::string message;
    // The lists alone decide whether there is a finding; this table only supplies dates and a
    // successor. A listed runtime without an entry is still reported, with the shorter message.
    auto entry = lifecycle.runtimes.find(runtime);
    if (entry == lifecycle.runtimes.end()) {
      message = fmt::format("Runtime '{}' is deprecated", runtime);
    } else {
      const RuntimeLifecycle& r = entry->second;
      const std::string successor = r.successor ? fmt::format("'{}'", *r.successor) : std::string("None");
      // For an eol runtime whose update_block is empty, the middle of the text reads "and updates
      // were disabled on a date AWS has not published".
      message = fmt::format("Runtime '{}' was deprecated {}. Creation {} {}, and updates {} {}. "
                            "Please consider updating to {}",
                            runtime, on_date(r.deprecated), creation, on_date(r.create_block), updates,
                            on_date(r.update_block), successor);
    }
    // A runtime chosen only when IsProd is true is reported with that pair; an unconditional one
    // has an empty scenario, which finding_scenario turns into none.
    findings.push_back(build_diagnostic_conditional(rule, std::move(message), model, logical_id, RUNTIME_PATH,
                                                    std::nullopt, finding_scenario(scenario)));
  }
}

bool check_regional_availability(std::vector<diagnostics::Diagnostic>& findings,
                                 const CompiledSchemaStore& store, const SemanticModel& model,
                                 std::string_view resource_type, std::string_view region) {
  // The configured region's table first: asking every region is needed only when it lacks the type.
  if (store.is_available_in_region(resource_type, region)) return false;
  // A type that no region's data mentions is not treated as unavailable: the answer is false and
  // the caller goes on to validate it.
  if (!store.is_known_in_any_region(resource_type)) return false;
  const auto& conditions = model.condition_model();
  for (const auto& logical_id : tmq::resources_of_type(model, resource_type)) {
    // A resource without a condition is reported outright. One with a condition is passed over
    // when that condition can't be true in this region, since it would never be created there.
    if (const auto* resource = model.resources.find(logical_id); resource && resource->condition) {
      const ConditionScenario must_hold{{*resource->condition, true}};
      if (!conditions.is_satisfiable_in_region(must_hold, region)) continue;
    }
    findings.push_back(build_diagnostic_conditional(
        "F3006", fmt::format("Resource type '{}' does not exist in '{}'", resource_type, region), model,
        logical_id, "Type", std::nullopt, std::nullopt));
  }
  // The answer is about the type, so it is true even if every resource was passed over above, and
  // the caller then skips schema validation for all of them.
  return true;
}

std::vector<diagnostics::Diagnostic> validate_all_resources(const SchemaValidator& validator,
                                                            const SemanticModel& model,
                                                            std::optional<std::string_view> region) {
  return validate_all_resources(validator, validator.store(), model, region);
}

std::vector<diagnostics::Diagnostic> validate_all_resources(const SchemaValidator& validator,
                                                            const CompiledSchemaStore& store,
                                                            const SemanticModel& model,
                                                            std::optional<std::string_view> region) {
  // Both states outlive a call on the same thread, so a leftover from an earlier walk would affect
  // this one unless cleared before the first check.
  reset_scenario_filter();
  reset_schema_budget_exhaustions();
  std::vector<diagnostics::Diagnostic> findings;

  // Resource phase: lifecycle and runtime notices, whatever the type. Resources and types are
  // visited in authored order, so the list comes out the same on every call.
  for (const auto& [logical_id, resource] : model.resources) {
    check_resource_type_lifecycle(findings, store, model, logical_id, resource.resource_type);
    if (resource.resource_type == LAMBDA_FUNCTION || resource.resource_type == SERVERLESS_FUNCTION)
      check_function_runtime(findings, store, model, logical_id);
  }

  const bool macro_transform = declares_macro_transform(model);

  // Type phase: each distinct type once (the per-type index holds every type once).
  for (const auto& [resource_type, logical_ids] : model.resources_by_type) {
    if (is_skipped_resource_type(resource_type)) continue;
    // This comes before the macro test, so an unavailable type is reported even in a template with
    // a macro transform. Without a configured region the check is left out.
    if (region && check_regional_availability(findings, store, model, resource_type, *region)) continue;
    // The macro's input is not what the service reads: the macro may add, rename or rewrite
    // every property and value, so none of them is judged against the schema.
    if (macro_transform) continue;
    const CompiledSchema* schema = store.schema(resource_type);
    if (schema == nullptr) continue;
    // Null when the type has no extension entries, which is tested before use below.
    const auto* extension_entries = store.extensions.get(resource_type);
    for (const auto& logical_id : logical_ids) {
      const auto* resource = model.resources.find(logical_id);
      if (resource == nullptr || !is_validated_logical_id(logical_id)) continue;
      // The list is shared by all resources, so this index marks where the current one's findings
      // begin: with 5 already present, its own start at position 5. An index stays valid when the
      // vector grows, unlike an iterator.
      const std::size_t first_finding = findings.size();
      // The resource's satisfiability questions spend its own share of the search work.
      const template_model::conditions::ResourceSatScope sat_scope(model.condition_model(), logical_id);
      // This call and the extension entries both run while sat_scope is alive, so their condition
      // questions count towards the same resource's share.
      validate_resource(findings, validator, model, logical_id, *resource, *schema, region);
      if (extension_entries != nullptr)
        apply_extension_entries(findings, *extension_entries, model, logical_id, *resource, first_finding);
    }
  }

  // Must follow both passes, since validation may still add exhaustions until the last resource is
  // done.
  drain_schema_budget_exhaustions(model);
  return findings;
}

}  // namespace formwork::schema_validator
