// Every pattern of the built-in compiled schemas ("pattern" values and the names of
// "pattern_properties") compiles to a program within the compile budget, so no value
// is left untested because the schema's own pattern cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/pattern.hpp"

namespace {

namespace pat = formwork::template_model::pattern;
using formwork::Json;

// The committed compiled-schema document, read from the source tree.
std::set<std::string> schema_patterns() {
  std::ifstream f(std::filesystem::path(FW_DATA_DIR) / "compiled_schemas.json", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const Json doc = Json::parse(ss.str());
  std::set<std::string> out;
  std::vector<const Json*> work{&doc};
  while (!work.empty()) {
    const Json* v = work.back();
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

TEST(SchemaPatternsCompile, EveryBuiltInSchemaPatternCompiles) {
  const auto patterns = schema_patterns();
  ASSERT_GT(patterns.size(), 1000u);
  for (const auto& p : patterns) {
    const auto compiled = pat::compile(p);
    ASSERT_NE(compiled, nullptr) << p;
    EXPECT_NE(compiled->engine(), pat::Engine::OverBudget) << p;
  }
}

}  // namespace
