/*
 * Checks which request values a mapping's unrepresentable domain rejects, and the exact wording of
 * the reason. Each case starts as JSON text, passes through the catalog reader in domain(), and is
 * then asked for the rejection of one value. The answer has three forms: an error, a result
 * without a reason (the value is representable), or a result with a reason text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/validation_engine/cli/catalog.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT

// The table appends this to each expected reason, so a row spells out just the part that depends
// on its domain and value.
const std::string CLAUSE = ", a constraint the API does not enforce";

// Pastes the text unescaped into a catalog with one adapter and one mapping, so it must be a
// complete JSON object. A text the reader refuses fails the test here, and the empty domain
// returned then gives the caller a pointer it can still follow.
std::shared_ptr<UnrepresentableDomain> domain(const std::string& json) {
  // Read through the catalog reader, as the embedded catalog is.
  auto catalog = read_operation_catalog(
      R"({"format_version":1,"adapters":[{"service":"s","operation":"O","phase":"create","cfn_type":"T","mappings":[{"source":"p","target":"P","unrepresentable":)" +
      json + "}]}]}");
  EXPECT_TRUE(catalog.ok()) << catalog.error();
  if (!catalog.ok()) return std::make_shared<UnrepresentableDomain>();
  // Index 0 exists because the text above holds exactly one adapter with one mapping. The domain
  // is moved out since the catalog is a local that ends with this call.
  return std::shared_ptr<UnrepresentableDomain>(
      std::move(catalog.value().adapters[0].mappings[0].unrepresentable));
}

struct RejectionCase {
  const char* name;
  std::string domain;
  AwsCliValue value;
  std::optional<std::string> reason;  // nullopt: representable
};

TEST(UnrepresentableDomain, ReasonsNameTheValueOrMeasure) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with both < and >, so neither bound can reject it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Length counts characters: \xC3\xA9 is one two-byte character, so four of them are eight bytes
  // but length 4, above a maximum of 3. Number kinds matter in the lists: integer 5 is not in
  // [5.0], yet it is in [5]. "ABC" breaks both max_length 2 and the pattern, and the reason names
  // the length. The text with a zero byte is built with its size, 5, because a plain literal would
  // end at that byte.
  const std::vector<RejectionCase> cases = {
      {"rejected value as compact JSON", R"({"rejected_values":["S3"]})", text("S3"),
       "value \"S3\" is outside the CloudFormation enum" + CLAUSE},
      {"value outside the rejected list", R"({"rejected_values":["S3"]})", text("s3"),
       std::nullopt},
      {"empty allowed list restricts nothing", R"({"allowed_values":[]})", text("X"),
       std::nullopt},
      {"allowed list as compact JSON", R"({"allowed_values":["ABANDON","CONTINUE"]})", text("X"),
       R"(value "X" is not one of the CloudFormation values ["ABANDON","CONTINUE"])" + CLAUSE},
      {"integer 5 is not float 5.0", R"({"allowed_values":[5.0]})", integer(5),
       "value 5 is not one of the CloudFormation values [5.0]" + CLAUSE},
      {"integer 5 equals unsigned 5", R"({"allowed_values":[5]})", integer(5), std::nullopt},
      {"float 5.0 equals float 5.0", R"({"rejected_values":[5.0]})", number(5.0),
       "value 5.0 is outside the CloudFormation enum" + CLAUSE},
      {"lists compare item by item", R"({"rejected_values":[["a",1]]})",
       list({text("a"), integer(1)}), R"(value ["a",1] is outside the CloudFormation enum)" + CLAUSE},
      {"null through the rejected list", R"({"rejected_values":[null]})", null_value(),
       "value null is outside the CloudFormation enum" + CLAUSE},
      {"bytes never through the lists", R"({"allowed_values":["a"]})", bytes("b"), std::nullopt},
      {"above maximum without fraction", R"({"maximum":1000})", integer(1001),
       "value 1001 is above the CloudFormation maximum 1000" + CLAUSE},
      {"below minimum keeps the fraction", R"({"minimum":0.5})", number(0.25),
       "value 0.25 is below the CloudFormation minimum 0.5" + CLAUSE},
      {"no exponent for small values", R"({"minimum":0.001})", number(1e-7),
       "value 0.0000001 is below the CloudFormation minimum 0.001" + CLAUSE},
      {"no exponent for large values", R"({"maximum":1})", number(1e21),
       "value 1000000000000000000000 is above the CloudFormation maximum 1" + CLAUSE},
      {"unsigned value", R"({"maximum":10})", AwsCliValue{std::uint64_t{18446744073709551615ULL}},
       "value 18446744073709551615 is above the CloudFormation maximum 10" + CLAUSE},
      {"bound itself is inside", R"({"minimum":0,"maximum":1000})", integer(1000), std::nullopt},
      {"infinity above maximum", R"({"maximum":1000})", number(inf),
       "value inf is above the CloudFormation maximum 1000" + CLAUSE},
      {"negative infinity below minimum", R"({"minimum":0})", number(-inf),
       "value -inf is below the CloudFormation minimum 0" + CLAUSE},
      {"NaN passes both bounds", R"({"minimum":0,"maximum":1})", number(nan), std::nullopt},
      {"empty string below min length", R"({"min_length":1})", text(""),
       "length 0 is below the CloudFormation minimum 1" + CLAUSE},
      {"three two-byte characters have length 3", R"({"max_length":3})",
       text("\xC3\xA9\xC3\xA9\xC3\xA9"), std::nullopt},
      {"four two-byte characters have length 4", R"({"max_length":3})",
       text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
       "length 4 is above the CloudFormation maximum 3" + CLAUSE},
      {"length before pattern", R"({"max_length":2,"pattern":{"cloudformation":"^[a-z]+$"}})",
       text("ABC"), "length 3 is above the CloudFormation maximum 2" + CLAUSE},
      {"pattern mismatch quotes the value",
       R"({"pattern":{"cloudformation":"^[a-z]+$"}})", text("a\"b\\c'\t\n\r"),
       R"(value "a\"b\\c'\t\n\r" does not match the CloudFormation pattern '^[a-z]+$')" + CLAUSE},
      {"control characters escaped in hex", R"({"pattern":{"cloudformation":"^[a-z]+$"}})",
       text(std::string("x\x01y\0z", 5)),
       R"(value "x\u{1}y\0z" does not match the CloudFormation pattern '^[a-z]+$')" + CLAUSE},
      {"value the API refuses is representable",
       R"({"pattern":{"cloudformation":"^[a-z]+$","api":"^[a-z0-9]+$"}})", text("A"),
       std::nullopt},
      {"value the API accepts but CloudFormation refuses",
       R"({"pattern":{"cloudformation":"^[a-z]+$","api":"^[a-z0-9]+$"}})", text("a1"),
       R"(value "a1" does not match the CloudFormation pattern '^[a-z]+$')" + CLAUSE},
      {"unanchored pattern searches", R"({"pattern":{"cloudformation":"[a-z]+"}})",
       text("123a456"), std::nullopt},
      {"uncompilable CloudFormation pattern restricts nothing",
       R"({"pattern":{"cloudformation":"(","api":"("}})", text("x"), std::nullopt},
      {"list above max items", R"({"max_length":10})",
       list(std::vector<AwsCliValue>(11, text("a"))),
       "item count 11 is above the CloudFormation maximum 10" + CLAUSE},
      {"list items checked in order", R"({"items":{"max_length":1}})",
       list({text("a"), text("bb"), text("ccc")}),
       "length 2 is above the CloudFormation maximum 1" + CLAUSE},
      {"map entry count", R"({"min_length":1})", map({}),
       "entry count 0 is below the CloudFormation minimum 1" + CLAUSE},
      {"tag key breaks its domain", R"({"tag_key":{"max_length":3}})",
       map({{"ok", text("v")}, {"toolong", text("v")}}),
       "length 7 is above the CloudFormation maximum 3" + CLAUSE},
      {"tag value breaks its domain", R"({"tag_value":{"rejected_values":["bad"]}})",
       map({{"k", text("bad")}}), "value \"bad\" is outside the CloudFormation enum" + CLAUSE},
      {"boolean only through the lists", R"({"minimum":5,"max_length":0})", boolean(true),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = domain(c.domain);
    const auto got = d->rejection(c.value);
    ASSERT_TRUE(got.ok()) << got.error();
    // Compares the optionals themselves, so a reason where none is expected fails just as a
    // missing or differently worded one does.
    EXPECT_EQ(*got, c.reason);
  }
}

TEST(UnrepresentableDomain, UncompilableApiPatternIsAnErrorEvenWhenNested) {
  // The value b fails ^a$, which is what brings the API pattern into play. The table above pairs
  // the same API pattern with a CloudFormation pattern that cannot be compiled, and expects no
  // error there.
  const std::string bad_api = R"({"pattern":{"cloudformation":"^a$","api":"("}})";
  // The bad pattern is tried directly, on list items and on map values, so an error met further
  // down must come back out through the outer domain.
  const std::vector<std::pair<std::string, AwsCliValue>> cases = {
      {bad_api, text("b")},
      {R"({"items":)" + bad_api + "}", list({text("b")})},
      {R"({"tag_value":)" + bad_api + "}", map({{"k", text("b")}})},
  };
  for (const auto& [json, value] : cases) {
    SCOPED_TRACE(json);
    const auto got = domain(json)->rejection(value);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "API pattern '(' cannot be compiled");
  }
}

// A pattern whose match the engine cannot finish neither rejects nor admits on its own
// account: an undecided CloudFormation match never rejects the value.
TEST(UnrepresentableDomain, UndecidedPatternMatchNeverRejects) {
  // Two backslashes, because this text is pasted into JSON, where they read back as one. The
  // pattern compiled directly below is not read as JSON and has a single backslash.
  const std::string runaway = R"(^(a+)+\\1$)";
  // Forty letters followed by a character the pattern cannot match. The nested a+ can split the
  // letters in a number of ways that doubles with each letter, so trying them all is out of reach.
  std::string value(40, 'a');
  value.push_back('!');
  const auto compiled = formwork::patterns::ecma::compile(R"(^(a+)+\1$)");
  ASSERT_NE(compiled, nullptr);
  // Pins the premise: if the engine could decide this match, the result below would say nothing
  // about undecided ones.
  ASSERT_EQ(compiled->is_match(value), formwork::patterns::ecma::MatchResult::Undecided);
  const auto got = domain(R"({"pattern":{"cloudformation":")" + runaway + R"("}})")->rejection(text(value));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, std::nullopt);
}

}  // namespace
}  // namespace formwork::validation_engine::cli
