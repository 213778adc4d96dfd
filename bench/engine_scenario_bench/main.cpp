// The rule engines on conditional templates: for each shape (Route 53 record sets with
// conditional records, Fargate task definitions with conditional environment entries, sized
// literally or by parameters through mappings, and many plain EC2 instances) the time one rule
// evaluation takes with the CEL engine and with the Rego engine (each built once, the model
// built before timing), and the findings each reports. `--full` times the whole validation
// instead (parse and schema walk included). `--quick` takes one run of each instead of the
// best of three; `--engine cel|rego` runs one engine, `--shape TEXT` the shapes whose name holds
// the text, and `--max N` leaves out sizes above N.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/conditional_shapes.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace ve = formwork::validation_engine::engine;
namespace tmm = formwork::template_model::model;

namespace {

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> build;
  std::vector<std::size_t> sizes;
};

template <class Findings>
std::string summary(const Findings& findings) {
  std::map<std::string, std::size_t> counts;
  for (const auto& d : findings) ++counts[d.rule_id];
  std::string out;
  for (const auto& [id, n] : counts) out += id + "x" + std::to_string(n) + " ";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  bool quick = false;
  std::string_view only;
  std::string_view shape_filter;
  std::size_t max = static_cast<std::size_t>(-1);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    full = full || arg == "--full";
    quick = quick || arg == "--quick";
    if (arg == "--engine" && i + 1 < argc) only = argv[++i];
    if (arg == "--shape" && i + 1 < argc) shape_filter = argv[++i];
    if (arg == "--max" && i + 1 < argc) max = std::stoul(argv[++i]);
  }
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
      {"route53 record set", [](std::size_t n) { return fw_shapes::route53_record_sets(n); }, {9, 18}},
      {"three route53 record sets", [](std::size_t n) { return fw_shapes::route53_record_sets(n, 3); }, {9, 18}},
      {"fargate task definition", fw_shapes::fargate_task, {9, 18}},
      {"fargate task sized by parameters", fw_shapes::fargate_service, {7, 14}},
      {"ec2 instances", fw_shapes::ec2_instances, {1000, 4000}},
  };
  std::printf("%s\n", full ? "whole validation" : "rule evaluation (model built before timing)");
  std::printf("%-34s %6s %8s %6s %10s  %s\n", "shape", "N", "bytes", "engine", "ms", "findings");
  for (const Shape& shape : shapes) {
    if (std::string_view(shape.name).find(shape_filter) == std::string_view::npos) continue;
    for (std::size_t n : shape.sizes) {
      if (n > max) continue;
      const std::string text = shape.build(n);
      for (const auto& [engine_name, engine] : engines) {
        if (!only.empty() && only != engine_name) continue;
        std::string found = "(failed)";
        double us = 1e300;
        for (int run = 0; run < (quick ? 1 : 3); ++run) {
          // A fresh model each run, so no run finds another's answers in the model's memo caches.
          const auto parsed = tmm::SemanticModel::parse(text, {});
          if (!parsed) break;
          const ve::ModelHandle model = *parsed;
          const auto start = std::chrono::steady_clock::now();
          if (full) {
            auto r = ve::validate_bytes_with_path(*engine, validator, text, ve::ValidateConfig{}, "shape.yaml");
            found = r.ok() ? summary(r->diagnostics) : "(failed: " + r.error().text() + ")";
          } else {
            auto r = engine->evaluate_rules(model, ve::ValidateConfig{});
            found = r.ok() ? summary(*r) : "(failed: " + r.error().text() + ")";
          }
          const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
          us = std::min(us, took.count());
        }
        std::printf("%-34s %6zu %8zu %6s %10.1f  %s\n", shape.name, n, text.size(), engine_name, us / 1000.0,
                    found.c_str());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
