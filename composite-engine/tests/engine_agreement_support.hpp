#pragma once
// Runs the CEL engine and the Rego engine (each standalone, with its built-in rules and no
// caller rules) over one template through the whole validation pipeline, and renders every
// field of the findings of the chosen rules as sorted lines, so that a test can compare what
// the two engines report, apart from the few differences the rule definitions prescribe.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace formwork::engine_agreement {

inline const schema_validator::SchemaValidator& shared_validator() {
  static const schema_validator::SchemaValidator v = schema_validator::SchemaValidator::new_default();
  return v;
}

inline const cel_engine::CelEngine& shared_cel_engine() {
  static const cel_engine::CelEngine engine = [] {
    auto built = cel_engine::CelEngine::new_with_schema_validator({}, shared_validator());
    if (!built) throw std::runtime_error("CEL engine: " + built.error());
    return std::move(built).value();
  }();
  return engine;
}

inline const rego_engine::RegoEngine& shared_rego_engine() {
  static const std::unique_ptr<rego_engine::RegoEngine> engine = [] {
    auto built = rego_engine::RegoEngine::new_with_schema_validator({}, shared_validator());
    if (!built) throw std::runtime_error("Rego engine: " + built.error());
    return std::move(built).value();
  }();
  return *engine;
}

// A field of a finding that the two rule definitions of one rule may fill differently.
enum class Field { Entity, Message, Path, Fix };

// The differences the two definitions of a rule prescribe, by rule and field, with the reason.
// The compared lines show "*" for such a field of such a rule; a path stands for the span that
// follows it. Every other field of every finding must be the same in both engines.
struct PrescribedDifference {
  std::string_view rule;
  Field field;
  std::string_view reason;
};

inline constexpr PrescribedDifference kPrescribedDifferences[] = {
    {"E2529", Field::Message, "the policy counts the filters in its own words; the native check names the log group"},
    {"E2529", Field::Path, "the policy points at the filter's LogGroupName; the native check at the filter"},
    {"E2529", Field::Fix, "only the policy suggests a fix"},
    {"E2529", Field::Entity,
     "the native check reports on the log group's first filter in template order, the policy on the first by name"},
    {"E3701", Field::Message, "the policy names the stage and action of a repeated output artifact"},
    {"E3703", Field::Path, "the policy points at the action's TemplatePath; the native check at the pipeline"},
    {"E3703", Field::Fix, "only the policy suggests a fix"},
    {"F2012", Field::Message,
     "for a list-typed parameter the native check names the first default item that is not allowed, the policy "
     "each such item (the same findings once the item is masked)"},
};

inline bool prescribed(std::string_view rule, Field field) {
  for (const auto& row : kPrescribedDifferences)
    if (row.rule == rule && row.field == field) return true;
  return false;
}

inline std::string span_text(std::optional<std::uint32_t> sl, std::optional<std::uint32_t> sc,
                             std::optional<std::uint32_t> el, std::optional<std::uint32_t> ec) {
  if (!sl) return "-";
  return fmt::format("{}:{}-{}:{}", *sl, sc.value_or(0), el.value_or(0), ec.value_or(0));
}

// Every field of a finding a caller sees, in one line that starts with the rule and ends with
// the message; fields the two definitions of the rule fill differently by design show "*".
inline std::string finding_line(const diagnostics::output::Diagnostic& d) {
  const bool path_differs = prescribed(d.rule_id, Field::Path);
  std::string entity = "-";
  if (prescribed(d.rule_id, Field::Entity)) {
    entity = "*";
  } else if (d.entity) {
    entity = fmt::format("{}:{}", d.entity->logical_id, d.entity->resource_type.value_or(""));
  }
  std::string scenario = "-";
  if (d.condition_scenario) {
    scenario.clear();
    for (const auto& [name, value] : *d.condition_scenario) scenario += fmt::format("{}={};", name, value);
  }
  std::string related = "-";
  if (d.related_resources) {
    related.clear();
    for (const auto& r : *d.related_resources) {
      related += fmt::format("[{}:{} {} {}]", r.resource && r.resource->id ? *r.resource->id : "",
                             r.resource && r.resource->resource_type ? *r.resource->resource_type : "",
                             r.location ? span_text(r.location->start_line, r.location->start_column,
                                                    r.location->end_line, r.location->end_column)
                                        : "-",
                             r.message);
    }
  }
  std::string context = "-";
  if (d.context) {
    const auto& c = *d.context;
    context = fmt::format("{}|{}|{}|{}|{}", c.actual_value ? c.actual_value->dump() : "-",
                          c.expected_constraint.value_or("-"), c.property.value_or("-"), c.lifecycle.value_or("-"),
                          c.resolution_source.value_or("-"));
    if (c.extra)
      for (const auto& [key, value] : *c.extra) context += fmt::format("|{}={}", key, value.dump());
  }
  return fmt::format(
      "{} | {} | entity={} | path={} | span={} | scenario={} | fix={} | related={} | category={} | doc={} | "
      "phase={} | context={} | message={}",
      d.rule_id, rules::severity_text(d.severity), entity, path_differs ? "*" : d.property_path.value_or("-"),
      path_differs ? "*" : span_text(d.start_line, d.start_column, d.end_line, d.end_column), scenario,
      prescribed(d.rule_id, Field::Fix) ? "*" : d.suggested_fix.value_or("-"), related, d.category.value_or("-"),
      d.documentation_url.value_or("-"), d.phase ? static_cast<int>(*d.phase) : -1, context,
      prescribed(d.rule_id, Field::Message) ? "*" : d.message);
}

