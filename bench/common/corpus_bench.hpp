#pragma once
// What the corpus benchmarks share: the list of corpus templates, reading one, the best of
// several timings, and the time the bare reader (libyaml's event parser, or the JSON
// tokenizer without building a value) needs for the same bytes.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/yaml_events.hpp"

namespace fw_bench {

namespace fs = std::filesystem;

// The corpus folder: the first argument, else the shared corpus.
inline fs::path corpus_dir(int argc, char** argv) {
  return argc > 1 ? fs::path(argv[1]) : fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
}

// Every template file under `dir`, sorted by path.
inline std::vector<fs::path> corpus_templates(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Best of `runs` timings of `fn`, in microseconds.
template <class Fn>
double best_of(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return best;
}

inline bool is_json(const std::string& text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

// One pass of the bare reader over the text.
inline void raw_read(const std::string& text) {
  using namespace formwork::template_model::parser;
  struct NullReceiver : YamlEventReceiver {
    void on_event(const YamlEvent&) override { ++events; }
    std::size_t events = 0;
  };
  if (is_json(text)) {
    (void)check_json_syntax(text);
  } else {
    NullReceiver r;
    (void)run_yaml_events(text, r);
  }
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace fw_bench
