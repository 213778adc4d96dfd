#include "formwork/diagnostics/diagnostic.hpp"

#include <type_traits>
#include <utility>

#include "formwork/diagnostics/report_projection.hpp"

namespace formwork::diagnostics {

std::optional<std::string_view> Diagnostic::resource_logical_id() const {
  if (entity && entity->entity_type == EntityType::Resource)
    return std::string_view(entity->logical_id);
  return std::nullopt;
}

namespace {

// Fills `out` (a new record) with the exported shape of `d` at `level`, its members copied or
// moved as `D` is an lvalue or not. A report's findings are filled where they lie in its list.
template <class D>
void project_into(output::Diagnostic& out, D&& d, DetailLevel level) {
  out.rule_id = std::forward<D>(d).rule_id;
  out.severity = d.severity;
  out.message = std::forward<D>(d).message;
  out.source = d.source;
  out.entity = std::forward<D>(d).entity;
  out.property_path = std::forward<D>(d).property_path;
  out.suggested_fix = std::forward<D>(d).suggested_fix;
  out.category = std::forward<D>(d).category;
  // The all-max span means "no location": it is exported as four absent fields,
  // never as 4294967295.
  if (d.location && !d.location->is_none()) {
    out.start_line = d.location->start_line;
    out.start_column = d.location->start_column;
    out.end_line = d.location->end_line;
    out.end_column = d.location->end_column;
  }
  out.related_resources = std::forward<D>(d).related_resources;
  out.condition_scenario = std::forward<D>(d).condition_scenario;
  if (level == DetailLevel::Detailed) {
    out.documentation_url = std::forward<D>(d).documentation_url;
    out.rule_description = std::forward<D>(d).rule_description;
    out.phase = d.phase;
    out.context = std::forward<D>(d).context;
  }
}

template <class D>
output::Diagnostic project(D&& d, DetailLevel level) {
  output::Diagnostic out;
  project_into(out, std::forward<D>(d), level);
  return out;
}

template <class R>
output::ValidationReport project_report(R&& r, DetailLevel level) {
  output::ValidationReport out;
  out.file_path = std::forward<R>(r).file_path;
  out.status = r.status;
  out.version = std::forward<R>(r).version;
  out.metadata = std::forward<R>(r).metadata;
  out.performance = r.performance;
  out.diagnostics.reserve(r.diagnostics.size());
  for (auto& d : r.diagnostics) {
    if constexpr (std::is_lvalue_reference_v<R>) {
      project_into(out.diagnostics.emplace_back(), d, level);
    } else {
      project_into(out.diagnostics.emplace_back(), std::move(d), level);
    }
  }
  return out;
}

}  // namespace

output::Diagnostic Diagnostic::to_report(DetailLevel level) const { return project(*this, level); }

output::ValidationReport ValidationReport::to_report(DetailLevel level) const { return project_report(*this, level); }

output::ValidationReport take_report(ValidationReport&& report, DetailLevel level) {
  return project_report(std::move(report), level);
}

}  // namespace formwork::diagnostics
