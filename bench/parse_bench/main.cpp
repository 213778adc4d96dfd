// For every template of the shared corpus: the time to parse it into the IR, the time the bare
// reader needs for the same bytes, and their ratio. Prints one line per template and the
// median ratio.
#include <cstdio>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/template_model/parser/parse.hpp"

using namespace formwork::template_model::parser;

int main(int argc, char** argv) {
  const auto dir = fw_bench::corpus_dir(argc, argv);
  if (!fw_bench::fs::is_directory(dir)) {
    std::printf("parse_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  std::vector<double> ratios;
  std::printf("%-70s %8s %10s %10s %6s\n", "template", "bytes", "parse_us", "reader_us", "ratio");
  for (const auto& path : fw_bench::corpus_templates(dir)) {
    const std::string text = fw_bench::read_file(path);
    bool ok = true;
    const double parse_us = fw_bench::best_of(7, [&] { ok = parse(text).ok(); });
    const double reader_us = fw_bench::best_of(7, [&] { fw_bench::raw_read(text); });
    const double ratio = reader_us > 0 ? parse_us / reader_us : 0;
    ratios.push_back(ratio);
    std::printf("%-70s %8zu %10.1f %10.1f %6.2f%s\n", fw_bench::fs::relative(path, dir).c_str(), text.size(),
                parse_us, reader_us, ratio, ok ? "" : " (parse error)");
  }
  if (ratios.empty()) {
    std::printf("parse_bench: no templates found\n");
    return 0;
  }
  std::printf("templates: %zu  median parse/reader ratio: %.2f (target <= 4)\n", ratios.size(),
              fw_bench::median(ratios));
  return 0;
}
