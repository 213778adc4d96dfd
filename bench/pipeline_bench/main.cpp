// For every template of the shared corpus: the time of a full validation through the pipeline
// (parse, schema validation, rule evaluation, finishing), the time the bare reader needs for
// the same bytes, and their ratio. Prints one line per template, the median ratio, the
// slowest validation and the templates validated per second on one core.
// Rules are evaluated by the CEL engine, or with `--engine rego` by the Rego engine, built once
// before the first template.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace ve = formwork::validation_engine::engine;
namespace dg = formwork::diagnostics;

int main(int argc, char** argv) {
  std::string_view engine_name = "cel";
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--engine" && i + 1 < argc) {
      engine_name = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  const auto dir = fw_bench::corpus_dir(static_cast<int>(args.size()), args.data());
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("pipeline_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  std::unique_ptr<ve::ValidationEngine> owned;
  if (engine_name == "rego") {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator({}, validator);
    if (!built.ok()) {
      std::printf("pipeline_bench: the Rego engine could not be built: %s\n", built.error().c_str());
      return 1;
    }
    owned = std::move(built).value();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator({}, validator);
    if (!built.ok()) {
      std::printf("pipeline_bench: the CEL engine could not be built: %s\n", built.error().c_str());
      return 1;
    }
    owned = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
  }
  const ve::ValidationEngine& engine = *owned;
  std::printf("engine: %s\n", std::string(engine.engine_name()).c_str());
  std::vector<double> ratios;
  std::vector<double> full_times;
  double total_us = 0;
  double slowest_us = 0;
  std::string slowest;
  std::printf("%-70s %8s %10s %10s %7s %s\n", "template", "bytes", "full_us", "reader_us", "ratio", "findings");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    const std::string name = fw_bench::fs::relative(path, dir).string();
    std::size_t findings = 0;
    bool ok = true;
    const double full_us = fw_bench::best_of(5, [&] {
      ve::ValidateConfig config;
      config.detail_level = dg::DetailLevel::Detailed;
      auto r = ve::validate_bytes_with_path(engine, validator, text, std::move(config), name);
      ok = r.ok() && r->status != dg::ReportStatus::Error;
      findings = r.ok() ? r->diagnostics.size() : 0;
    });
    const double reader_us = fw_bench::best_of(5, [&] { fw_bench::raw_read(text); });
    const double ratio = reader_us > 0 ? full_us / reader_us : 0;
    ratios.push_back(ratio);
    full_times.push_back(full_us);
    total_us += full_us;
    if (full_us > slowest_us) {
      slowest_us = full_us;
      slowest = name;
    }
    std::printf("%-70s %8zu %10.1f %10.1f %7.2f %zu%s\n", name.c_str(), text.size(), full_us, reader_us, ratio,
                findings, ok ? "" : " (refused)");
  }
  if (ratios.empty()) {
    std::printf("pipeline_bench: no templates found\n");
    return 0;
  }
  std::printf("templates: %zu  median validation/reader ratio: %.2f (target <= 30)\n", ratios.size(),
              fw_bench::median(ratios));
  std::printf("median validation time per template: %.1f us\n", fw_bench::median(full_times));
  std::printf("slowest validation: %s %.2f ms (target: none over 50 ms)\n", slowest.c_str(), slowest_us / 1000.0);
  std::printf("templates per second on one core: %.0f\n", total_us > 0 ? ratios.size() * 1e6 / total_us : 0.0);
  return 0;
}
