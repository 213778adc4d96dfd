// For every template of the shared corpus: the time to build its semantic model, the time the
// bare reader needs for the same bytes, and their ratio. Prints one line per template, the
// median ratio and the slowest build.
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

using formwork::template_model::model::SemanticModel;

int main(int argc, char** argv) {
  const auto dir = fw_bench::corpus_dir(argc, argv);
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("model_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  std::vector<double> ratios;
  double slowest_us = 0;
  std::string slowest;
  std::printf("%-70s %8s %10s %10s %7s\n", "template", "bytes", "model_us", "reader_us", "ratio");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    bool ok = true;
    const double model_us = fw_bench::best_of(5, [&] { ok = SemanticModel::parse(text).ok(); });
    const double reader_us = fw_bench::best_of(5, [&] { fw_bench::raw_read(text); });
    const double ratio = reader_us > 0 ? model_us / reader_us : 0;
    ratios.push_back(ratio);
    const std::string name = fw_bench::fs::relative(path, dir).string();
    if (model_us > slowest_us) {
      slowest_us = model_us;
      slowest = name;
    }
    std::printf("%-70s %8zu %10.1f %10.1f %7.2f%s\n", name.c_str(), text.size(), model_us, reader_us, ratio,
                ok ? "" : " (refused)");
  }
  if (ratios.empty()) {
    std::printf("model_bench: no templates found\n");
    return 0;
  }
  std::printf("templates: %zu  median model/reader ratio: %.2f (target <= 15)\n", ratios.size(),
              fw_bench::median(ratios));
  std::printf("slowest model build: %s %.2f ms (target: none over 50 ms)\n", slowest.c_str(), slowest_us / 1000.0);
  return 0;
}
