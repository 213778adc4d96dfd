#include "formwork/validation_engine/engine/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "formwork/common/log.hpp"
#include "formwork/diagnostics/builder.hpp"
#include "formwork/rules/helpers.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/consts.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/findings.hpp"
#include "formwork/validation_engine/engine/lifecycle_shapes.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/validation_engine/step_functions/step_functions.hpp"

namespace formwork::validation_engine::engine {

namespace tm = template_model;
namespace tmm = template_model::model;
using Clock = std::chrono::steady_clock;
using diagnostics::phase_metric;
using rules::Severity;

namespace {

constexpr std::string_view LOG_TARGET = "validation_engine::engine";

constexpr std::string_view NO_REGION_MESSAGE =
    "No region supplied; region-scoped instance/node types were validated against all regions. A value "
    "reported valid here may still be unavailable in your target region - pass a region to validate against "
    "it specifically.";

diagnostics::ReportMetadata base_metadata(const ValidateConfig& config) {
  diagnostics::ReportMetadata m;
  m.tollard_version = std::string(TOLLARD_VERSION);
  m.resource_schema_version = std::string(RESOURCE_SCHEMA_VERSION);
  m.strict = config.strict;
  m.severity_level = config.severity_level;
  return m;
}

// The report of a text that cannot be read as a template.
ValidationReport unreadable_template_report(const tm::ParseError& error, const ValidateConfig& config,
                                            std::string file_path) {
  diagnostics::RegisteredDiagnostic b("F1101", error.message);
  b.phase(diagnostics::Phase::Parse);
  constexpr auto NONE = diagnostics::SourceSpan::NONE;
  if (error.line && error.column && !(*error.line == NONE && *error.column == NONE))
    b.location(diagnostics::SourceSpan{*error.line, *error.column, *error.line, *error.column});
  ValidationReport report;
  report.file_path = std::move(file_path);
  report.status = diagnostics::ReportStatus::Error;
  report.version = std::string(REPORT_VERSION);
  report.metadata = base_metadata(config);
  report.metadata.counts.fatal = 1;
  report.diagnostics.push_back(std::move(b).build());
  return report;
}

// Built-in rules whose category the filter does not switch off.
std::uint32_t rules_evaluated(const RuleMetadataMap& builtin, const rules::FilterConfig& filter) {
  const std::set<std::string> excluded = filter.excluded_categories();
  // Nothing switched off: every rule counts, without a lookup per rule.
  if (excluded.empty()) return static_cast<std::uint32_t>(builtin.size());
  std::uint32_t n = 0;
  for (const auto& [id, entry] : builtin)
    if (!entry.category || !excluded.contains(*entry.category)) ++n;
  return n;
}

diagnostics::Summary count_by_severity(const std::vector<Diagnostic>& findings) {
  diagnostics::Summary s;
  for (const auto& d : findings) {
    switch (d.severity) {
      case Severity::Fatal: ++s.fatal; break;
      case Severity::Error: ++s.errors; break;
      case Severity::Warn: ++s.warnings; break;
      case Severity::Info: ++s.informational; break;
      case Severity::Debug: ++s.debug; break;
    }
  }
  return s;
}

// The pipeline's own findings about the template, in their fixed order.
void append_own_findings(std::vector<Diagnostic>& findings, const tmm::SemanticModel& model,
                         const ValidateConfig& config) {
  auto state_machines = check_step_functions_definitions(model);
  findings.insert(findings.end(), std::make_move_iterator(state_machines.begin()),
                  std::make_move_iterator(state_machines.end()));
  auto chosen_policies = chosen_policy_shape_findings(model);
  findings.insert(findings.end(), std::make_move_iterator(chosen_policies.begin()),
                  std::make_move_iterator(chosen_policies.end()));
  // A defect that a rule already reported at the same place with the same text (the rule's
  // finding carries the suggested fix) is not reported a second time. The place is the path the
  // rule names, or the place the template writes it when the rule's finding holds in every
  // scenario: a value a whole-Properties Fn::If gives alike in each branch is read once, and its
  // defect there holds wherever the rule's finding does.
  // Only defects about a resource are looked for among the findings.
  std::set<std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>> reported;
  std::set<std::tuple<std::string_view, std::string_view, std::string, std::string_view>> reported_written;
  const bool any_resource_defect = std::any_of(model.defects.begin(), model.defects.end(),
                                               [](const auto& d) { return d.resource && !d.resource->empty(); });
  if (any_resource_defect) {
    for (const auto& d : findings) {
      const std::string_view id = d.entity ? std::string_view(d.entity->logical_id) : std::string_view();
      const std::string_view path = d.property_path ? std::string_view(*d.property_path) : std::string_view();
      reported.emplace(d.rule_id, id, path, d.message);
      if (d.condition_scenario || id.empty() || !path.starts_with("Properties.")) continue;
      std::string written = tmm::authored_property_path(model, id, path);
      if (written != path) reported_written.emplace(d.rule_id, id, std::move(written), d.message);
    }
  }
  std::vector<Diagnostic> defects;
  for (const auto& defect : model.defects) {
    const std::string_view resource = defect.resource ? std::string_view(*defect.resource) : std::string_view();
    const std::string_view path = defect.property_path ? std::string_view(*defect.property_path) : std::string_view();
    if (!resource.empty() && reported.contains({defect.rule_id, resource, path, defect.message})) continue;
    if (!resource.empty() && !reported_written.empty() &&
        reported_written.contains({defect.rule_id, resource, std::string(path), defect.message}))
      continue;
    defects.push_back(diagnostics::diagnostic_from_parse_defect(defect));
  }
  findings.insert(findings.end(), std::make_move_iterator(defects.begin()), std::make_move_iterator(defects.end()));
  if (!config.pseudo_parameter_overrides.region && template_model::region_enums::template_has_region_scoped_value(model))
    findings.push_back(diagnostics::RegisteredDiagnostic("I9003", std::string(NO_REGION_MESSAGE)).build());
}

// When the SAM transform failed, its errors are all that is reported.
void keep_only_sam_transform_errors(std::vector<Diagnostic>& findings) {
  const auto is_sam = [](const Diagnostic& d) { return tm::consts::is_sam_transform_error_message(d.message); };
  if (std::none_of(findings.begin(), findings.end(), is_sam)) return;
  std::erase_if(findings, [&](const Diagnostic& d) { return !is_sam(d); });
}

// Findings that do not apply to templates the AWS CDK generated.
void drop_cdk_noise(std::vector<Diagnostic>& findings, const tmm::SemanticModel& model) {
  if (!model.is_cdk) return;
  std::erase_if(findings, [](const Diagnostic& d) { return d.rule_id == "I1022" || d.rule_id == "W3010"; });
}

struct Finished {
  std::vector<BudgetExhaustionRecord> budget_records;
  bool incomplete = false;
  std::uint32_t suppressed = 0;  // removed by the filters and the deduplication
};

// Everything after rule evaluation that changes the findings: the pipeline's own findings,
// the SAM and CDK removals, completion, enrichment, the budget finding, filters and order.
Finished finish_findings(std::vector<Diagnostic>& findings, const ValidationEngine& engine,
                         const schema_validator::SchemaValidator& validator, const tmm::SemanticModel& model,
                         bool builtin, const ValidateConfig& config) {
  if (builtin) append_own_findings(findings, model, config);
  bound_rule_findings(findings, model);
  keep_only_sam_transform_errors(findings);
  drop_cdk_noise(findings, model);

  backfill_locations(findings, model);
  backfill_entities(findings, model);
  scope_cycles_to_conditions(findings, model);
  scope_to_present_paths(findings, model);
  scope_to_written_branches(findings, model);
  scope_to_resource_conditions(findings, model);
  const RuleMetadataMap& builtin_metadata = engine.rule_metadata();
  RuleMetadataMap external_metadata;
  if (config.detail_level == DetailLevel::Detailed) {
    external_metadata = engine.external_rule_metadata();
    enrich_diagnostics(findings, model, builtin_metadata, external_metadata, config.detail_level);
    validator.enrich_context(findings, model);
  }

  write_authored_paths(findings, model);
  mask_secret_values(findings, model, config.parameter_overrides);
  // Joined here, before the budgets are read, so that a join past its bounds is reported; the
  // final order joins again, which leaves canonical scenarios as they are.
  const auto rank = declared_condition_rank(model);
  const ScenarioCanHold can_hold = [&model](const tm::resolved_value::ConditionScenario& scenario) {
    return tmm::scenario_can_hold(model, scenario);
  };
  // The questions of the cover step are the validation's: both joins share them.
  CoverAllowance cover;
  if (!join_scenario_splits(findings, rank, can_hold, &cover)) tmm::record_budget_exhaustion(model, tm::budget::BudgetKind::ScenarioJoinNodes);
  if (cover.reached) tmm::record_budget_exhaustion(model, tm::budget::BudgetKind::ScenarioCoverPairs);

  Finished out;
  out.budget_records = budget_exhaustion_records(tmm::exhausted_budget_kinds(model));
  out.incomplete = tmm::budget_analysis_incomplete(model);
  if (builtin) {
    if (auto budget = budget_diagnostic(out.budget_records, out.incomplete, config.detail_level)) {
      std::vector<Diagnostic> added{std::move(*budget)};
      backfill_locations(added, model);
      backfill_entities(added, model);
      enrich_diagnostics(added, model, builtin_metadata, external_metadata, config.detail_level);
      findings.push_back(std::move(added.front()));
    }
  }

  const std::size_t before = findings.size();
  apply_filters(findings, config);
  finalize_diagnostics(findings, rank, can_hold, &cover);
  const std::size_t after = findings.size();
  out.suppressed = static_cast<std::uint32_t>(before > after ? before - after : 0);
  if (out.suppressed > 0)
    log::info(LOG_TARGET, "Filtered {} -> {} diagnostics ({} suppressed)", before, after, out.suppressed);
  return out;
}

}  // namespace

ReportResult validate_bytes_with_path(const ValidationEngine& engine,
                                      const schema_validator::SchemaValidator& validator,
                                      std::string_view bytes, ValidateConfig config, std::string file_path) {
  const auto start = Clock::now();
  // An include pattern that does not compile would match nothing and empty the report.
  if (auto valid = config.filter.validate(); !valid) return make_err(ValidationError::message(valid.error().message()));
  auto parsed = tmm::SemanticModel::parse(
      bytes, tmm::ParseOptions{config.pseudo_parameter_overrides, config.parameter_overrides});
  if (!parsed) {
    ValidationReport report = unreadable_template_report(parsed.error(), config, std::move(file_path));
    report.performance.validate_total = phase_metric(start);
    return report;
  }
  // The model's build is everything up to the built model, its closing steps included (the
  // model's own parse_duration_ms stops before them).
  const double build_ms = phase_metric(start).duration_ms;
  ModelHandle model = std::move(parsed).value();
  auto result = validate(engine, validator, std::move(model), build_ms, std::move(config), std::move(file_path));
  if (result) result->performance.validate_total = phase_metric(start);
  return result;
}

ReportResult validate(const ValidationEngine& engine, const schema_validator::SchemaValidator& validator,
                      ModelHandle model_handle, double model_build_ms, ValidateConfig config,
                      std::string file_path) {
  // The phases follow one another: each starts at the instant the one before ended, so every
  // step of the call is inside one of them. The model is released inside the last one.
  const auto schema_start = Clock::now();
  ModelHandle model_ptr = std::move(model_handle);
  const tmm::SemanticModel& model = *model_ptr;
  log::info(LOG_TARGET, "Validating: {} resources, {} types (engine={})", model.resources.size(),
            model.resources_by_type.size(), engine.engine_name());

  const bool builtin = !config.disable_builtin_rules;
  const std::optional<std::string_view> region =
      config.pseudo_parameter_overrides.region
          ? std::optional<std::string_view>(*config.pseudo_parameter_overrides.region)
          : std::nullopt;

  // Schema validation starts the working list.
  std::vector<Diagnostic> findings;
  if (builtin) findings = validator.validate(model, region).diagnostics;
  bound_rule_findings(findings, model);

  if (builtin) {
    if (const auto problems = config.pseudo_parameter_overrides.invalid_overrides(); !problems.empty()) {
      findings.push_back(diagnostics::RegisteredDiagnostic(
                             "W9012", fmt::format("Invalid pseudo-parameter override(s): {}", fmt::join(problems, "; ")))
                             .build());
    }
  }

  const auto rules_start = Clock::now();
  const auto schema_validate = diagnostics::metrics::phase_metric_between(schema_start, rules_start);
  {
    auto engine_findings = engine.evaluate_rules(model_ptr, config);
    if (!engine_findings) return make_err(std::move(engine_findings).error());
    auto& produced = engine_findings.value();
    findings.insert(findings.end(), std::make_move_iterator(produced.begin()),
                    std::make_move_iterator(produced.end()));
  }
  const auto finalize_start = Clock::now();
  const auto rule_evaluation = diagnostics::metrics::phase_metric_between(rules_start, finalize_start);

  const RuleMetadataMap& builtin_metadata = engine.rule_metadata();
  Finished finished = finish_findings(findings, engine, validator, model, builtin, config);
  const auto resources_scanned = static_cast<std::uint32_t>(model.resources.size());
  model_ptr.reset();

  ValidationReport report;
  report.file_path = std::move(file_path);
  report.status = finished.incomplete ? diagnostics::ReportStatus::AnalysisIncomplete : diagnostics::ReportStatus::Ok;
  report.version = std::string(REPORT_VERSION);
  report.metadata = base_metadata(config);
  report.metadata.rules_evaluated = rules_evaluated(builtin_metadata, config.filter);
  report.metadata.resources_scanned = resources_scanned;
  report.metadata.counts = count_by_severity(findings);
  report.metadata.suppressed = finished.suppressed;
  if (!finished.budget_records.empty()) report.metadata.budget_exhaustions = std::move(finished.budget_records);
  report.performance.schema_init = validator.load_metric();
  report.performance.engine_init = engine.init_metric();
  report.performance.model_build = diagnostics::PhaseMetric{model_build_ms};
  report.performance.schema_validate = schema_validate;
  report.performance.rule_evaluation = rule_evaluation;
  report.performance.diagnostic_finalize = phase_metric(finalize_start);
  report.diagnostics = std::move(findings);
  return report;
}

}  // namespace formwork::validation_engine::engine
