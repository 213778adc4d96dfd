// fw-schema [--region R] [--detailed] TEMPLATE
//
// Builds the semantic model of one template, runs schema validation over it and prints every
// schema finding as one JSON object per line, in the order the walk made them. With
// --detailed the findings are enriched with the schema context first. The output depends only
// on the template text and the options.
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "finding_json.hpp"
#include "formwork/common/json.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace dg = formwork::diagnostics;
using formwork::Json;

namespace {

using fw_finding_json::put;

Json finding_json(const dg::Diagnostic& d, bool detailed) {
  Json j = Json::object();
  j["rule_id"] = d.rule_id;
  j["severity"] = std::string(formwork::rules::severity_text(d.severity));
  j["message"] = d.message;
  if (auto id = d.resource_logical_id()) j["logical_id"] = std::string(*id);
  if (d.entity) put(j, "resource_type", d.entity->resource_type);
  put(j, "property_path", d.property_path);
  put(j, "suggested_fix", d.suggested_fix);
  if (d.location && !d.location->is_none())
    j["location"] = Json::array({d.location->start_line, d.location->start_column, d.location->end_line,
                                 d.location->end_column});
  if (d.condition_scenario) j["condition_scenario"] = fw_finding_json::scenario_json(*d.condition_scenario);
  if (!detailed) return j;
  put(j, "documentation_url", d.documentation_url);
  if (d.context) j["context"] = fw_finding_json::context_json(*d.context);
  return j;
}

int usage() {
  std::fprintf(stderr, "usage: fw-schema [--region R] [--detailed] TEMPLATE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> region;
  bool detailed = false;
  std::optional<std::string> path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--region") {
      if (++i >= argc) return usage();
      region = argv[i];
    } else if (arg == "--detailed") {
      detailed = true;
    } else if (!arg.empty() && arg.front() == '-') {
      return usage();
    } else if (path) {
      return usage();
    } else {
      path = std::string(arg);
    }
  }
  if (!path) return usage();

  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fw-schema: cannot read %s\n", path->c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto model = formwork::template_model::model::SemanticModel::parse(text.str());
  if (!model) {
    std::fprintf(stderr, "fw-schema: %s\n", model.error().display().c_str());
    return 1;
  }
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  auto outcome = validator.validate(**model, region ? std::optional<std::string_view>(*region) : std::nullopt);
  if (detailed) validator.enrich_context(outcome.diagnostics, **model);
  for (const auto& d : outcome.diagnostics)
    fmt::print("{}\n", finding_json(d, detailed).dump(-1, ' ', false, Json::error_handler_t::replace));
  return 0;
}
