// Both rule engines side by side over every template of the shared corpus: the time of a full
// validation through the pipeline (parse, schema validation, rule evaluation, finishing) with
// the CEL engine and with the Rego engine, the time the bare reader needs for the same bytes,
// and the ratios. Prints one line per template, then per engine the median validation/reader
// ratio, the slowest template, the median phase timings of the reports, the templates per
// second on one core and the time building the engine took (schema_init + engine_init), for
// the first engine of its kind in the process and for a second one, and
// Rego's time against CEL's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;

namespace {

// One engine with the schema validator built for it, and what it measured over the corpus.
struct EngineRun {
  std::string name;
  double slowest_goal_ms = 0;
  std::unique_ptr<formwork::schema_validator::SchemaValidator> validator;
  std::unique_ptr<ve::ValidationEngine> engine;
  std::vector<double> times_us;
  std::vector<double> ratios;
  std::vector<dg::PerformanceMetrics> phases;  // of the fastest run per template
  double slowest_us = 0;
  std::string slowest;

  double build_ms() const {
    return validator->load_metric().duration_ms + engine->init_metric().duration_ms;
  }
};

using formwork::schema_validator::SchemaValidator;

// A schema validator and an engine of the named kind built for it, as a caller building one
// engine object does; false with the message printed when the engine cannot be built.
bool build(EngineRun& run) {
  run.validator = std::make_unique<SchemaValidator>(SchemaValidator::new_default());
  if (run.name == "rego") {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator({}, *run.validator);
    if (!built.ok()) {
      std::printf("pipeline_bench: the Rego engine could not be built: %s\n", built.error().c_str());
      return false;
    }
    run.engine = std::move(built).value();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator({}, *run.validator);
    if (!built.ok()) {
      std::printf("pipeline_bench: the CEL engine could not be built: %s\n", built.error().c_str());
      return false;
    }
    run.engine = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
  }
  return true;
}

struct Timed {
  double us = 0;
  std::size_t findings = 0;
  bool refused = false;
  dg::PerformanceMetrics phases;
};

// The best of five validations of `text`, with the findings and phases of the fastest.
Timed time_validation(const EngineRun& run, const std::string& text, const std::string& name) {
  Timed best;
  best.us = 1e300;
  for (int i = 0; i < 5; ++i) {
    Timed t;
    t.us = fw_bench::best_of(1, [&] {
      ve::ValidateConfig config;
      config.detail_level = dg::DetailLevel::Detailed;
      auto r = ve::validate_bytes_with_path(*run.engine, *run.validator, text, std::move(config), name);
      t.refused = !r.ok() || r->status == dg::ReportStatus::Error;
      if (r.ok()) {
        t.findings = r->diagnostics.size();
        t.phases = r->performance;
      }
    });
    if (t.us < best.us) best = t;
  }
  return best;
}

template <class Field>
double median_of(const std::vector<dg::PerformanceMetrics>& phases, Field field) {
  std::vector<double> values;
  values.reserve(phases.size());
  for (const auto& p : phases) values.push_back(field(p));
  return fw_bench::median(std::move(values));
}

void print_summary(const EngineRun& run, const EngineRun& again, std::size_t templates) {
  double total_us = 0;
  for (double t : run.times_us) total_us += t;
  const auto& p = run.phases;
  const double model = median_of(p, [](const auto& m) { return m.model_build.duration_ms; });
  const double schema = median_of(p, [](const auto& m) { return m.schema_validate.duration_ms; });
  const double rules = median_of(p, [](const auto& m) { return m.rule_evaluation.duration_ms; });
  const double finalize = median_of(p, [](const auto& m) { return m.diagnostic_finalize.duration_ms; });
  const double total = median_of(p, [](const auto& m) { return m.validate_total.duration_ms; });
  const double outside = median_of(p, [](const auto& m) {
    return m.validate_total.duration_ms - m.model_build.duration_ms - m.schema_validate.duration_ms -
           m.rule_evaluation.duration_ms - m.diagnostic_finalize.duration_ms;
  });
  std::printf("%s engine:\n", run.name.c_str());
  std::printf("  median validation/reader ratio: %.2f (goal <= 20)\n", fw_bench::median(run.ratios));
  std::printf("  median validation time per template: %.1f us\n", fw_bench::median(run.times_us));
  std::printf("  slowest validation: %s %.2f ms (goal <= %.0f ms)\n", run.slowest.c_str(), run.slowest_us / 1000.0,
              run.slowest_goal_ms);
  std::printf("  median phases (ms): model_build %.3f, schema_validate %.3f, rule_evaluation %.3f, "
              "diagnostic_finalize %.3f, validate_total %.3f, in no phase %.3f\n",
              model, schema, rules, finalize, total, outside);
  std::printf("  templates per second on one core: %.0f\n", total_us > 0 ? templates * 1e6 / total_us : 0.0);
  std::printf("  engine build: schema_init %.1f ms + engine_init %.1f ms = %.1f ms (goal <= 100)\n",
              run.validator->load_metric().duration_ms, run.engine->init_metric().duration_ms, run.build_ms());
  std::printf("  a second engine in the same process: schema_init %.1f ms + engine_init %.1f ms = %.1f ms\n",
              again.validator->load_metric().duration_ms, again.engine->init_metric().duration_ms, again.build_ms());
}

using NamedInputs = std::vector<std::pair<std::string, std::string>>;

std::size_t validate_all(const EngineRun& run, const NamedInputs& inputs, int passes) {
  std::size_t findings = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& [body, name] : inputs) {
      ve::ValidateConfig config;
      config.detail_level = dg::DetailLevel::Detailed;
      auto r = ve::validate_bytes_with_path(*run.engine, *run.validator, body, std::move(config), name);
      if (r.ok()) findings += r->diagnostics.size();
    }
  }
  return findings;
}

