// The expression grammar: literals in every form, operators and their precedence,
// selection, indexing, calls, comments and the macros.
#include <gtest/gtest.h>

#include "cel_test_support.hpp"

namespace formwork::cel {
namespace {

using testing::run;

struct Case {
  const char* expr;
  const char* want;  // rendered value, or the start of "compile error: ..."
};

class Grammar : public ::testing::TestWithParam<Case> {};

TEST_P(Grammar, ParsesAndEvaluates) {
  const Case& c = GetParam();
  const std::string got = run(c.expr);
  EXPECT_TRUE(got.rfind(c.want, 0) == 0) << c.expr << "\n got:  " << got << "\n want: " << c.want;
}

const Case kLiterals[] = {
    {"0x1F", "31"},
    {"0XffU", "255u"},
    {"42u", "42u"},
    {"-9223372036854775808", "-9223372036854775808"},
    {"9223372036854775808", "compile error: line 1, column 1: integer literal out of range"},
    {"18446744073709551615u", "18446744073709551615u"},
    {"18446744073709551616u", "compile error"},
    {"1e3", "1000.0"},
    {"2.5E-1", "0.25"},
    {".5", "0.5"},
    {"1.", "compile error"},
    {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"\\`\\?'", "'\a\b\f\n\r\t\v\\'\"`?'"},
    {"'\\x41\\X42\\101\\u00e9\\U0001F600'", "'AB\x41\xc3\xa9\xf0\x9f\x98\x80'"},
    {"b'\\xff\\377'", "b'\xff\xff'"},
    {"b'\\u00e9'", "b'\xc3\xa9'"},
    {"'\\ud800'", "compile error"},
    {"'\\q'", "compile error"},
    // Bytes that are not printable ASCII are shown escaped in messages.
    {"1 + \x01", "compile error: line 1, column 5: unexpected character '\\x01'"},
    {"1 + \xc3\xa9", "compile error: line 1, column 5: unexpected character '\\xc3'"},
    {"'\\\xc3\xa9'", "compile error: line 1, column 2: invalid escape sequence '\\\\xc3'"},
    {"'\\400'", "compile error"},
    {"r'\\n\\x'", "'\\n\\x'"},
    {"R\"a\\\"", "'a\\'"},
    {"'''a'b\"\nc'''", "'a'b\"\nc'"},
    {"\"\"\"x\"\"y\"\"\"", "'x\"\"y'"},
    {"rb'\\x00'", "b'\\x00'"},
    {"BR'\\x00'", "b'\\x00'"},
    {"'line\nbreak'", "compile error"},
    {"'unterminated", "compile error"},
    {"[1, 2,]", "[1, 2]"},
    {"size('a',)", "compile error: line 1, column 10: unexpected ')'"},
    {"{'a': 1, 'b': 2,}", "{'a': 1, 'b': 2}"},
    {"null", "null"},
    {"true", "true"},
};
INSTANTIATE_TEST_SUITE_P(Literals, Grammar, ::testing::ValuesIn(kLiterals));

const Case kOperators[] = {
    {"1 + 2 * 3 - 4 / 2 % 3", "5"},
    {"(1 + 2) * 3", "9"},
    {"1 < 2 == true", "true"},
    {"1 < 2 == 2 > 1", "error: line 1, column 12: no matching overload for '_>_' applied to '(bool, int)'"},
    {"true?.5:1", "0.5"},
    {"!true || true && false", "false"},
    {"true ? 1 : false ? 2 : 3", "1"},
    {"false ? 1 : false ? 2 : 3", "3"},
    {"!!!false", "true"},
    {"--1", "1"},
    {"-(-9223372036854775807 - 1)", "error: line 1, column 1: integer overflow"},
    {"2 in [1, 2]", "true"},
    {"'k' in {'k': 1}", "true"},
    {"1 <= 1u && 1u >= 1.0 && 2.0 > 1 && 0 != 1u", "true"},
    {"1 = 2", "compile error"},
    {"1 & 2", "compile error"},
    {"1 +", "compile error: line 1, column 4: unexpected end of expression"},
    {"(1", "compile error"},
    {"[1, 2", "compile error"},
};
INSTANTIATE_TEST_SUITE_P(Operators, Grammar, ::testing::ValuesIn(kOperators));

const Case kMembers[] = {
    {"{'a': {'b': 7}}.a.b", "7"},
    {"{'a': [10, 20]}['a'][1]", "20"},
    {"{'my-key': 1}.`my-key`", "1"},
    {"'abc'.size()", "3"},
    {"size('abc')", "3"},
    {"{'a': 1}.if", "error"},
    {"if", "compile error"},
    {"'abc'.startsWith('a') // a comment\n && true", "true"},
    {"// only a comment\n1", "1"},
    {"a.?b", "compile error: line 1, column 2: optional field selection is not supported"},
    {"Msg{field: 1}", "compile error: line 1, column 4: message construction 'Msg' is not supported"},
    {"pkg.Msg{}", "compile error"},
    {"[1][?0]", "compile error"},
    {"[?1]", "compile error: line 1, column 2: optional list elements are not supported"},
    {"[1, ?x]", "compile error: line 1, column 5: optional list elements are not supported"},
};
INSTANTIATE_TEST_SUITE_P(Members, Grammar, ::testing::ValuesIn(kMembers));

const Case kMacros[] = {
    {"has({'a': 1}.a)", "true"},
    {"has({'a': 1}.b)", "false"},
    {"has(1)", "compile error: line 1, column 5: invalid argument to has() macro"},
    {"[1, 2, 3].all(x, x > 0)", "true"},
    {"[1, 2, 3].exists(x, x > 2)", "true"},
    {"[1, 2, 3].exists_one(x, x > 1)", "false"},
    {"[1, 2, 3].existsOne(x, x == 1)", "true"},
    {"[1, 2, 3].map(x, x * 2)", "[2, 4, 6]"},
    {"[1, 2, 3].map(x, x > 1, x * 10)", "[20, 30]"},
    {"[1, 2, 3].filter(x, x != 2)", "[1, 3]"},
    {"{'a': 1, 'b': 2}.map(k, k)", "['a', 'b']"},
    {"{'a': 1, 'b': 2}.filter(k, k == 'b')", "['b']"},
    {"[[1], [2, 3]].map(x, x.map(x, x + 1))", "[[2], [3, 4]]"},
    {"[1].all(1, true)", "compile error"},
    {"[1].map(x)", "error"},
    // The two-variable comprehensions are refused when compiled, naming the form.
    {"[1, 2].exists(i, v, v > i)",
     "compile error: line 1, column 15: two-variable comprehension 'exists(i, v, ...)' is not supported; use the "
     "one-variable form 'exists(v, ...)' over the values, or over the keys of a map"},
    {"{'a': 1}.all(k, v, v > 0)", "compile error: line 1, column 14: two-variable comprehension 'all(i, v, ...)'"},
    {"[1].existsOne(i, v, true)", "compile error: line 1, column 15: two-variable comprehension 'existsOne(i, v, ...)'"},
    {"[1].filter(i, v, true)", "compile error: line 1, column 12: two-variable comprehension 'filter(i, v, ...)'"},
    // A three-argument map still reads its second argument as the filter.
    {"[true, false].map(x, x, 1)", "[1]"},
};
INSTANTIATE_TEST_SUITE_P(Macros, Grammar, ::testing::ValuesIn(kMacros));

TEST(GrammarOptions, MacrosCanBeTurnedOff) {
  CompileOptions opts;
  opts.macros = false;
  EXPECT_EQ(testing::run("has({'a': 1}.a)", Context(), opts), "error: line 1, column 1: unbound function 'has'");
}

}  // namespace
}  // namespace formwork::cel
