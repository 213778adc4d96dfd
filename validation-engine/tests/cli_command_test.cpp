#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formwork/validation_engine/cli/command.hpp"

namespace formwork::validation_engine::cli {
namespace {

AwsCliValue command_bytes() { return AwsCliValue{AwsCliValue::Bytes{{0x01, 0x02}}}; }
AwsCliValue command_text(const char* s) { return AwsCliValue{std::string(s)}; }
AwsCliValue array(std::vector<AwsCliValue> items) { return AwsCliValue{AwsCliValue::Array(std::move(items))}; }
AwsCliValue object(AwsCliValue::Object entries) { return AwsCliValue{std::move(entries)}; }

AwsCliValue nested_arrays(std::size_t depth) {
  AwsCliValue value = command_text("leaf");
  for (std::size_t i = 0; i < depth; ++i) value = array({std::move(value)});
  return value;
}

struct JsonCase {
  const char* name;
  AwsCliValue value;
  std::optional<Json> expected;  // nullopt: no JSON form
};

TEST(AwsCliValueJson, ConvertsWhatJsonCanHoldAndNothingElse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<JsonCase> cases = {
      {"null", AwsCliValue{AwsCliValue::Null{}}, Json(nullptr)},
      {"negative integer", AwsCliValue{std::int64_t{-5}}, Json(std::int64_t{-5})},
      {"u64 max", AwsCliValue{std::numeric_limits<std::uint64_t>::max()},
       Json(std::numeric_limits<std::uint64_t>::max())},
      {"float one", AwsCliValue{1.0}, Json(1.0)},
      {"NaN", AwsCliValue{nan}, std::nullopt},
      {"infinity", AwsCliValue{-inf}, std::nullopt},
      {"bytes", command_bytes(), std::nullopt},
      {"unsupported", AwsCliValue{AwsCliValue::Unsupported{"datetime"}}, std::nullopt},
      {"empty array", array({}), Json::array()},
      {"empty object", object({}), Json::object()},
      {"bytes deep in an array", array({command_text("a"), array({array({command_bytes()})})}), std::nullopt},
      {"NaN deep in an object", object({{"a", object({{"b", AwsCliValue{nan}}})}}), std::nullopt},
      {"nested values", object({{"k", array({AwsCliValue{true}, command_text("v")})}}),
       Json::parse(R"({"k":[true,"v"]})")},
      {"hostile nesting", nested_arrays(AwsCliValue::MAX_JSON_DEPTH + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.value.json_value();
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(*got, *c.expected);
    // Same JSON kind, not only the same number: 1.0 stays a float, u64 max an integer.
    EXPECT_EQ(got->type(), c.expected->type());
  }
}

TEST(AwsCliValueJson, DeepestAcceptedNestingConverts) {
  EXPECT_TRUE(nested_arrays(AwsCliValue::MAX_JSON_DEPTH).json_value().has_value());
}

}  // namespace
}  // namespace formwork::validation_engine::cli