// The findings of `engine` on `text` whose rule is in `rules` (every rule when `rules` is
// empty), one sorted line each, a line that repeats once masked kept once; an error of the
// pipeline becomes a single "error: ..." line.
// `curtailed`, when given, tells whether a budget of the analysis ran out (the report's status
// says the findings may be incomplete).
inline std::vector<std::string> finding_lines(const validation_engine::engine::ValidationEngine& engine,
                                              std::string_view text, const std::set<std::string>& rules,
                                              std::string_view region = "us-east-1", bool* curtailed = nullptr) {
  validation_engine::engine::ValidateConfig config;
  if (!region.empty()) config.pseudo_parameter_overrides.region = std::string(region);
  auto report = validation_engine::engine::validate_bytes_with_path(engine, shared_validator(), text,
                                                                   std::move(config), "template.yaml");
  if (!report) return {"error: " + report.error().text()};
  if (curtailed != nullptr) *curtailed = report->status == diagnostics::ReportStatus::AnalysisIncomplete;
  std::vector<std::string> lines;
  for (const auto& d : report->diagnostics) {
    if (!rules.empty() && !rules.contains(d.rule_id)) continue;
    lines.push_back(finding_line(d.to_report(diagnostics::DetailLevel::Detailed)));
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// "rule | severity | entity | path | message" of lines made by `finding_line`, for tests that
// name the findings they expect (an absent entity or path is empty).
inline std::vector<std::string> brief_lines(const std::vector<std::string>& lines) {
  const auto field = [](std::string_view line, std::string_view key) {
    const auto at = line.find(" | " + std::string(key) + "=");
    if (at == std::string_view::npos) return std::string_view();
    const auto start = at + key.size() + 4;
    const auto end = line.find(" | ", start);
    std::string_view value = line.substr(start, end == std::string_view::npos ? end : end - start);
    return value == "-" ? std::string_view() : value;
  };
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const std::string_view text = line;
    const auto second = text.find(" | ", text.find(" | ") + 3);
    const auto message = text.find(" | message=");
    if (second == std::string_view::npos || message == std::string_view::npos) {
      out.push_back(line);
      continue;
    }
    const std::string_view entity = field(text, "entity");
    out.push_back(fmt::format("{} | {} | {} | {}", text.substr(0, second), entity.substr(0, entity.find(':')),
                              field(text, "path"), text.substr(message + 11)));
  }
  return out;
}

struct BothEngines {
  std::vector<std::string> cel;
  std::vector<std::string> rego;
  // A budget of the analysis ran out in either engine: each stops its searches where its own
  // bound says, so their findings past that point may differ.
  bool curtailed = false;
};

inline BothEngines run_both(std::string_view text, const std::set<std::string>& rules,
                            std::string_view region = "us-east-1") {
  BothEngines both;
  bool cel_curtailed = false;
  bool rego_curtailed = false;
  both.cel = finding_lines(shared_cel_engine(), text, rules, region, &cel_curtailed);
  both.rego = finding_lines(shared_rego_engine(), text, rules, region, &rego_curtailed);
  both.curtailed = cel_curtailed || rego_curtailed;
  return both;
}

// The lines only one engine reports, each marked with the engine that reports it.
inline std::string difference(const std::vector<std::string>& cel, const std::vector<std::string>& rego) {
  std::string out;
  for (const auto& line : cel)
    if (!std::binary_search(rego.begin(), rego.end(), line)) out += "  cel only:  " + line + "\n";
  for (const auto& line : rego)
    if (!std::binary_search(cel.begin(), cel.end(), line)) out += "  rego only: " + line + "\n";
  return out;
}

}  // namespace formwork::engine_agreement
