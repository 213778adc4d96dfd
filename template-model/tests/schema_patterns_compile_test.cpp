// Every pattern of the built-in compiled schemas ("pattern" values and the names of
// "pattern_properties") compiles to a program within the compile budget, so no value
// is left untested because the schema's own pattern cannot be read.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/template_model/analyses/pattern.hpp"

namespace {

namespace pat = formwork::template_model::pattern;
using formwork::Json;

std::set<std::string> schema_patterns() {
  const Json doc = Json::parse(formwork::data_source::embedded::COMPILED_SCHEMAS_BYTES.bytes());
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
