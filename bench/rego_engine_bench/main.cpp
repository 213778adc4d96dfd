// The Rego engine's costs: building a first engine (the data document decoded and parsed),
// a second one (the parsed document shared), and one rule evaluation per corpus template
// (clone, input document, one caller package). Prints one line per template and the median.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace re = formwork::rego_engine;
namespace ve = formwork::validation_engine::engine;

namespace {

// The rule yields one violation for each resource whose type is absent from
// `data.known_resource_types`. In Rego `not` also holds when its operand is undefined, so a
// resource without `resourceType` is reported too.
constexpr const char* CALLER_MODULE =
    "package org.types\nimport rego.v1\n"
    "violation contains {\"rule_id\": \"ORG_TYPE\", \"message\": id, \"severity\": \"warn\"} if {\n"
    "  some id, r in input.resources\n  not r.resourceType in data.known_resource_types\n}\n";

formwork::validation_engine::EngineConfig config() {
  formwork::validation_engine::EngineConfig c;
  c.custom_rules.push_back({"org/types.rego", CALLER_MODULE});
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  // The order of the two constructions is part of the measurement: whichever engine is built first
  // pays for work the other can reuse, so swapping them would mislabel the figures.
  auto first = re::RegoEngine::new_with_schema_validator(config(), validator);
  auto second = re::RegoEngine::new_external_only_with_schema_validator(config(), validator);
  // One branch covers both failures; when both engines failed, only the first engine's error is
  // printed.
  if (!first || !second) {
    std::printf("rego_engine_bench: construction failed: %s\n", (!first ? first.error() : second.error()).c_str());
    return 1;
  }
  std::printf("construction: first engine %.1f ms, second engine %.1f ms\n", (*first)->init_metric().duration_ms,
              (*second)->init_metric().duration_ms);

  const auto dir = fw_bench::corpus_dir(argc, argv);
  // The construction figures are already printed by now, so a missing corpus still ends with exit
  // code 0.
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("rego_engine_bench: corpus folder %s not found; evaluation skipped\n", dir.c_str());
    return 0;
  }
  std::vector<double> times;
  std::printf("%-70s %10s %s\n", "template", "eval_us", "findings");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    auto model = formwork::template_model::model::SemanticModel::parse(text, {});
    // A template that does not parse gets no row and does not count towards the median.
    if (!model) continue;
    const ve::ModelHandle handle = *model;
    std::size_t findings = 0;
    // `findings` is overwritten by each run, so it shows the last one. A failed evaluation shows 0
    // findings, yet its time still enters the median.
    const double us = fw_bench::best_of(3, [&] {
      auto r = (*first)->evaluate_rules(handle, {});
      findings = r ? r->size() : 0;
    });
    times.push_back(us);
    std::printf("%-70s %10.1f %zu\n", fw_bench::fs::relative(path, dir).string().c_str(), us, findings);
  }
  std::printf("templates: %zu, median evaluation %.1f us\n", times.size(), fw_bench::median(times));
  return 0;
}
