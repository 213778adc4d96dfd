#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::diagnostics {

std::optional<std::string_view> Diagnostic::resource_logical_id() const {
  if (entity && entity->entity_type == EntityType::Resource)
    return std::string_view(entity->logical_id);
  return std::nullopt;
}

output::Diagnostic Diagnostic::to_report(DetailLevel level) const {
  output::Diagnostic out;
  out.rule_id = rule_id;
  out.severity = severity;
  out.message = message;
  out.source = source;
  out.entity = entity;
  out.property_path = property_path;
  out.suggested_fix = suggested_fix;
  out.category = category;
  // The all-max span means "no location": it is exported as four absent fields,
  // never as 4294967295.
  if (location && !location->is_none()) {
    out.start_line = location->start_line;
    out.start_column = location->start_column;
    out.end_line = location->end_line;
    out.end_column = location->end_column;
  }
  out.related_resources = related_resources;
  out.condition_scenario = condition_scenario;
  if (level == DetailLevel::Detailed) {
    out.documentation_url = documentation_url;
    out.rule_description = rule_description;
    out.phase = phase;
    out.context = context;
  }
  return out;
}

output::ValidationReport ValidationReport::to_report(DetailLevel level) const {
  output::ValidationReport out;
  out.file_path = file_path;
  out.status = status;
  out.version = version;
  out.metadata = metadata;
  out.performance = performance;
  out.diagnostics.reserve(diagnostics.size());
  for (const auto& d : diagnostics) out.diagnostics.push_back(d.to_report(level));
  return out;
}

}  // namespace formwork::diagnostics
