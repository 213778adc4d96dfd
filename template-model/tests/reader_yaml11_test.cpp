// YAML 1.1 scalar resolution: plain scalars, integers in every radix, floats and core tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/template_model/parser/yaml11.hpp"

namespace formwork::template_model::parser {
namespace {

using Kind = ScalarResolution::Kind;

// One plain scalar's text and the complete result it must give. The comparison covers kind and
// value together, so a number that comes back as a string of the same digits fails.
struct PlainCase {
  const char* text;
  // A float carries text, not a double, so the spelling counts: "5." stays "5.", "1_000.5" loses
  // its underscore, and "1.e+3" gains a zero to become "1.0e+3".
  ScalarResolution expected;
};

// Text that fits no null, bool or number form must come back unchanged as a string, so many rows
// pair an accepted spelling with a near miss. Colons separate base-60 groups: "1:2:3" is 1*3600 +
// 2*60 + 3 = 3723, while "1:60" is a string because a later group must stay below 60. A zero first
// group is refused for an integer ("0:30") but accepted for a float ("0:30.5" gives 30.5). A
// leading zero means octal with no decimal fallback, so "017" is 15 and "08" is a string.
TEST(Yaml11PlainScalar, ResolvesByYaml11Rules) {
  const std::vector<PlainCase> cases = {
      {"", ScalarResolution::null()},
      {"~", ScalarResolution::null()},
      {"null", ScalarResolution::null()},
      {"Null", ScalarResolution::null()},
      {"NULL", ScalarResolution::null()},
      {"nULL", ScalarResolution::of_string("nULL")},
      {"yes", ScalarResolution::of_bool(true)},
      {"On", ScalarResolution::of_bool(true)},
      {"TRUE", ScalarResolution::of_bool(true)},
      {"off", ScalarResolution::of_bool(false)},
      {"NO", ScalarResolution::of_bool(false)},
      {"False", ScalarResolution::of_bool(false)},
      {"y", ScalarResolution::of_string("y")},
      {"N", ScalarResolution::of_string("N")},
      {"tRUE", ScalarResolution::of_string("tRUE")},
      // integers
      {"0x1F", ScalarResolution::of_int(31)},
      {"-0x10", ScalarResolution::of_int(-16)},
      {"0X1F", ScalarResolution::of_string("0X1F")},
      {"0b101", ScalarResolution::of_int(5)},
      {"017", ScalarResolution::of_int(15)},
      {"08", ScalarResolution::of_string("08")},
      {"09", ScalarResolution::of_string("09")},
      {"0", ScalarResolution::of_int(0)},
      {"00", ScalarResolution::of_int(0)},
      {"1_000", ScalarResolution::of_int(1000)},
      {"_1", ScalarResolution::of_string("_1")},
      {"_", ScalarResolution::of_string("_")},
      {"+5", ScalarResolution::of_int(5)},
      {"+", ScalarResolution::of_string("+")},
      {"-", ScalarResolution::of_string("-")},
      {"12:30", ScalarResolution::of_int(750)},
      {"1:2:3", ScalarResolution::of_int(3723)},
      {"-1:30", ScalarResolution::of_int(-90)},
      {"0:30", ScalarResolution::of_string("0:30")},
      {"1:60", ScalarResolution::of_string("1:60")},
      {"1:", ScalarResolution::of_string("1:")},
      {"9223372036854775807", ScalarResolution::of_int(9223372036854775807LL)},
      {"9223372036854775808", ScalarResolution::of_string("9223372036854775808")},
      {"-9223372036854775808", ScalarResolution::of_string("-9223372036854775808")},
      {"0x", ScalarResolution::of_string("0x")},
      {"2010-09-09", ScalarResolution::of_string("2010-09-09")},
      // floats
      {"1.0", ScalarResolution::of_float("1.0")},
      {"1_000.5", ScalarResolution::of_float("1000.5")},
      {".5", ScalarResolution::of_float(".5")},
      {"-.5", ScalarResolution::of_string("-.5")},
      {"+.5", ScalarResolution::of_string("+.5")},
      {"5.", ScalarResolution::of_float("5.")},
      {"1.e+3", ScalarResolution::of_float("1.0e+3")},
      {"-2.e-3", ScalarResolution::of_float("-2.0e-3")},
      {"1.5e+3", ScalarResolution::of_float("1.5e+3")},
      {"+1.5", ScalarResolution::of_float("+1.5")},
      {"1.5e3", ScalarResolution::of_string("1.5e3")},
      {"1e+5", ScalarResolution::of_string("1e+5")},
      {".5e+2", ScalarResolution::of_float(".5e+2")},
      {".e+2", ScalarResolution::of_string(".e+2")},
      {".inf", ScalarResolution::of_float(".inf")},
      {"-.Inf", ScalarResolution::of_float("-.Inf")},
      {".NaN", ScalarResolution::of_float(".NaN")},
      {"+.nan", ScalarResolution::of_string("+.nan")},
      {"-.nan", ScalarResolution::of_string("-.nan")},
      {"nan", ScalarResolution::of_string("nan")},
      {"inf", ScalarResolution::of_string("inf")},
      {"1:30.5", ScalarResolution::of_float("90.5")},
      {"1:30.", ScalarResolution::of_float("90")},
      {"-1:30.25", ScalarResolution::of_float("-90.25")},
      {"0:30.5", ScalarResolution::of_float("30.5")},
      {"1:30.5e+1", ScalarResolution::of_string("1:30.5e+1")},
      {"1:70.5", ScalarResolution::of_string("1:70.5")},
      {"1.2.3", ScalarResolution::of_string("1.2.3")},
      {"abc", ScalarResolution::of_string("abc")},
      {"_1.0", ScalarResolution::of_string("_1.0")},
      {"AWS::S3::Bucket", ScalarResolution::of_string("AWS::S3::Bucket")},
  };
  for (const auto& c : cases) {
    // The quotes around the text keep the empty-string case visible in a failure message.
    EXPECT_EQ(resolve_plain_scalar_text(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

// These helpers are checked directly because their edge cases explain rows in the plain scalar
// table, such as which exponents and which integer sizes count as numbers.
TEST(Yaml11Helpers, RadixExponentAndPrinting) {
  EXPECT_EQ(radix_int("ff", 16, false), 255);
  // Underscores are skipped and the sign comes from the flag, not from the text: "1_0" reads as
  // 10, then becomes -10.
  EXPECT_EQ(radix_int("1_0", 10, true), -10);
  // Underscores alone leave no digit, which gives no value rather than 0; the empty text below
  // behaves the same.
  EXPECT_EQ(radix_int("___", 10, false), std::nullopt);
  EXPECT_EQ(radix_int("", 10, false), std::nullopt);
  // The magnitude must fit a signed 64-bit integer before the sign applies. 2^63 is therefore
  // refused even when negative, which is why "-9223372036854775808" stays a string as a plain
  // scalar.
  EXPECT_EQ(radix_int("9223372036854775808", 10, true), std::nullopt);
  EXPECT_EQ(radix_int("7fffffffffffffff", 16, false), 9223372036854775807LL);
  // Too large even for 64 unsigned bits; the result must be no value, not a wrapped number.
  EXPECT_EQ(radix_int("99999999999999999999999", 10, false), std::nullopt);

  // The second part keeps the marker and its sign, so the two parts joined give the input again.
  EXPECT_EQ(split_exponent("1.5e+3"), std::make_pair(std::string_view("1.5"), std::string_view("e+3")));
  EXPECT_EQ(split_exponent("1.5"), std::make_pair(std::string_view("1.5"), std::string_view("")));
  EXPECT_EQ(split_exponent("2E-1"), std::make_pair(std::string_view("2"), std::string_view("E-1")));

  // No exponent at all is acceptable; this is the empty second part that split_exponent returns
  // for "1.5".
  EXPECT_TRUE(signed_exponent(""));
  EXPECT_TRUE(signed_exponent("e+10"));
  EXPECT_TRUE(signed_exponent("E-0"));
  // A marker needs a sign, then at least one digit, and nothing after the digits. This matches the
  // plain scalar table, where "1.5e+3" is a float but "1.5e3" is a string.
  EXPECT_FALSE(signed_exponent("e"));
  EXPECT_FALSE(signed_exponent("e+"));
  EXPECT_FALSE(signed_exponent("e10"));
  EXPECT_FALSE(signed_exponent("e+1a"));

  EXPECT_EQ(shortest_fixed_text(90.5), "90.5");
  // A whole value prints without a point or trailing zero, as in the "1:30." row: 1*60 + 30 gives
  // "90".
  EXPECT_EQ(shortest_fixed_text(90.0), "90");
  EXPECT_EQ(shortest_fixed_text(0.1), "0.1");
  // Large values are written out in full, never with an exponent.
  EXPECT_EQ(shortest_fixed_text(1e21), "1000000000000000000000");
}

// A scalar under an explicit core tag; `suffix` is the part of the tag after "!!".
struct TagCase {
  const char* suffix;
  const char* text;
  ScalarStyle style;
  // Empty means the text is not valid for the tag, which differs from a successful resolution to
  // null. The loader reports such a rejection as an error, for example "'x' is not a valid value
  // for !!int".
  std::optional<ScalarResolution> expected;
};

// For float, bool, null and int the tag decides and quoting does not matter: a double-quoted "42"
// under int is still 42. Under float, integer forms are converted, so "0x10" gives "16". Tags
// without a rule of their own fall back to the style: plain "42" under binary resolves to an
// integer, while double-quoted "yes" under timestamp stays a string.
TEST(Yaml11CoreTags, ResolveOrReject) {
  const std::vector<TagCase> cases = {
      {"float", "5", ScalarStyle::Plain, ScalarResolution::of_float("5")},
      {"float", "0x10", ScalarStyle::Plain, ScalarResolution::of_float("16")},
      {"float", "1.5", ScalarStyle::DoubleQuoted, ScalarResolution::of_float("1.5")},
      {"float", "abc", ScalarStyle::Plain, std::nullopt},
      {"bool", "yes", ScalarStyle::Plain, ScalarResolution::of_bool(true)},
      {"bool", "off", ScalarStyle::SingleQuoted, ScalarResolution::of_bool(false)},
      {"bool", "1", ScalarStyle::Plain, std::nullopt},
      {"null", "", ScalarStyle::Plain, ScalarResolution::null()},
      {"null", "~", ScalarStyle::DoubleQuoted, ScalarResolution::null()},
      {"null", "x", ScalarStyle::Plain, std::nullopt},
      {"str", "123", ScalarStyle::Plain, ScalarResolution::of_string("123")},
      {"str", "yes", ScalarStyle::Plain, ScalarResolution::of_string("yes")},
      {"int", "42", ScalarStyle::DoubleQuoted, ScalarResolution::of_int(42)},
      {"int", "1:30", ScalarStyle::Literal, ScalarResolution::of_int(90)},
      {"int", "4.2", ScalarStyle::Plain, std::nullopt},
      {"binary", "42", ScalarStyle::Plain, ScalarResolution::of_int(42)},
      {"timestamp", "yes", ScalarStyle::DoubleQuoted, ScalarResolution::of_string("yes")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_core_tagged(c.suffix, c.text, c.style), c.expected)
        << "!!" << c.suffix << " '" << c.text << "'";
  }
}

}  // namespace
}  // namespace formwork::template_model::parser
