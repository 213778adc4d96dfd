// The time to read the committed compiled-schema document (or the file given as the first
// argument) into the typed records, best of five, next to the time of the strict JSON check
// alone over the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "formwork/data_source/schema/json_reader.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace sj = formwork::data_source::schema_json;

namespace {

template <class Fn>
double best_ms(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : FW_DATA_DIR "/compiled_schemas.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("schema_bench: %s not found; skipped\n", path.c_str());
    return 0;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::size_t types = 0;
  bool ok = true;
  const double read_ms = best_ms(5, [&] {
    auto r = sj::read_compiled_schemas(text);
    ok = r.ok();
    types = ok ? r.value().size() : 0;
  });
  const double check_ms = best_ms(5, [&] { (void)sj::check_json(text, sj::DOCUMENT_DEPTH_LIMIT); });
  std::printf("%s: %zu bytes, %zu types%s\nread into records: %.1f ms (best of 5); strict JSON check alone: %.1f ms\n",
              path.c_str(), text.size(), types, ok ? "" : " (read failed)", read_ms, check_ms);
  return ok ? 0 : 1;
}
