#pragma once
// Runs the CEL engine and the Rego engine (each standalone, with its built-in rules and no
// caller rules) over one template through the whole validation pipeline, and renders the
// findings of the chosen rules as sorted "rule | severity | entity | path | message" lines, so
// that a test can compare what the two engines report.
#include <algorithm>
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

// The findings of `engine` on `text` whose rule is in `rules` (every rule when `rules` is
// empty), one sorted line each; an error of the pipeline becomes a single "error: ..." line.
inline std::vector<std::string> finding_lines(const validation_engine::engine::ValidationEngine& engine,
                                              std::string_view text, const std::set<std::string>& rules,
                                              std::string_view region = "us-east-1") {
  validation_engine::engine::ValidateConfig config;
  if (!region.empty()) config.pseudo_parameter_overrides.region = std::string(region);
  auto report = validation_engine::engine::validate_bytes_with_path(engine, shared_validator(), text,
                                                                   std::move(config), "template.yaml");
  if (!report) return {"error: " + report.error().text()};
  std::vector<std::string> lines;
  for (const auto& d : report->diagnostics) {
    if (!rules.empty() && !rules.contains(d.rule_id)) continue;
    lines.push_back(fmt::format("{} | {} | {} | {} | {}", d.rule_id, rules::severity_text(d.severity),
                                d.entity ? d.entity->logical_id : std::string(),
                                d.property_path.value_or(""), d.message));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct BothEngines {
  std::vector<std::string> cel;
  std::vector<std::string> rego;
};

inline BothEngines run_both(std::string_view text, const std::set<std::string>& rules,
                            std::string_view region = "us-east-1") {
  return {finding_lines(shared_cel_engine(), text, rules, region),
          finding_lines(shared_rego_engine(), text, rules, region)};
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
