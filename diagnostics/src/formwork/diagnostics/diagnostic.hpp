#pragma once
// The internal finding.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/diagnostics/output.hpp"
#include "formwork/diagnostics/phase.hpp"
#include "formwork/diagnostics/records.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::diagnostics {

// One finding. Built-in findings are made through RegisteredDiagnostic so that
// severity, category, description and origin come from the rule registry; the
// pipeline may later set severity, location, entity, description, phase and context.
struct Diagnostic {
  std::string rule_id;
  rules::Severity severity = rules::Severity::Info;
  std::string message;
  rules::RuleOrigin source = rules::RuleOrigin::Schema;  // where the rule comes from
  std::optional<Entity> entity;
  std::optional<std::string> property_path;  // inside the entity, e.g. "Properties.Name"
  std::optional<std::string> suggested_fix;
  std::optional<std::string> category;
  std::optional<SourceSpan> location;
  std::optional<std::vector<RelatedResource>> related_resources;
  std::optional<ScenarioMap> condition_scenario;  // conditions under which it holds
  std::optional<std::string> documentation_url;   // never set by the builder
  std::optional<std::string> rule_description;
  std::optional<Phase> phase;
  std::optional<ViolationContext> context;  // Detailed level only

  // The entity's logical id when the entity is a resource, else none.
  std::optional<std::string_view> resource_logical_id() const;
  // What the filters ask a finding for its resource; same as resource_logical_id.
  std::optional<std::string_view> resource_id() const { return resource_logical_id(); }

  // The exported shape at `level`; the finding itself is unchanged.
  output::Diagnostic to_report(DetailLevel level) const;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Anything the filters can ask for the resource it concerns.
template <typename T>
concept Filterable = requires(const T& t) {
  { t.resource_id() } -> std::convertible_to<std::optional<std::string_view>>;
};

// The internal report of one validation.
struct ValidationReport {
  std::string file_path;
  ReportStatus status = ReportStatus::Ok;
  std::string version;
  ReportMetadata metadata;
  PerformanceMetrics performance;
  std::vector<Diagnostic> diagnostics;  // in report order

  // Header, metadata and timings copied; every finding projected at `level`, in order.
  output::ValidationReport to_report(DetailLevel level) const;

  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;
};

}  // namespace formwork::diagnostics
