// For each generated shape (tests' scenario_shapes.hpp) and N = 5, 10, 20, 40, 80 independent
// conditions: the time of the model build, of the schema walk and of each scenario analysis
// the shape reaches (DynamoDB keys for tables, IAM scenarios for policies), and the peak
// memory of the whole run. Each (shape, N) runs in a child process whose peak resident size is
// reset at its start (Linux clear_refs); the figure printed is that peak less the resident size
// at the start (the decoded schemas). Then the whole validation (parse, schema walk,
// rules, context of the findings) of the shapes in bench/common/conditional_shapes.hpp whose
// conditional items sit inside an item of a list, of a list finding on a conditional list, of a
// container a condition chooses, of objects with conditional members, of texts made of
// conditional pieces and of one parameter used in many places, with each rule engine, at
// Standard and at Detailed, at N = 5, 10, 18, 20, 40, 80. Usage: scenario_bench [MAX_N [--whole-only]]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "common/conditional_shapes.hpp"
#include "scenario_shapes.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace {

using formwork::schema_validator::SchemaValidator;
namespace tm = formwork::template_model;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB; 0 when it cannot be read.
long status_kib(std::string_view key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long value = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::string_view(line).starts_with(key)) value = std::strtol(line + key.size(), nullptr, 10);
  std::fclose(f);
  return value;
}

// Resets the peak resident size of this process to the current one.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The child's work: prints one line, exits.
void measure(const SchemaValidator& validator, const fw_test_shapes::ScenarioShape& shape, std::size_t n) {
  reset_peak();
  const long base_kib = status_kib("VmRSS:");
  const std::string text = shape.build(n);
  auto start = Clock::now();
  auto parsed = tm::model::SemanticModel::parse(text);
  const double build_ms = ms_since(start);
  if (!parsed) {
    std::printf("%-50s %4zu  refused by the reader\n", std::string(shape.name).c_str(), n);
    return;
  }
  const auto& model = **parsed;
  start = Clock::now();
  const std::size_t findings = validator.validate(model, std::nullopt).diagnostics.size();
  const double walk_ms = ms_since(start);
  std::string analyses;
  if (model.resources.find("Table") != nullptr) {
    start = Clock::now();
    const auto analysis = tm::dynamodb::analyze_dynamodb_table_scenarios(model, "Table");
    analyses += fmt::format(" dynamodb_keys={:.2f}ms({} mismatch)", ms_since(start), analysis.attribute_mismatches.size());
  }
  if (model.resources.find("Policy") != nullptr) {
    start = Clock::now();
    const auto problems = tm::iam_policy::validate_identity_policy_scenarios(model, "Policy", "Properties.PolicyDocument");
    analyses += fmt::format(" iam_scenarios={:.2f}ms({} problems)", ms_since(start), problems.size());
  }
  const auto counters = model.condition_model().sat_counters();
  std::printf("%-50s %4zu %9.2f %9.2f %9.2f %8zu %9llu %9llu%s", std::string(shape.name).c_str(), n, build_ms,
              walk_ms, build_ms + walk_ms, findings, static_cast<unsigned long long>(counters.searches),
              static_cast<unsigned long long>(counters.steps), analyses.c_str());
  std::printf("  peak=%.1fMiB\n", static_cast<double>(status_kib("VmHWM:") - base_kib) / 1024.0);
  std::fflush(stdout);
}

struct WholeShape {
  const char* name;
  std::string (*build)(std::size_t);
};

