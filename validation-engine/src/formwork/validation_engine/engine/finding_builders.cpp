/*
 * Assembles the Diagnostic for a finding about a resource out of a rule id, a message and the
 * model. The shorter builder forwards to the one that takes a source path, which settles the span
 * first, then fills a RegisteredDiagnostic, leaving out parts whose input is empty. Nothing is
 * kept between calls, and the model is only read.
 */
#include "formwork/validation_engine/engine/finding_builders.hpp"

#include <string>
#include <utility>

#include "formwork/diagnostics/builder.hpp"
#include "formwork/diagnostics/helpers.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::validation_engine {

namespace tm = template_model::model;

diagnostics::Entity resource_entity(const tm::SemanticModel& model, std::string_view logical_id) {
  diagnostics::Entity entity{std::string(logical_id), diagnostics::EntityType::Resource, std::nullopt};
  if (const tm::ResolvedResource* r = model.resources.find(logical_id)) entity.resource_type = r->resource_type;
  return entity;
}

diagnostics::Diagnostic make_resource_diagnostic_at_source(std::string_view rule_id, std::string_view message,
                                                           const tm::SemanticModel& model,
                                                           std::string_view logical_id,
                                                           std::string_view property_path,
                                                           std::string_view source_path,
                                                           std::optional<std::string_view> suggested_fix) {
  template_model::SourceSpan span;
  if (!logical_id.empty()) {
    span = tm::resource_span(model, logical_id, source_path);
  } else if (auto found = tm::diagnostic_span(model, {}, source_path)) {
    span = *found;
  } else {
    // This fallback depends on the rule id, not on the path that failed to resolve.
    span = diagnostics::resolve_section_span(rule_id, tm::ModelSpanProvider(model));
  }
  diagnostics::RegisteredDiagnostic builder{std::string(rule_id), std::string(message)};
  // Only the property path is reported; the source path has served its purpose in the span. With
  // "Properties.Name" and "Properties.Fn::If.1.Name", the finding names the first and points at
  // the second.
  if (!property_path.empty()) builder.property_path(std::string(property_path));
  // A none span must stay unset: backfill_locations skips findings that already hold a location.
  if (!span.is_none()) builder.location(span);
  if (suggested_fix) builder.suggested_fix(std::string(*suggested_fix));
  if (!logical_id.empty()) builder.entity(resource_entity(model, logical_id));
  // The builder is given up here, so every member must be set before this line.
  return std::move(builder).build();
}

diagnostics::Diagnostic make_resource_diagnostic(std::string_view rule_id, std::string_view message,
                                                 const tm::SemanticModel& model, std::string_view logical_id,
                                                 std::string_view property_path,
                                                 std::optional<std::string_view> suggested_fix) {
  return make_resource_diagnostic_at_source(rule_id, message, model, logical_id, property_path, property_path,
                                            suggested_fix);
}

}  // namespace formwork::validation_engine
