// For every template of the shared corpus: the time schema validation takes over its built
// model (the model build itself is not timed), the time the bare reader needs for the same
// bytes, and their ratio. Prints one line per template, the median ratio and the slowest one.
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

using formwork::schema_validator::SchemaValidator;
using formwork::template_model::model::SemanticModel;

int main(int argc, char** argv) {
  const auto dir = fw_bench::corpus_dir(argc, argv);
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("schema_validation_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  const SchemaValidator validator = SchemaValidator::new_default();
  std::vector<double> ratios;
  double slowest_us = 0;
  std::string slowest;
  std::printf("%-70s %8s %10s %10s %7s %8s\n", "template", "bytes", "schema_us", "reader_us", "ratio", "findings");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    const std::string name = fw_bench::fs::relative(path, dir).string();
    auto model = SemanticModel::parse(text);
    if (!model) {
      std::printf("%-70s %8zu (refused by the reader)\n", name.c_str(), text.size());
      continue;
    }
    std::size_t findings = 0;
    const double schema_us = fw_bench::best_of(5, [&] {
      findings = validator.validate(**model, std::string_view("us-east-1")).diagnostics.size();
    });
    const double reader_us = fw_bench::best_of(5, [&] { fw_bench::raw_read(text); });
    const double ratio = reader_us > 0 ? schema_us / reader_us : 0;
    ratios.push_back(ratio);
    if (schema_us > slowest_us) {
      slowest_us = schema_us;
      slowest = name;
    }
    std::printf("%-70s %8zu %10.1f %10.1f %7.2f %8zu\n", name.c_str(), text.size(), schema_us, reader_us, ratio,
                findings);
  }
  if (ratios.empty()) {
    std::printf("schema_validation_bench: no templates found\n");
    return 0;
  }
  std::printf("templates: %zu  median schema/reader ratio: %.2f (target <= 25)\n", ratios.size(),
              fw_bench::median(ratios));
  std::printf("slowest schema validation: %s %.2f ms (target: none over 50 ms)\n", slowest.c_str(),
              slowest_us / 1000.0);
  return 0;
}
