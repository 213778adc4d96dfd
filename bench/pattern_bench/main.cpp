// Compile time of patterns. Each pattern text is compiled once per process (the cache
// keeps it), so every case uses texts not seen before: the built-in schema patterns,
// grouped by the engine that takes them, two AllowedPatterns of templates with large linear
// programs, and ten AllowedPatterns of a wide class repeated a thousand times, with the
// default-value check a parameter runs.
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/patterns/ecma_pattern.hpp"

namespace pat = formwork::patterns::ecma;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::set<std::string> schema_patterns() {
  const auto doc = formwork::Json::parse(formwork::data_source::embedded::COMPILED_SCHEMAS_BYTES.bytes());
  std::set<std::string> out;
  std::vector<const formwork::Json*> work{&doc};
  while (!work.empty()) {
    const auto* v = work.back();
    work.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (it.key() == "pattern" && it.value().is_string()) out.insert(it.value().get<std::string>());
        if (it.key() == "pattern_properties" && it.value().is_object()) {
          for (auto p = it.value().begin(); p != it.value().end(); ++p) out.insert(p.key());
        }
        work.push_back(&it.value());
      }
    } else if (v->is_array()) {
      for (const auto& e : *v) work.push_back(&e);
    }
  }
  return out;
}

const char* engine_name(const pat::CompiledPatternPtr& p) {
  if (!p) return "none";
  switch (p->engine()) {
    case pat::Engine::Linear: return "linear";
    case pat::Engine::Backtracking: return "backtracking";
    case pat::Engine::OverBudget: return "over budget";
  }
  return "?";
}

}  // namespace

int main() {
  std::map<std::string, std::pair<std::size_t, double>> by_engine;
  double slowest = 0;
  std::string slowest_text;
  for (const auto& text : schema_patterns()) {
    const auto start = Clock::now();
    const auto p = pat::compile(text);
    const double ms = ms_since(start);
    auto& [count, total] = by_engine[engine_name(p)];
    ++count;
    total += ms;
    if (ms > slowest) {
      slowest = ms;
      slowest_text = text;
    }
  }
  for (const auto& [engine, figures] : by_engine) {
    std::printf("schema patterns, %-12s %5zu  compile total %9.1f ms\n", engine.c_str(), figures.first,
                figures.second);
  }
  std::printf("slowest schema pattern: %.1f ms  %s\n", slowest, slowest_text.c_str());

  // AllowedPatterns of templates whose whole linear-time program is large: the check of an
  // ASCII default, then the first subject beyond ASCII, which builds the whole program.
  for (const char* p : {"^[\\w-]{1,64}$", "^[\\w+=,.@-]{1,64}$"}) {
    const auto ascii_start = Clock::now();
    pat::default_matches_pattern(p, "deploy-user", false);
    const double ascii_ms = ms_since(ascii_start);
    const auto wide_start = Clock::now();
    pat::default_matches_pattern(p, "d\xc3\xa9ploy-user", false);
    std::printf("AllowedPattern %-22s ASCII default %7.1f ms, then a default beyond ASCII %7.1f ms\n", p, ascii_ms,
                ms_since(wide_start));
  }

  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) {
    const std::string p = "[\\w]{1," + std::to_string(1000 - i) + "}";
    pat::default_matches_pattern(p, "abc", false);
  }
  std::printf("ten AllowedPatterns [\\w]{1,1000}: %.1f ms\n", ms_since(start));
  const auto work = pat::detail::compile_work();
  std::printf("linear instructions estimated and built: %zu; backtracking compiles: %zu; whole programs built late: "
              "%zu\n",
              work.linear_instructions, work.backtracking_compiles, work.late_whole_programs);
  return 0;
}
