// For every template of the shared corpus: the time to parse it into the IR, the time the bare
// reader needs for the same bytes (libyaml's event parser, or the JSON tokenizer without building
// a value), and their ratio. Prints one line per template and the median ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "formwork/template_model/parser/yaml_events.hpp"

namespace fs = std::filesystem;
using namespace formwork::template_model::parser;

namespace {

class NullReceiver : public YamlEventReceiver {
 public:
  void on_event(const YamlEvent&) override { ++events; }
  std::size_t events = 0;
};

// Best of `runs` timings of `fn`, in microseconds.
template <class Fn>
double best_of(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return best;
}

bool is_json(const std::string& text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(dir)) {
    std::printf("parse_bench: corpus folder %s not found; skipped\n", dir.c_str());
    return 0;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<double> ratios;
  std::printf("%-70s %8s %10s %10s %6s\n", "template", "bytes", "parse_us", "reader_us", "ratio");
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const bool json = is_json(text);
    bool ok = true;
    double parse_us = best_of(7, [&] { ok = parse(text).ok(); });
    double reader_us = best_of(7, [&] {
      if (json) {
        (void)check_json_syntax(text);
      } else {
        NullReceiver r;
        (void)run_yaml_events(text, r);
      }
    });
    double ratio = reader_us > 0 ? parse_us / reader_us : 0;
    ratios.push_back(ratio);
    std::printf("%-70s %8zu %10.1f %10.1f %6.2f%s\n", fs::relative(path, dir).c_str(), text.size(),
                parse_us, reader_us, ratio, ok ? "" : " (parse error)");
  }
  if (ratios.empty()) {
    std::printf("parse_bench: no templates found\n");
    return 0;
  }
  std::sort(ratios.begin(), ratios.end());
  double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                    : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
  std::printf("templates: %zu  median parse/reader ratio: %.2f (target <= 4)\n", ratios.size(), median);
  return 0;
}
