// Evaluation semantics: absorption of errors and unknowns, heterogeneous numbers,
// strings by code point, failures of arithmetic, lookups and conversions, the
// standard functions and time values.
#include <gtest/gtest.h>

#include "cel_test_support.hpp"

namespace formwork::cel {
namespace {

struct SemanticsCase {
  const char* expr;
  const char* want;  // rendered value, or the start of "error: ..."
};

// `u` is unknown, `m` a map, `s` a string with multi-byte characters.
Context semantics_fixture() {
  Context ctx;
  ctx.set_unknown("u");
  auto m = std::make_shared<MapValue>();
  m->insert(Value::string("a"), Value::integer(1));
  m->insert(Value::integer(2), Value::string("two"));
  ctx.set_variable("m", Value::map(std::move(m)));
  ctx.set_variable("s", Value::string("h\xc3\xa9llo\xf0\x9f\x98\x80"));
  return ctx;
}

class Semantics : public ::testing::TestWithParam<SemanticsCase> {};

TEST_P(Semantics, Evaluates) {
  const SemanticsCase& c = GetParam();
  const std::string got = testing::run(c.expr, semantics_fixture());
  EXPECT_TRUE(got.rfind(c.want, 0) == 0) << c.expr << "\n got:  " << got << "\n want: " << c.want;
}

const SemanticsCase kAbsorption[] = {
    {"1/0 == 0 || true", "true"},
    {"true || 1/0 == 0", "true"},
    {"1/0 == 0 && false", "false"},
    {"false && m.missing", "false"},
    {"1/0 == 0 || false", "error: line 1, column 2: division by zero"},
    {"u || true", "true"},
    {"u && false", "false"},
    {"u || false", "unknown"},
    {"u || 1/0 == 0", "unknown"},
    {"1/0 == 0 || u", "unknown"},
    {"u + 1", "unknown"},
    {"u ? 1 : 2", "unknown"},
    {"true ? 1 : 1/0", "1"},
    {"1 ? 1 : 2", "error: line 1, column 3: no matching overload for '_?_:_' applied to '(int)'"},
    {"1 || true", "true"},
    {"1 || false", "error"},
    {"[1, 0].exists(x, 1/x == 1)", "true"},
    {"[0, 1].all(x, 1/x == 1)", "error: line 1, column 16: division by zero"},
    {"[0, 2].all(x, 1/x == 1)", "false"},
    {"[0, 1].exists_one(x, 1/x == 1)", "error"},
    {"[0].map(x, 1/x)", "error"},
    {"[1, 2].filter(x, u)", "unknown"},
    {"[1, 2].all(x, 'no')", "error: line 1, column 7: no matching overload for 'all' applied to '(string)'"},
    {"5.all(x, true)", "error: line 1, column 2: expression of type 'int' cannot be the range of 'all'"},
};
INSTANTIATE_TEST_SUITE_P(Absorption, Semantics, ::testing::ValuesIn(kAbsorption));

const SemanticsCase kNumbers[] = {
    {"1 == 1u && 1u == 1.0 && 1 == 1.0", "true"},
    {"-1 == 18446744073709551615u", "false"},
    {"-1 < 0u && 18446744073709551615u > 9223372036854775807", "true"},
    // Against a double, an integer is converted to double (rounding), unless the double lies
    // beyond the integer type's range.
    {"9007199254740993 > 9007199254740992.0", "false"},
    {"dyn(9223372036854775807) < 9223372036854775808.0", "false"},
    {"dyn(9223372036854775807) == 9223372036854775808.0", "true"},
    {"dyn(9223372036854775807) < 9223372036854777857.0", "true"},
    {"dyn(-9223372036854775808) < -9223372036854775809.0", "false"},
    {"dyn(-9223372036854775808) > -9223372036854777857.0", "true"},
    {"dyn(18446744073709551615u) < 18446744073709551616.0", "false"},
    {"dyn(18446744073709551615u) < 18446744073709555712.0", "true"},
    {"dyn(1u) > -1.0 && dyn(1) < 1e308 && dyn(1) > -1e308", "true"},
    {"0.0/0.0 == 0.0/0.0", "false"},
    {"0.0/0.0 < 1", "false"},
    {"[1, 2.0] == [1.0, 2u]", "true"},
    {"{1: 'a'}[1u] == {1: 'a'}[1.0]", "true"},
    {"1 == 'a'", "false"},
    {"1 + 1u", "error: line 1, column 3: no matching overload for '_+_' applied to '(int, uint)'"},
    {"9223372036854775807 + 1", "error: line 1, column 21: integer overflow"},
    {"-9223372036854775808 - 1", "error"},
    {"-9223372036854775808 / -1", "error"},
    {"0u - 1u", "error"},
    {"4611686018427387904 * 2", "error"},
    {"1 % 0", "error: line 1, column 3: modulus by zero"},
    {"-7 / 2 == -3 && -7 % 2 == -1", "true"},
    {"1.0 / 0.0", "inf"},
    {"1.5 % 1.0", "error"},
    {"-0u", "error: line 1, column 1: no matching overload for '-_' applied to '(uint)'"},
    {"-(1u)", "error"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Semantics, ::testing::ValuesIn(kNumbers));

const SemanticsCase kFunctions[] = {
    {"size(s) == 6 && size(b'\\xc3\\xa9') == 2", "true"},
    {"size([1, 2]) + size(m)", "4"},
    {"s.contains('\xc3\xa9l') && s.startsWith('h') && s.endsWith('\xf0\x9f\x98\x80')", "true"},
    {"'abc'.matches('b') && matches('abc', '^a.c$') && !'abc'.matches('^b')", "true"},
    {"'abc'.matches('(')", "error: line 1, column 6: invalid regular expression"},
    {"m.a + m[2].size()", "4"},
    {"m.missing", "error: line 1, column 2: no such key: 'missing'"},
    {"m[3]", "error: line 1, column 2: no such key: 3"},
    {"[1][1]", "error: line 1, column 4: index out of range: 1"},
    {"[1][-1]", "error"},
    {"1.a", "error"},
    {"{[1]: 2}", "error: line 1, column 1: unsupported key type 'list'"},
    {"{1: 1, 1u: 2}", "error: line 1, column 1: repeated key in map literal"},
    {"max(3, 1.5, 7u) == 7u && min([4, -2, 9]) == -2", "true"},
    {"max([])", "error"},
    {"max(1, 'a')", "error"},
    {"int('-42') + int(3.9) + int(-3.9) + int(7u)", "-35"},
    {"int('4x')", "error: line 1, column 1: cannot convert string '4x' to int"},
    {"int(9.3e18)", "error: line 1, column 1: int out of range"},
    {"int(0.0/0.0)", "error"},
    {"uint(-1)", "error"},
    {"uint('18446744073709551615')", "18446744073709551615u"},
    {"uint(1.5)", "1u"},
    {"uint(-0.5)", "error: line 1, column 1: uint out of range"},
    {"uint(-0.0)", "0u"},
    {"double('1e3') + double(2u) + double(-1)", "1001.0"},
    {"double('x')", "error"},
    {"[string(1.5), string(-4.5e-3), string(1e21), string(123456.0), string(true), string(b'ok'), string(7u)]",
     "['1.5', '-0.0045', '1e+21', '123456', 'true', 'ok', '7']"},
    {"string(b'\\xff')", "error"},
    {"bytes('\xc3\xa9')", "b'\xc3\xa9'"},
    {"[type(1), type(1u), type(null), type([]), type({}), type(type(1))]",
     "[type(int), type(uint), type(null_type), type(list), type(map), type(type)]"},
    {"type(1) == int && type('a') != int", "true"},
    {"dyn(1) == 1", "true"},
    {"nosuch(1)", "error: line 1, column 1: unbound function 'nosuch'"},
    {"'a'.size(1)", "error: line 1, column 4: no matching overload for 'size'"},
    {"size(1)", "error"},
    {"undefined_name", "error: line 1, column 1: undeclared reference to 'undefined_name' (in container '')"},
};
INSTANTIATE_TEST_SUITE_P(Functions, Semantics, ::testing::ValuesIn(kFunctions));

const SemanticsCase kTime[] = {
    {"string(timestamp('2009-02-13T23:31:30.120Z'))", "'2009-02-13T23:31:30.12Z'"},
    {"string(timestamp('2009-02-13T23:31:30+01:30'))", "'2009-02-13T22:01:30Z'"},
    {"timestamp('2009-02-30T00:00:00Z')", "error"},
    {"timestamp('10000-01-01T00:00:00Z')", "error"},
    {"timestamp('2009-02-13 23:31:30Z')", "error"},
    {"string(duration('1h1m1.5s')) + ' ' + string(duration('-1.5ms')) + ' ' + string(duration('0'))",
     "'3661.5s -0.0015s 0s'"},
    {"duration('1d')", "error"},
    {"duration('1.5')", "error"},
    {"timestamp('2009-02-13T23:31:30Z') + duration('30s') == timestamp('2009-02-13T23:32:00Z')", "true"},
    {"timestamp('2009-02-13T23:31:30Z') - timestamp('2009-02-13T23:31:00Z') == duration('30s')", "true"},
    {"timestamp('9999-12-31T23:59:59Z') + duration('1s')", "error: line 1, column 35: timestamp out of range"},
    {"duration('2562047h') + duration('2562047h')", "error"},
    {"timestamp('2009-02-13T23:31:30.123Z').getMilliseconds()", "123"},
    {"[timestamp('2024-03-01T00:00:00Z').getFullYear(), timestamp('2024-03-01T00:00:00Z').getMonth(),"
     " timestamp('2024-03-01T00:00:00Z').getDayOfYear(), timestamp('2024-03-01T00:00:00Z').getDayOfMonth(),"
     " timestamp('2024-03-01T00:00:00Z').getDate(), timestamp('2024-03-01T00:00:00Z').getDayOfWeek()]",
     "[2024, 2, 60, 0, 1, 5]"},
    {"timestamp('2024-03-01T00:00:00Z').getHours('-05:00')", "19"},
    {"timestamp('2024-03-01T00:00:00Z').getDate('America/New_York')", "29"},
    {"timestamp('2024-07-01T12:00:00Z').getHours('America/New_York')", "8"},
    {"timestamp('2024-03-01T00:00:00Z').getHours('Nowhere/City')", "error: line 1, column 34: unknown time zone 'Nowhere/City'"},
    {"timestamp('2024-03-01T00:00:00Z').getHours('../../etc/passwd')", "error"},
    {"timestamp(-62135596800) == timestamp('0001-01-01T00:00:00Z')", "true"},
    {"[duration('3730s').getHours(), duration('3730s').getMinutes(), duration('3730s').getSeconds(),"
     " duration('1.5s').getMilliseconds()]",
     "[1, 62, 3730, 500]"},
    {"duration('1s') < duration('1001ms') && timestamp('2000-01-01T00:00:00Z') > timestamp(0)", "true"},
    {"int(timestamp('1970-01-02T00:00:00Z'))", "86400"},
};
INSTANTIATE_TEST_SUITE_P(Time, Semantics, ::testing::ValuesIn(kTime));

}  // namespace
}  // namespace formwork::cel
