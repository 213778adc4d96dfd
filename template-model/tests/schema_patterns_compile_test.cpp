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
#include "formwork/patterns/ecma_pattern.hpp"

namespace {

namespace pat = formwork::patterns::ecma;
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

TEST(SchemaPatternsCompile, PatternsBuiltAsciiFirstAnswerAsTheirWholeProgram) {
  // Schema patterns large enough to be built for ASCII subjects first give, on ASCII
  // values of the shapes templates write, the answers of the whole program.
  const std::vector<std::string> subjects = {
      "", "a", "abc-123", "My Name_1", "a b\tc\n", "!@#$%^&*()", "1.2.3.4", "10.0.0.0/16",
      "us-east-1", "sg-0123456789abcdef0", "2020-01-01T00:00:00Z", "foo@example.com", "/path/to/thing",
      "arn:aws:iam::123456789012:role/my-role", "arn:aws:s3:::bucket/key", "arn:aws:kms:us-east-1:123456789012:key/x",
      std::string(64, 'a'), std::string(65, 'a'), std::string(128, 'Z'), std::string(256, '1'), "x y",
  };
  std::size_t narrowed = 0;
  for (const auto& p : schema_patterns()) {
    const auto compiled = pat::compile(p);
    ASSERT_NE(compiled, nullptr) << p;
    if (compiled->engine() != pat::Engine::Linear) continue;
    const std::string& text = compiled->engine_text();
    if (pat::detail::estimate_linear_program(text) < pat::LINEAR_ASCII_FIRST_MIN) continue;
    if (pat::detail::ascii_restricted(text)) ++narrowed;
    const auto whole = pat::detail::compile_whole(p);
    ASSERT_NE(whole, nullptr) << p;
    for (const auto& s : subjects) ASSERT_EQ(compiled->is_match(s), whole->is_match(s)) << p << " on '" << s << "'";
  }
  EXPECT_GT(narrowed, 10u);
}

}  // namespace
