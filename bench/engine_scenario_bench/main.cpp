// The rule engines on conditional templates: for each shape (Route 53 record sets with
// conditional records, Fargate task definitions with conditional environment entries, sized
// literally or by parameters through mappings, and many plain EC2 instances) the time of a
// full validation with the CEL engine and with the Rego engine, built once each, and the
// findings each reports. `--quick` stops after the first size of each shape.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/conditional_shapes.hpp"
#include "common/corpus_bench.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace ve = formwork::validation_engine::engine;

namespace {

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> build;
  std::vector<std::size_t> sizes;
  const char* unit;
};

template <class Report>
std::string summary(const Report& report) {
  std::map<std::string, std::size_t> counts;
  for (const auto& d : report.diagnostics) ++counts[d.rule_id];
  std::string out;
  for (const auto& [id, n] : counts) out += id + "x" + std::to_string(n) + " ";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  auto cel = formwork::cel_engine::CelEngine::new_with_schema_validator({}, validator);
  auto rego = formwork::rego_engine::RegoEngine::new_with_schema_validator({}, validator);
  if (!cel.ok() || !rego.ok()) {
    std::printf("engine_scenario_bench: an engine could not be built\n");
    return 1;
  }
  const std::vector<std::pair<const char*, const ve::ValidationEngine*>> engines = {{"cel", &*cel},
                                                                                     {"rego", rego->get()}};
  const std::vector<Shape> shapes = {
      {"route53 record set", [](std::size_t n) { return fw_shapes::route53_record_sets(n); }, {9, 18}, "conditions"},
      {"three route53 record sets", [](std::size_t n) { return fw_shapes::route53_record_sets(n, 3); }, {9, 18},
       "conditions"},
      {"fargate task definition", fw_shapes::fargate_task, {9, 18}, "conditions"},
      {"fargate task sized by parameters", fw_shapes::fargate_service, {7, 14}, "conditions"},
      {"ec2 instances", fw_shapes::ec2_instances, {1000, 4000}, "instances"},
  };
  std::printf("%-34s %6s %8s %6s %10s  %s\n", "shape", "N", "bytes", "engine", "ms", "findings");
  for (const Shape& shape : shapes) {
    for (std::size_t n : shape.sizes) {
      const std::string text = shape.build(n);
      for (const auto& [engine_name, engine] : engines) {
        std::string found = "(failed)";
        const double us = fw_bench::best_of(quick ? 1 : 3, [&] {
          auto r = ve::validate_bytes_with_path(*engine, validator, text, ve::ValidateConfig{}, "shape.yaml");
          found = r.ok() ? summary(*r) : "(failed: " + r.error().text() + ")";
        });
        std::printf("%-34s %6zu %8zu %6s %10.1f  %s\n", shape.name, n, text.size(), engine_name, us / 1000.0,
                    found.c_str());
        std::fflush(stdout);
      }
      if (quick) break;
    }
  }
  return 0;
}
