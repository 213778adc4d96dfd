#pragma once
// The exported shapes of a finding and a report, made from the internal ones at a
// detail level (see Diagnostic::to_report and ValidationReport::to_report).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formwork/diagnostics/phase.hpp"
#include "formwork/diagnostics/records.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::diagnostics {

// Version of the foreign-function contract of the `diagnostics` namespace.
inline constexpr std::uint32_t CONTRACT_VERSION = 30;

}  // namespace formwork::diagnostics

namespace formwork::diagnostics::output {

// A finding in the public shape: the location is flattened into four fields,
// and the last four fields travel only at the Detailed level.
struct Diagnostic {
  std::string rule_id;
  rules::Severity severity = rules::Severity::Info;
  std::string message;
  rules::RuleOrigin source = rules::RuleOrigin::Schema;
  std::optional<Entity> entity;
  std::optional<std::string> property_path;
  std::optional<std::string> suggested_fix;
  std::optional<std::string> category;
  std::optional<std::uint32_t> start_line;
  std::optional<std::uint32_t> start_column;
  std::optional<std::uint32_t> end_line;
  std::optional<std::uint32_t> end_column;
  std::optional<std::vector<RelatedResource>> related_resources;
  std::optional<ScenarioMap> condition_scenario;
  std::optional<std::string> documentation_url;
  std::optional<std::string> rule_description;
  std::optional<Phase> phase;
  std::optional<ViolationContext> context;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct ValidationReport {
  std::string file_path;
  ReportStatus status = ReportStatus::Ok;
  std::string version;
  ReportMetadata metadata;
  PerformanceMetrics performance;
  std::vector<Diagnostic> diagnostics;  // in report order
  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;
};

}  // namespace formwork::diagnostics::output
