#pragma once
// The built-in resource policies run alone: a Rego engine with the embedded modules validates a
// small template through the pipeline and the findings of chosen rules come back as sorted
// "rule | resource | path | message" lines.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rego_support.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace rego_test {

inline const re::RegoEngine& builtin_engine() {
  static const std::unique_ptr<re::RegoEngine> engine = [] {
    auto built = re::RegoEngine::new_with_schema_validator({}, validator());
    if (!built) throw std::runtime_error("Rego engine: " + built.error());
    return std::move(built).value();
  }();
  return *engine;
}

inline std::vector<std::string> policy_lines(std::string_view text, const std::set<std::string>& rules,
                                             std::string_view region = "us-east-1") {
  ve::ValidateConfig config;
  if (!region.empty()) config.pseudo_parameter_overrides.region = std::string(region);
  auto report = ve::validate_bytes_with_path(builtin_engine(), validator(), text, std::move(config), "t.yaml");
  if (!report) return {"error: " + report.error().text()};
  std::vector<std::string> lines;
  for (const auto& d : report->diagnostics) {
    if (!rules.contains(d.rule_id)) continue;
    lines.push_back(fmt::format("{} | {} | {} | {}", d.rule_id, d.entity ? d.entity->logical_id : std::string(),
                                d.property_path.value_or(""), d.message));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct PolicyCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::string> expected;
};

}  // namespace rego_test