// CPU time of this thread: a loaded machine inflates it far less than wall-clock time.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The child's work for one whole validation: prints one line, exits.
void measure_whole(const formwork::validation_engine::engine::ValidationEngine& engine, const char* engine_name,
                   const SchemaValidator& validator, const WholeShape& shape, std::size_t n, bool detailed) {
  namespace ve = formwork::validation_engine::engine;
  reset_peak();
  const long base_kib = status_kib("VmRSS:");
  const std::string text = shape.build(n);
  ve::ValidateConfig config;
  config.detail_level =
      detailed ? formwork::diagnostics::DetailLevel::Detailed : formwork::diagnostics::DetailLevel::Standard;
  const auto start = Clock::now();
  const double cpu_start = cpu_ms();
  auto report = ve::validate_bytes_with_path(engine, validator, text, std::move(config), "shape.yaml");
  const double total_ms = ms_since(start);
  const double total_cpu_ms = cpu_ms() - cpu_start;
  std::map<std::string, std::size_t> counts;
  if (report.ok())
    for (const auto& d : report->diagnostics) ++counts[d.rule_id];
  std::string found;
  for (const auto& [id, k] : counts) found += fmt::format("{}x{} ", id, k);
  if (!report.ok()) found = "(failed: " + report.error().text() + ")";
  std::printf("%-50s %4zu %6s %8s %9.2f %9.2f  peak=%.1fMiB  %s\n", shape.name, n, engine_name,
              detailed ? "detailed" : "standard", total_ms, total_cpu_ms,
              static_cast<double>(status_kib("VmHWM:") - base_kib) / 1024.0, found.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t max_n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 80;
  const bool whole_only = argc > 2 && std::string_view(argv[2]) == "--whole-only";
  const SchemaValidator validator = SchemaValidator::new_default();
  std::printf("%-50s %4s %9s %9s %9s %8s %9s %9s analyses, peak of the whole run\n", "shape", "N", "model_ms", "walk_ms",
              "total_ms", "findings", "sat_asked", "sat_steps");
  for (const auto& shape : fw_test_shapes::scenario_shapes()) {
    for (const std::size_t n : {5, 10, 20, 40, 80}) {
      if (n > max_n || whole_only) continue;
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        measure(validator, shape, n);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }

  auto cel = formwork::cel_engine::CelEngine::new_with_schema_validator({}, validator);
  auto rego = formwork::rego_engine::RegoEngine::new_with_schema_validator({}, validator);
  if (!cel.ok() || !rego.ok()) {
    std::printf("scenario_bench: an engine could not be built\n");
    return 1;
  }
  const std::vector<std::pair<const char*, const formwork::validation_engine::engine::ValidationEngine*>> engines = {
      {"cel", &*cel}, {"rego", rego->get()}};
  const WholeShape whole[] = {
      {"fargate task, conditional environment entries", fw_shapes::fargate_task},
      {"lifecycle rule, conditional transitions", fw_shapes::lifecycle_transitions},
      {"repeated tags beside conditional tags", fw_shapes::repeated_tags},
      {"container chosen by a condition", fw_shapes::conditional_container},
      {"objects with conditional members", fw_shapes::conditional_members},
      {"texts made of conditional pieces", fw_shapes::conditional_text_pieces},
      {"one parameter in many actions", fw_shapes::shared_parameter_references},
  };
  // What the engines build on first use (per resource type and rule) is built here, once for
  // each shape, before the measured children: the rows show the cost of the shape, not of a first use.
  for (const WholeShape& shape : whole)
    for (const auto& [engine_name, engine] : engines)
      (void)formwork::validation_engine::engine::validate_bytes_with_path(
          *engine, validator, shape.build(1), formwork::validation_engine::engine::ValidateConfig{}, "warm-up.yaml");
  std::printf("\nwhole validation\n%-50s %4s %6s %8s %9s %9s\n", "shape", "N", "engine", "detail", "total_ms",
              "cpu_ms");
  for (const WholeShape& shape : whole) {
    for (const std::size_t n : {5, 10, 18, 20, 40, 80}) {
      if (n > max_n) continue;
      for (const auto& [engine_name, engine] : engines) {
        for (const bool detailed : {false, true}) {
          std::fflush(stdout);
          const pid_t child = fork();
          if (child == 0) {
            measure_whole(*engine, engine_name, validator, shape, n, detailed);
            std::_Exit(0);
          }
          int status = 0;
          waitpid(child, &status, 0);
        }
      }
    }
  }
  return 0;
}