// With FW_BENCH_PROFILE=<engine>:<passes> set: validates the corpus that many times with that
// engine alone and prints nothing per template, for a profiler to read the steady state (the
// profile of N passes less that of one pass leaves out the engine build and what a process
// decodes or compiles once).
bool profile_passes(const fw_bench::fs::path& dir) {
  const char* spec = std::getenv("FW_BENCH_PROFILE");
  if (spec == nullptr) return false;
  const std::string text = spec;
  const auto colon = text.find(':');
  EngineRun run{text.substr(0, colon)};
  const int passes = colon == std::string::npos ? 1 : std::atoi(text.c_str() + colon + 1);
  if (!build(run)) return true;
  NamedInputs inputs;
  for (const auto& path : fw_bench::corpus_templates(dir))
    inputs.emplace_back(fw_bench::read_file(path), fw_bench::fs::relative(path, dir).string());
  const std::size_t findings = validate_all(run, inputs, passes);
  std::printf("pipeline_bench: %s, %d passes over %zu templates, %zu findings; engine build %.1f ms, the first "
              "in the process\n",
              run.name.c_str(), passes, inputs.size(), findings, run.build_ms());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = fw_bench::corpus_dir(argc, argv);
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("pipeline_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  if (profile_passes(dir)) return 0;
  // The first engine of each kind pays for what a process decodes once; a second one shows
  // what every further engine object costs.
  EngineRun cel{"cel", 15};
  EngineRun rego{"rego", 30};
  EngineRun cel_again{"cel"};
  EngineRun rego_again{"rego"};
  for (EngineRun* run : {&cel, &rego, &cel_again, &rego_again})
    if (!build(*run)) return 1;

  std::vector<double> rego_to_cel;
  std::printf("%-60s %8s %9s %9s %9s %7s %7s %6s %s\n", "template", "bytes", "reader_us", "cel_us", "rego_us",
              "cel_x", "rego_x", "r/c", "findings cel/rego");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    const std::string name = fw_bench::fs::relative(path, dir).string();
    const double reader_us = fw_bench::best_of(5, [&] { fw_bench::raw_read(text); });
    Timed timed[2];
    EngineRun* runs[2] = {&cel, &rego};
    for (int e = 0; e < 2; ++e) {
      EngineRun& run = *runs[e];
      timed[e] = time_validation(run, text, name);
      run.times_us.push_back(timed[e].us);
      run.ratios.push_back(reader_us > 0 ? timed[e].us / reader_us : 0);
      run.phases.push_back(timed[e].phases);
      if (timed[e].us > run.slowest_us) {
        run.slowest_us = timed[e].us;
        run.slowest = name;
      }
    }
    const double rc = timed[0].us > 0 ? timed[1].us / timed[0].us : 0;
    rego_to_cel.push_back(rc);
    std::printf("%-60s %8zu %9.1f %9.1f %9.1f %7.2f %7.2f %6.2f %zu/%zu%s%s\n", name.c_str(), text.size(), reader_us,
                timed[0].us, timed[1].us, cel.ratios.back(), rego.ratios.back(), rc, timed[0].findings,
                timed[1].findings, timed[0].refused ? " (cel refused)" : "", timed[1].refused ? " (rego refused)" : "");
  }
  if (rego_to_cel.empty()) {
    std::printf("pipeline_bench: no templates found\n");
    return 0;
  }
  std::printf("templates: %zu\n", rego_to_cel.size());
  print_summary(cel, cel_again, rego_to_cel.size());
  print_summary(rego, rego_again, rego_to_cel.size());
  const double cel_median = fw_bench::median(cel.ratios);
  std::printf("rego/cel: median per-template time ratio %.2f, ratio of median validation/reader ratios %.2f "
              "(goal <= 2)\n",
              fw_bench::median(rego_to_cel), cel_median > 0 ? fw_bench::median(rego.ratios) / cel_median : 0.0);
  return 0;
}
