// The one equality and hash behind every repeated-item question: member order does not count,
// numbers compare by value, and containers of one shape and size are spread by their content.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/common/json_canonical.hpp"

namespace {

using formwork::Json;

TEST(JsonCanonical, EqualValuesHashAlikeAndDifferentOnesDiffer) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true},
      {R"([{"a": [1, {"x": true, "y": null}]}])", R"([{"a": [1.0, {"y": null, "x": true}]}])", true},
      {"1", "1.0", true},
      {"-0.0", "0", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"-1", "18446744073709551615", false},
      {R"({"a": 1, "b": 2})", R"({"a": 2, "b": 1})", false},
      {R"({"a": 1})", R"({"a": 1, "b": 1})", false},
      {"[1, 2]", "[2, 1]", false},
      {R"("1")", "1", false},
      {"true", "1", false},
      {"[]", "{}", false},
  };
  for (const Case& c : cases) {
    const Json a = Json::parse(c.a);
    const Json b = Json::parse(c.b);
    EXPECT_EQ(formwork::json_equal(a, b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(formwork::json_equal(b, a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      EXPECT_EQ(formwork::json_hash(a), formwork::json_hash(b)) << c.a << " vs " << c.b;
    }
  }
}

TEST(JsonCanonical, TheFirstRepeatedItemIsFoundWhateverItsMemberOrder) {
  struct Case {
    const char* array;
    std::optional<std::size_t> repeated;
  };
  const Case cases[] = {
      {R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])", 1},
      {R"([1, "1", true, [1], {"1": 1}])", std::nullopt},
      {"[null, null, 3]", std::nullopt},
      {"[[1, 2], [2, 1], 3, 3.0]", 3},
      {R"({"a": 1})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formwork::first_repeated_item(Json::parse(c.array)), c.repeated) << c.array;
}

// Objects of one size and one key set differ only in a value: their hashes must spread them,
// or the check compares every pair.
TEST(JsonCanonical, SameShapeContainersSpreadOverHashes) {
  std::set<std::size_t> hashes;
  for (int i = 0; i < 1000; ++i) {
    hashes.insert(formwork::json_hash(Json{{"Key", "k"}, {"Values", Json::array({std::to_string(i)})}}));
    hashes.insert(formwork::json_hash(Json::array({i, i})));
  }
  EXPECT_EQ(hashes.size(), 2000u);
}

}  // namespace
