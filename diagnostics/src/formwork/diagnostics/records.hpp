#pragma once
// The records a finding and a report are made of, shared by the internal
// finding and its exported shape.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/diagnostics/ordered_map.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/rules/entity_type.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::diagnostics {

using template_model::EntityType;
using template_model::SourceSpan;

// Condition name -> the truth value it must have for a finding to hold, in the
// order the conditions were added.
using ScenarioMap = OrderedMap<bool>;

// The named template entity a finding concerns.
struct Entity {
  std::string logical_id;                         // as declared in the template
  EntityType entity_type = EntityType::Resource;  // the section that declares it
  std::optional<std::string> resource_type;       // for a resource of known type
  friend bool operator==(const Entity&, const Entity&) = default;
};

// A resource a finding refers to.
struct ResourceRef {
  std::optional<std::string> id;
  std::optional<std::string> resource_type;
  friend bool operator==(const ResourceRef&, const ResourceRef&) = default;
};

// A further place involved in a finding.
struct RelatedResource {
  std::optional<ResourceRef> resource;
  std::optional<SourceSpan> location;
  std::string message;
  friend bool operator==(const RelatedResource&, const RelatedResource&) = default;
};

// Detail of a violation; carried only at the Detailed level.
struct ViolationContext {
  std::optional<Json> actual_value;                // the resolved value that violated
  std::optional<std::string> expected_constraint;  // required type, allowed pattern, ...
  std::optional<std::string> property;             // the offending property's name
  std::optional<std::string> lifecycle;            // "deprecated", "create-only", "write-only", ...
  std::optional<std::string> resolution_source;    // how the value was derived
  std::optional<OrderedMap<Json>> extra;           // further finding-specific values
  friend bool operator==(const ViolationContext&, const ViolationContext&) = default;
};

// Reported findings counted by severity.
struct Summary {
  std::uint32_t fatal = 0;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
  std::uint32_t informational = 0;
  std::uint32_t debug = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// One deterministic analysis budget that ran out.
struct BudgetExhaustionRecord {
  std::string kind;                  // stable lower camelCase budget identifier
  std::string description;           // human-readable explanation
  std::uint64_t limit = 0;           // the limit that was reached
  bool analysis_incomplete = false;  // whether findings may have been missed
  friend bool operator==(const BudgetExhaustionRecord&, const BudgetExhaustionRecord&) = default;
};

// Timings of the phases of one validation.
struct PerformanceMetrics {
  PhaseMetric schema_init;  // loading the provider schemas
  PhaseMetric engine_init;  // initialising the rule evaluation engine
  PhaseMetric model_build;  // parsing the template and building its model
  PhaseMetric schema_validate;
  PhaseMetric rule_evaluation;
  PhaseMetric diagnostic_finalize;  // enriching, filtering, sorting and finalising findings
  PhaseMetric validate_total;
  friend bool operator==(const PerformanceMetrics&, const PerformanceMetrics&) = default;
};

struct ReportMetadata {
  std::uint32_t rules_evaluated = 0;  // rules active for the run after category exclusions
  std::string tollard_version;
  std::string resource_schema_version;
  std::uint32_t resources_scanned = 0;
  Summary counts;
  std::uint32_t suppressed = 0;  // findings removed by the filters and the severity floor
  bool strict = false;           // strict mode promoted warnings to errors
  rules::Severity severity_level = rules::Severity::Info;  // lowest severity reported
  std::optional<std::vector<BudgetExhaustionRecord>> budget_exhaustions;  // absent: none ran out
  friend bool operator==(const ReportMetadata&, const ReportMetadata&) = default;
};

// The outcome of a run.
enum class ReportStatus : std::uint8_t {
  Ok,                  // completed without a curtailment that could affect correctness
  AnalysisIncomplete,  // a deterministic budget curtailed analysis; findings may be missing
  Error,               // the pipeline could not run, for example because parsing failed
};

}  // namespace formwork::diagnostics
