// Numbers past 64-bit integers and doubles: integer arithmetic and comparison stay exact at any
// width up to the digit limit, decimals no double keeps compare as written, and the text forms
// (Rego, JSON, sprintf) write every digit.
#include <gtest/gtest.h>

#include <string>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

using NumberCase = QueryCase;

TEST(Numbers, WideIntegersStayExact) {
  const NumberCase cases[] = {
      {"a literal past 64 bits", "x := 12345678901234567890", "x=12345678901234567890"},
      {"sum and product crossing 64 bits",
       "a := 9223372036854775807 + 1; b := -9223372036854775808 - 1; c := 18446744073709551617 * 2",
       "a=9223372036854775808 b=-9223372036854775809 c=36893488147419103234"},
      {"back into 64 bits", "x := (9223372036854775807 + 10) - 20; y := is_number(x)", "x=9223372036854775797 y=true"},
      {"neighbours compare apart", "a := 28857836529306024611913 > 28857836529306024611912; "
       "b := 28857836529306024611913 == 28857836529306024611912",
       "a=true b=false"},
      {"a wide integer equals the double of the same value", "x := 100000000000000000000 == 1e20",
       "x=true"},
      {"division exact when it divides, a double when not",
       "a := 36893488147419103234 / 2; b := 36893488147419103234 / 4e19",
       "a=18446744073709551617 b=0.9223372036854776"},
      {"remainder takes the dividend's sign", "a := -36893488147419103235 % 2; b := 36893488147419103235 % -11",
       "a=-1 b=2"},
      {"sum and product of wide members", "a := sum([9223372036854775807, 1, 1]); b := product([18446744073709551617, 2])",
       "a=9223372036854775809 b=36893488147419103234"},
      {"abs of the smallest 64-bit integer", "x := abs(-9223372036854775808)", "x=9223372036854775808"},
      {"a whole exponent literal is an exact integer", "x := 1e30 + 1", "x=1000000000000000000000000000001"},
      {"to_number and the JSON forms",
       "a := to_number(\"-123456789012345678901234567890\"); b := json.marshal([12345678901234567890]); "
       "c := json.unmarshal(\"18446744073709551616\") + 1",
       "a=-123456789012345678901234567890 b=\"[12345678901234567890]\" c=18446744073709551617"},
      {"sprintf writes every digit", "x := sprintf(\"%d %v %s\", [1208925819614629174706175, -2e30, 99999999999999999999])",
       "x=\"1208925819614629174706175 -2000000000000000000000000000000 99999999999999999999\""},
      {"a wide integer as a set member and an object key",
       "a := count({18446744073709551616, 18446744073709551616.0, 1.8446744073709551616e19, 1.8446744073709552e19}); "
       "b := {18446744073709551616: \"k\"}[18446744073709551616]",
       "a=2 b=\"k\""},
      {"mixed with a fraction, a double", "x := 18446744073709551616 + 0.5", "x=18446744073709551616.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("package t\n", c.query), c.want) << c.what;
  }
}

// Decimals beyond the double's digits or exponent keep their order; arithmetic on them goes
// through the nearest double.
TEST(Numbers, DecimalsNoDoubleKeepsCompareAsWritten) {
  const NumberCase cases[] = {
      {"past the double exponent", "a := 1e400 > 1e399; b := -1e400 < 1e-400", "a=true b=true"},
      {"below the smallest double", "a := 1e-400 > 0; b := 1e-400 == 0", "a=true b=false"},
      {"more digits than a double keeps",
       "a := 0.1234567890123456789 > 0.1234567890123456788; b := 0.1234567890123456789 == 0.12345678901234568",
       "a=true b=false"},
      {"the same decimal written two ways", "a := 0.1234567890123456789 == 1234567890123456789e-19; b := 3.50 == 3.5",
       "a=true b=true"},
      {"written back as read", "x := [1e-400, 0.1234567890123456789]", "x=[1e-400, 0.1234567890123456789]"},
      {"arithmetic through the nearest double", "x := 1e-400 + 1", "x=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("package t\n", c.query), c.want) << c.what;
  }
}

// The digit limit holds for literals, JSON, to_number and every result; the work of wide
// arithmetic is charged to the step budget.
TEST(Numbers, WideIntegersAreBoundedByTheDigitLimit) {
  const std::string digits9999(9999, '9');
  const NumberCase cases[] = {
      {"a literal of 10001 digits", "x := 1e10000",
       "error limit reached: 1:6: number with more than 10000 digits"},
      {"a JSON number of 10001 digits", "x := json.unmarshal(\"1e10000\")",
       "undefined"},
      {"to_number of 10001 digits", "x := to_number(\"1e10000\")",
       "error limit reached: a number of more than 10000 digits in package query"},
      {"a product past the limit", "x := 1e9999 * 1e9999",
       "error limit reached: a number of more than 10000 digits in package query"},
      {"a sum at the limit's edge", "x := count(sprintf(\"%d\", [1e9999 + 1e9999]))", "x=10000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("package t\n", c.query), c.want) << c.what;
  }
  // Squaring a 9999-digit number is refused before the work is done; a 5000-digit square is
  // done and charged by its size.
  Interpreter in;
  ASSERT_TRUE(in.add_module("t.rego", "package t\np := x * x if x := to_number(input)\n").ok());
  in.set_input(Value::string(digits9999));
  auto refused = in.eval_rule("data.t.p");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::Limit);
  in.set_input(Value::string(std::string(5000, '9')));
  auto done = in.eval_rule("data.t.p");
  ASSERT_TRUE(done.ok()) << done.error().message();
  std::uint64_t big_steps = in.last_steps();
  in.set_input(Value::string(std::string(500, '9')));
  ASSERT_TRUE(in.eval_rule("data.t.p").ok());
  std::uint64_t small_steps = in.last_steps();
  // Ten times the digits, about a hundred times the limb products.
  EXPECT_GT(big_steps, 50 * small_steps);
}

// Builtins that make a number from text or text from a number: past the double range there is
// no infinity, and past 64 bits every digit is written.
TEST(Numbers, UnitsAndIntegerTextPastTheRanges) {
  const NumberCase cases[] = {
      {"units.parse past the double range", "x := units.parse(\"1e400\")",
       "error unsupported: 1:6: unsupported: numbers beyond the double range"},
      {"two such amounts are not compared", "x := units.parse(\"1e400\") == units.parse(\"2e400\")",
       "error unsupported: 1:6: unsupported: numbers beyond the double range"},
      {"units.parse within the range", "x := units.parse(\"1.5K\")", "x=1500"},
      {"format_int past 64 bits", "x := format_int(99999999999999999999, 10)", "x=\"99999999999999999999\""},
      {"format_int of a negative wide integer in hex", "x := format_int(-18446744073709551616, 16)",
       "x=\"-10000000000000000\""},
      {"format_int of a wide double in binary", "x := format_int(1e20, 2)",
       "x=\"1010110101111000111010111100010110101100011000100000000000000000000\""},
      {"format_int of a wide decimal truncates", "x := format_int(123456789012345678901.75, 8)",
       "x=\"15305164770045715466065\""},
      {"format_int within 64 bits", "x := [format_int(-255.9, 16), format_int(9223372036854775807, 10)]",
       "x=[\"-ff\", \"9223372036854775807\"]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("package t\n", c.query), c.want) << c.what;
  }
}

}  // namespace
}  // namespace formwork::rego
