/*
 * Runs tables of JSON values through the coercion functions and compares the results with fixed
 * outcomes. Inputs are written as JSON text and parsed by J, so quotes inside the text decide
 * whether a row tests a string or a number. The functions differ on purpose-built edge rows:
 * coerce_value reports valid, incompatible or a converted value, the single coercions return an
 * optional, and type_compatible and scalar_eq answer yes or no. A result for one function
 * therefore cannot be carried over to another. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formwork/template_model/coercion/coercion.hpp"

namespace formwork::template_model::coercion {
namespace {

Json J(const char* text) { return Json::parse(text); }

// Expected outcome of coerce_value: "valid", "incompatible", or the dumped coerced
// value with its description.
struct CoerceCase {
  const char* value;
  const char* type;
  const char* outcome;
  // Set just for rows that expect a converted value; the loop doesn't read it for the other two
  // outcomes.
  const char* description = "";
};

// Booleans match exact spellings without trimming, so "True " and "tRUE" fail, while numeric
// strings lose surrounding whitespace, even U+00A0 and U+3000. A string must hold a whole number
// to become an integer: "42.0" gives 42, "42.5" fails. Type names are case-sensitive, and an
// unknown one is incompatible.
TEST(ValuesCoercion, CoerceValueTable) {
  const CoerceCase cases[] = {
      {R"("TRUE")", "boolean", "true", "string to boolean"},
      {R"("off")", "boolean", "false", "string to boolean"},
      {R"("True ")", "boolean", "incompatible"},
      {R"("tRUE")", "boolean", "incompatible"},
      {"1", "boolean", "incompatible"},
      {"true", "boolean", "valid"},
      {R"(" 42 ")", "integer", "42", "string to integer"},
      {"\"\\u00a042\\u3000\"", "integer", "42", "string to integer"},
      {R"("42.0")", "integer", "42", "string to integer"},
      {R"("1e3")", "integer", "1000", "string to integer"},
      {R"("-7")", "integer", "-7", "string to integer"},
      {R"("42.5")", "integer", "incompatible"},
      {R"("0x2A")", "integer", "incompatible"},
      {R"("inf")", "integer", "incompatible"},
      {R"("1_000")", "integer", "incompatible"},
      {"true", "integer", "incompatible"},
      {"3.0", "integer", "valid"},
      {"1e300", "integer", "valid"},
      {"3.5", "integer", "incompatible"},
      {"18446744073709551615", "integer", "valid"},
      {R"("5")", "number", "5.0", "string to number"},
      {R"(" -2.5e1 ")", "number", "-25.0", "string to number"},
      {R"(".5")", "number", "0.5", "string to number"},
      {R"("1e400")", "number", "incompatible"},
      {R"("nan")", "number", "incompatible"},
      {R"("1.2.3")", "number", "incompatible"},
      {R"("1e")", "number", "incompatible"},
      {R"("")", "number", "incompatible"},
      {"false", "number", "incompatible"},
      {"7", "number", "valid"},
      {R"("5")", "float", "5.0", "string to number"},
      {"7", "double", "valid"},
      {"8080", "string", "\"8080\"", "number to string"},
      {"1.5", "string", "\"1.5\"", "number to string"},
      {"false", "string", "\"false\"", "boolean to string"},
      {"null", "string", "incompatible"},
      {"[]", "string", "incompatible"},
      {"null", "null", "valid"},
      {"0", "null", "incompatible"},
      {"[1]", "array", "valid"},
      {"{}", "array", "incompatible"},
      {"{}", "object", "valid"},
      {"1", "Integer", "incompatible"},
      {"1", "bogus", "incompatible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " as " + c.type);
    const auto r = coerce_value(J(c.value), c.type);
    const std::string outcome = c.outcome;
    // The two plain words can't clash with a converted value, because a string dumps with its
    // quotes.
    if (outcome == "valid") {
      EXPECT_TRUE(r.is_valid());
    } else if (outcome == "incompatible") {
      EXPECT_TRUE(r.is_incompatible());
    } else {
      // Must be an ASSERT: the lines below dereference the pointer.
      ASSERT_NE(r.coerced(), nullptr);
      // Comparing dumps also tells a float from an integer: 5.0 dumps as 5.0, not 5.
      EXPECT_EQ(r.coerced()->value.dump(), outcome);
      EXPECT_EQ(r.coerced()->description, c.description);
    }
  }
  // "5" as a number is held as a float; a non-negative coerced integer as unsigned.
  EXPECT_TRUE(coerce_value(J(R"("5")"), "number").coerced()->value.is_number_float());
  // The dump is 42 for signed and unsigned storage alike, so only the type query can tell them
  // apart.
  EXPECT_TRUE(coerce_value(J(R"("42")"), "integer").coerced()->value.is_number_unsigned());
  EXPECT_FALSE(coerce_value(J(R"("-42")"), "integer").coerced()->value.is_number_unsigned());
}

TEST(ValuesCoercion, SingleCoercions) {
  // Digits beyond the int64 range are read as a double. 2^63 + 1 rounds to 2^63 and so saturates
  // to the maximum, but 2^64 gives no value. The JSON number 18446744073709551615 gives none
  // either, though coerce_value accepts it as a valid integer.
  constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto I64_MIN = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* value;
    std::optional<std::int64_t> expected;
  } integers[] = {
      {R"("9223372036854775808")", I64_MAX},  // float reading of exactly 2^63 saturates
      {R"("9223372036854775809")", I64_MAX},
      {R"("-9223372036854775808")", I64_MIN},
      {R"("-9223372036854775809")", I64_MIN},
      {R"("18446744073709551616")", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"9223372036854775807", I64_MAX},
      {"-9223372036854775808", I64_MIN},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {R"("+12")", 12},
      {R"("+")", std::nullopt},
      {R"("1e-2")", std::nullopt},
  };
  for (const auto& c : integers) EXPECT_EQ(coerce_to_integer(J(c.value)), c.expected) << c.value;

  // Overflow gives infinity here, while coerce_value calls the same "1e400" incompatible;
  // underflow gives 0.0.
  EXPECT_EQ(coerce_to_number(J(R"("1e400")")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(coerce_to_number(J(R"("-Infinity")")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(coerce_to_number(J(R"("1e-400")")), 0.0);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*coerce_to_number(J(R"("NaN")"))));
  EXPECT_EQ(coerce_to_number(J("3")), 3.0);
  EXPECT_FALSE(coerce_to_number(J(R"("0x10")")).has_value());
  EXPECT_FALSE(coerce_to_number(J("true")).has_value());

  // Strings come back unchanged, padding included.
  EXPECT_EQ(coerce_to_string(J(R"(" a ")")), " a ");
  EXPECT_EQ(coerce_to_string(J("-3")), "-3");
  EXPECT_EQ(coerce_to_string(J("1.0")), "1.0");
  EXPECT_FALSE(coerce_to_string(J("null")).has_value());

  // Integers and strings pass without a range check, so -1 is kept; 443.0 is refused, although
  // coerce_to_string accepts 1.0.
  EXPECT_EQ(coerce_port_to_string(J("443")), "443");
  EXPECT_EQ(coerce_port_to_string(J("-1")), "-1");
  EXPECT_EQ(coerce_port_to_string(J(R"(" 80")")), " 80");
  EXPECT_FALSE(coerce_port_to_string(J("443.0")).has_value());
  EXPECT_FALSE(coerce_port_to_string(J("true")).has_value());
}

// Stricter than coerce_value in places: the number 1 is not compatible with "string", "float" or
// "double". It is looser in another, since "inf" counts as a number.
TEST(ValuesCoercion, TypeCompatible) {
  const struct {
    const char* value;
    const char* type;
    bool expected;
  } cases[] = {
      {R"("1e3")", "number", true},   {R"("inf")", "number", true},  {R"("x")", "number", false},
      {R"(" 7 ")", "integer", true},  {"true", "integer", false},     {"2.5", "integer", false},
      {R"("yes")", "boolean", true},  {R"("maybe")", "boolean", false},
      {"1", "float", false},          {"1", "double", false},         {"null", "null", true},
      {"[]", "array", true},          {"{}", "object", true},         {"1", "string", false},
  };
  for (const auto& c : cases) EXPECT_EQ(type_compatible(J(c.value), c.type), c.expected) << c.value << " " << c.type;
}

// A string can equal a number or boolean that it spells, in either order, but two strings compare
// as text, so "1.0" differs from "1". Null equals only null in these rows. The unsigned maximum
// and -1 share the same 64 bits, so comparing them through a cast would wrongly make them equal.
TEST(ValuesCoercion, ScalarEq) {
  const struct {
    const char* a;
    const char* b;
    bool expected;
  } cases[] = {
      {R"("8080")", "8080", true},
      {"8080", R"("8080")", true},
      {R"("abc")", "1", false},
      {"true", R"("true")", true},
      {"null", R"("null")", false},
      {"1", "1.0", true},
      {R"(" 5 ")", "5", true},
      {"1", "true", false},
      {R"("1.0")", R"("1")", false},
      {"[1]", "[2]", false},
      {"[1]", "[1]", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {"18446744073709551615", "-1", false},
      {"null", "null", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar_eq(J(c.a), J(c.b)), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace formwork::template_model::coercion
