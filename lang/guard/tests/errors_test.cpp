// A rule file that cannot be compiled gives one error naming the line and column at fault.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "formwork/guard/guard.hpp"

namespace formwork::guard {
namespace {

struct ErrorCase {
  const char* what;
  const char* source;
  const char* text;
};

const ErrorCase kErrors[] = {
    {"unterminated string", "rule r {\n  Name == 'abc\n}", "line 2, column 11: unterminated string"},
    {"missing operator", "rule r {\n  Properties.Name\n  'x'\n}",
     "line 3, column 3: expected an operator after the query, found ''x''"},
    {"unclosed rule body", "rule r {\n  A exists\n", "line 3, column 1: expected '}', found end of file"},
    {"invalid regular expression", "A == /(unclosed/",
     "line 1, column 6: invalid regular expression /(unclosed/: missing ): (unclosed"},
    {"unknown rule", "rule r {\n  other_rule\n}", "line 2, column 3: unknown rule 'other_rule'"},
    {"unknown variable", "rule r {\n  %nowhere exists\n}", "line 2, column 3: unknown variable '%nowhere'"},
    {"variable used outside the block that assigns it", "A { let v = B }\nrule r { %v exists }",
     "line 2, column 10: unknown variable '%v'"},
    {"unknown function", "let x = frobnicate(A)", "line 1, column 9: unknown function 'frobnicate'"},
    {"wrong number of arguments", "let x = substring(A, 1)",
     "line 1, column 9: function 'substring' takes 3 arguments, given 2"},
    {"rule declared twice", "rule r { A exists }\nrule r { B exists }", "line 2, column 1: rule 'r' is declared twice"},
    {"variable assigned twice", "let a = 1\nlet a = 2", "line 2, column 1: variable 'a' is assigned twice"},
    {"rule calling itself", "rule r {\n  r\n}", "line 1, column 1: rule cycle: r -> r"},
    {"cycle through three rules", "rule a { b }\nrule b { c }\nrule c { A exists or a }",
     "line 1, column 1: rule cycle: a -> b -> c -> a"},
    {"cycle through an assignment's filter", "let x = Resources.*[ r ]\nrule r { %x exists }",
     "line 2, column 1: rule cycle: r -> %x -> r"},
    {"parameterised rule used without arguments", "rule p(v) { %v exists }\nrule q { p }",
     "line 2, column 10: rule 'p' takes parameters and must be called with them"},
    {"message never closed", "A exists << oops", "line 1, column 10: unterminated message: '<<' without '>>'"},
    {"stray character", "A == 1 ;", "line 1, column 8: unexpected character ';'"},
    {"rule without a name", "rule {", "line 1, column 6: expected a rule name after 'rule', found '{'"},
    {"rule without a body", "rule r when A exists", "line 1, column 21: expected '{' after the conditions, found end of file"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class CompileError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CompileError, NamesLineAndColumn) {
  const ErrorCase& c = GetParam();
  auto rules = compile(c.source);
  // The error is read only after this check, since a successful result has none to read.
  ASSERT_FALSE(rules.ok()) << c.what;
  // The whole text is compared, so a change of wording or position in a message breaks its row.
  EXPECT_EQ(rules.error().text(), c.text) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Files, CompileError, testing::ValuesIn(kErrors));

// A UTF-8 byte-order mark before the first rule is no part of the text.
TEST(CompileError, AByteOrderMarkIsSkipped) {
  // The escape \xBF ends at the r of rule because r is no hexadecimal digit; text starting with a
  // letter from a to f would be absorbed into it.
  EXPECT_TRUE(compile("\xEF\xBB\xBFrule r { Resources exists }").ok());
  // Only one mark is skipped: the second counts as rule text and makes the compilation fail.
  auto rules = compile("\xEF\xBB\xBF\xEF\xBB\xBFrule r { Resources exists }");
  EXPECT_FALSE(rules.ok());
}

TEST(CompileError, ColumnsCountCharactersNotBytes) {
  // On the second line the semicolon is the tenth character but the eleventh byte, as é takes two
  // bytes in UTF-8. The accents in the comment above it check that the line count is unaffected.
  auto rules = compile("# héllo wörld\nA == 'é' ;");
  ASSERT_FALSE(rules.ok());
  EXPECT_EQ(rules.error().position.line, 2u);
  EXPECT_EQ(rules.error().position.column, 10u);
}

}  // namespace
}  // namespace formwork::guard
