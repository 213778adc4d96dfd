// fw-validate [--engine cel|rego] [--region R] [--detailed] [--format json|text] [--rules FILE]...
//             TEMPLATE...
//
// Validates each template through the pipeline with the chosen rule engine (the CEL engine
// unless --engine rego) and prints its report: the schema findings, the engine's built-in
// rules, the caller's rules given with --rules (Guard rule files, named *.guard or *.ruleset,
// with either engine; otherwise CEL rule files for the CEL engine, Rego modules for the Rego
// engine), and the pipeline's own findings.
#include <fmt/format.h>

#include <array>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/common/json.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;
using formwork::Json;

namespace {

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

template <class T>
void put(Json& obj, const char* key, const std::optional<T>& v) {
  if (v) obj[key] = *v;
}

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
  if (d.condition_scenario) {
    Json s = Json::object();
    for (const auto& [name, value] : *d.condition_scenario) s[name] = value;
    j["condition_scenario"] = std::move(s);
  }
  put(j, "rule_description", d.rule_description);
  if (d.phase) j["phase"] = name_of(PHASE, *d.phase);
  if (d.context) {
    Json c = Json::object();
    put(c, "actual_value", d.context->actual_value);
    put(c, "expected_constraint", d.context->expected_constraint);
    put(c, "property", d.context->property);
    put(c, "lifecycle", d.context->lifecycle);
    put(c, "resolution_source", d.context->resolution_source);
    if (d.context->extra) {
      Json x = Json::object();
      for (const auto& [k, v] : *d.context->extra) x[k] = v;
      c["extra"] = std::move(x);
    }
    j["context"] = std::move(c);
  }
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

void print_text(const dg::output::ValidationReport& r) {
  fmt::print("{}: {} ({} resources scanned, {} rules)\n", r.file_path, name_of(STATUS, r.status),
             r.metadata.resources_scanned, r.metadata.rules_evaluated);
  for (const auto& d : r.diagnostics) {
    const std::string where =
        d.start_line ? fmt::format("{}:{}", *d.start_line, d.start_column.value_or(0)) : std::string("-");
    fmt::print("  {} {:<5} {:>8}  {}\n", d.rule_id, formwork::rules::severity_text(d.severity), where, d.message);
  }
  const auto& c = r.metadata.counts;
  fmt::print("  counts: {} fatal, {} errors, {} warnings, {} informational, {} debug; {} suppressed\n", c.fatal,
             c.errors, c.warnings, c.informational, c.debug, r.metadata.suppressed);
}

// Only a regular file is read: a folder would otherwise read as an empty template.
bool read_file(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: fw-validate [--engine cel|rego] [--region R] [--detailed] [--format json|text] "
               "[--rules FILE]... TEMPLATE...\n");
  return 2;
}

// Guard rule files and rule sets are told apart from the engine's own rule files by name.
bool is_guard_file(std::string_view name) { return name.ends_with(".guard") || name.ends_with(".ruleset"); }

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> region;
  bool detailed = false;
  bool json = false;
  bool rego = false;
  std::vector<std::string> files;
  formwork::validation_engine::EngineConfig engine_config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--engine" && i + 1 < argc) {
      const std::string_view e = argv[++i];
      if (e != "cel" && e != "rego") return usage();
      rego = e == "rego";
    } else if (a == "--region" && i + 1 < argc) {
      region = argv[++i];
    } else if (a == "--detailed") {
      detailed = true;
    } else if (a == "--format" && i + 1 < argc) {
      const std::string_view f = argv[++i];
      if (f != "json" && f != "text") return usage();
      json = f == "json";
    } else if (a == "--rules" && i + 1 < argc) {
      formwork::validation_engine::ExternalRuleSource source{argv[++i], {}};
      if (!read_file(source.name, source.content)) {
        std::fprintf(stderr, "fw-validate: cannot read %s\n", source.name.c_str());
        return 1;
      }
      auto& into = is_guard_file(source.name) ? engine_config.guard_rules : engine_config.custom_rules;
      into.push_back(std::move(source));
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return usage();

  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  std::unique_ptr<ve::ValidationEngine> engine_holder;
  if (rego) {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator(std::move(engine_config), validator);
    if (!built) {
      std::fprintf(stderr, "fw-validate: %s\n", built.error().c_str());
      return 1;
    }
    engine_holder = std::move(built).value();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(engine_config), validator);
    if (!built) {
      std::fprintf(stderr, "fw-validate: %s\n", built.error().c_str());
      return 1;
    }
    engine_holder = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
  }
  const auto& engine = *engine_holder;
  const auto level = detailed ? dg::DetailLevel::Detailed : dg::DetailLevel::Standard;
  int status = 0;
  for (const auto& file : files) {
    std::string bytes;
    if (!read_file(file, bytes)) {
      std::fprintf(stderr, "fw-validate: cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    ve::ValidateConfig config;
    config.detail_level = level;
    config.pseudo_parameter_overrides.region = region;
    // A validation that runs out of memory (or meets any other unexpected failure) ends
    // this template's run with the library's error text, as the bindings report it; the
    // next template is still validated.
    try {
      auto report = ve::validate_bytes_with_path(engine, validator, bytes, std::move(config), file);
      if (!report) {
        std::fprintf(stderr, "fw-validate: %s: %s\n", file.c_str(), report.error().text().c_str());
        status = 1;
        continue;
      }
      const auto out = report->to_report(level);
      if (json) {
        fmt::print("{}\n", report_json(out).dump(2, ' ', false, Json::error_handler_t::replace));
      } else {
        print_text(out);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fw-validate: %s: Internal validation error: %s\n", file.c_str(), e.what());
      status = 1;
    }
  }
  return status;
}
