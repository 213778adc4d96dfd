// The report of one template as fw-validate prints it (JSON or text), and the run of one
// template that ends with its report or its error line.
#include "report.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "finding_json.hpp"
#include "formwork/common/json.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/engine.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace fw_validate {

namespace {

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;
using formwork::Json;

constexpr std::array<std::string_view, 3> STATUS = {"Ok", "AnalysisIncomplete", "Error"};
constexpr std::array<std::string_view, 5> ORIGIN = {"Schema", "Tollard", "Engine", "Custom", "Guard"};
constexpr std::array<std::string_view, 10> ENTITY = {"Resource",  "Parameter", "Output",    "Mapping",
                                                     "Metadata",  "Rule",      "Condition", "Transform",
                                                     "FormatVersion", "Description"};
constexpr std::array<std::string_view, 3> PHASE = {"Parse", "Schema", "Lint"};

template <class E, std::size_t N>
std::string name_of(const std::array<std::string_view, N>& names, E value) {
  const auto i = static_cast<std::size_t>(value);
  return std::string(i < N ? names[i] : "?");
}

using fw_finding_json::put;

Json entity_json(const dg::Entity& e) {
  Json j = Json::object();
  j["logical_id"] = e.logical_id;
  j["entity_type"] = name_of(ENTITY, e.entity_type);
  put(j, "resource_type", e.resource_type);
  return j;
}

Json finding_json(const dg::output::Diagnostic& d) {
  Json j = Json::object();
  j["rule_id"] = d.rule_id;
  j["severity"] = std::string(formwork::rules::severity_text(d.severity));
  j["message"] = d.message;
  j["source"] = name_of(ORIGIN, d.source);
  if (d.entity) j["entity"] = entity_json(*d.entity);
  put(j, "property_path", d.property_path);
  put(j, "suggested_fix", d.suggested_fix);
  put(j, "category", d.category);
  put(j, "start_line", d.start_line);
  put(j, "start_column", d.start_column);
  put(j, "end_line", d.end_line);
  put(j, "end_column", d.end_column);
  if (d.condition_scenario) j["condition_scenario"] = fw_finding_json::scenario_json(*d.condition_scenario);
  put(j, "rule_description", d.rule_description);
  if (d.phase) j["phase"] = name_of(PHASE, *d.phase);
  if (d.context) j["context"] = fw_finding_json::context_json(*d.context);
  return j;
}

Json report_json(const dg::output::ValidationReport& r) {
  Json j = Json::object();
  j["file_path"] = r.file_path;
  j["status"] = name_of(STATUS, r.status);
  j["version"] = r.version;
  const auto& m = r.metadata;
  Json meta = Json::object();
  meta["rules_evaluated"] = m.rules_evaluated;
  meta["tollard_version"] = m.tollard_version;
  meta["resource_schema_version"] = m.resource_schema_version;
  meta["resources_scanned"] = m.resources_scanned;
  meta["counts"] = Json{{"fatal", m.counts.fatal},
                        {"errors", m.counts.errors},
                        {"warnings", m.counts.warnings},
                        {"informational", m.counts.informational},
                        {"debug", m.counts.debug}};
  meta["suppressed"] = m.suppressed;
  meta["strict"] = m.strict;
  meta["severity_level"] = std::string(formwork::rules::severity_text(m.severity_level));
  if (m.budget_exhaustions) {
    Json list = Json::array();
    for (const auto& b : *m.budget_exhaustions)
      list.push_back(Json{{"kind", b.kind}, {"description", b.description}, {"limit", b.limit},
                          {"analysis_incomplete", b.analysis_incomplete}});
    meta["budget_exhaustions"] = std::move(list);
  }
  j["metadata"] = std::move(meta);
  const auto& p = r.performance;
  j["performance"] = Json{{"schema_init", p.schema_init.duration_ms},
                          {"engine_init", p.engine_init.duration_ms},
                          {"model_build", p.model_build.duration_ms},
                          {"schema_validate", p.schema_validate.duration_ms},
                          {"rule_evaluation", p.rule_evaluation.duration_ms},
                          {"diagnostic_finalize", p.diagnostic_finalize.duration_ms},
                          {"validate_total", p.validate_total.duration_ms}};
  Json list = Json::array();
  for (const auto& d : r.diagnostics) list.push_back(finding_json(d));
  j["diagnostics"] = std::move(list);
  return j;
}

void print_text(std::FILE* out, const dg::output::ValidationReport& r) {
  fmt::print(out, "{}: {} ({} resources scanned, {} rules)\n", r.file_path, name_of(STATUS, r.status),
             r.metadata.resources_scanned, r.metadata.rules_evaluated);
  for (const auto& d : r.diagnostics) {
    const std::string where =
        d.start_line ? fmt::format("{}:{}", *d.start_line, d.start_column.value_or(0)) : std::string("-");
    fmt::print(out, "  {} {:<5} {:>8}  {}\n", d.rule_id, formwork::rules::severity_text(d.severity), where, d.message);
  }
  const auto& c = r.metadata.counts;
  fmt::print(out, "  counts: {} fatal, {} errors, {} warnings, {} informational, {} debug; {} suppressed\n", c.fatal,
             c.errors, c.warnings, c.informational, c.debug, r.metadata.suppressed);
}

}  // namespace

int validate_one(const ve::ValidationEngine& engine, const formwork::schema_validator::SchemaValidator& validator,
                 const std::string& file, const std::string& bytes, const RunOptions& options, std::FILE* out,
                 std::FILE* err) {
  ve::ValidateConfig config;
  config.detail_level = options.level;
  config.pseudo_parameter_overrides.region = options.region;
  // A validation that runs out of memory (or meets any other unexpected failure) ends this
  // template's run with the error text the bindings give for it; the next template is still
  // validated.
  try {
    auto report = ve::validate_bytes_with_path(engine, validator, bytes, std::move(config), file);
    if (!report) {
      fmt::print(err, "fw-validate: {}: {}\n", file, report.error().text());
      return 1;
    }
    const auto printed = report->to_report(options.level);
    if (options.json) {
      fmt::print(out, "{}\n", report_json(printed).dump(2, ' ', false, Json::error_handler_t::replace));
    } else {
      print_text(out, printed);
    }
    std::fflush(out);
    return 0;
  } catch (...) {
    const std::string message = internal_error_text(std::current_exception());
    std::fprintf(err, "fw-validate: %s: %s\n", file.c_str(), message.c_str());
    return 1;
  }
}

std::string internal_error_text(const std::exception_ptr& fault) {
  return "Internal validation error: " + ve::panic_message(fault);
}

}  // namespace fw_validate
