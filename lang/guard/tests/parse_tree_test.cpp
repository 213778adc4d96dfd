// Golden parse trees: each row is one construct of the rule language and the tree it must give.
#include <gtest/gtest.h>

#include <ostream>

#include "formwork/guard/guard.hpp"

namespace formwork::guard {
namespace {

// Compiles small rule sources and compares the dump of each result, as text, with a stored tree. A
// row of the table holds one source and its expected dump; the parameterised test runs once per
// row, so new syntax is covered by adding a row and no new test code. The rows share no state.
struct TreeCase {
  // Used only as a label in failure output; it takes no part in the comparison.
  const char* construct;
  const char* source;
  // Compared character for character: two spaces per level of depth, and a newline after every
  // line, the last included.
  const char* tree;
};

// The dump is normalised, so a tree can differ from its source in spelling and order. In the
// second row the `let` written after the rule comes out before it, and `!empty` becomes `NOT
// EMPTY`. Clauses outside a named rule gather under `default`, a line that is absent when the
// source holds only assignments.
const TreeCase kTrees[] = {
    {"assignment of a filtered query", "let buckets = Resources.*[ Type == 'AWS::S3::Bucket' ]",
     "let buckets = Resources.*[Type == \"AWS::S3::Bucket\"]\n"},
    {"named rule with a when guard; a variable declared after its use",
     "rule r when %x !empty { Properties.A exists }\nlet x = Resources.*",
     "let x = Resources.*\n"
     "rule r\n"
     "  when\n"
     "    %x NOT EMPTY\n"
     "  Properties.A EXISTS\n"},
    {"type block with its own condition",
     "AWS::S3::Bucket when Properties.V exists { Properties.V.Status == 'Enabled' }",
     "default\n"
     "  type AWS::S3::Bucket\n"
     "    conditions\n"
     "      Properties.V EXISTS\n"
     "    Properties.V.Status == \"Enabled\"\n"},
    {"block over a filter, some, [*], != and a custom message",
     "Resources.*[ Type == /^AWS::IAM::/ ] { some Properties.Policies[*].PolicyName != \"admin\" <<no admin>> }",
     "default\n"
     "  block Resources.*[Type == /^AWS::IAM::/]\n"
     "    some Properties.Policies[*].PolicyName != \"admin\" <<no admin>>\n"},
    {"this, an index, a half-open range and a disjunction",
     "this.Ports[0] IN r[1, 1024) or this.Ports[0] in [8080, 8443]",
     "default\n"
     "  or\n"
     "    this.Ports[0] IN r[1,1024)\n"
     "    this.Ports[0] IN [8080, 8443]\n"},
    {"rule references, negated with not and !", "rule a { b } rule b { not c\n !c } rule c { Tags is_list }",
     "rule a\n"
     "  rule b\n"
     "rule b\n"
     "  not rule c\n"
     "  not rule c\n"
     "rule c\n"
     "  Tags IS_LIST\n"},
    {"parameterised rule and its call", "rule p(x) { %x == 1 } rule q { p(Count) }",
     "rule p(x)\n"
     "  %x == 1\n"
     "rule q\n"
     "  call p(Count)\n"},
    {"function calls in assignments", "let n = count(Resources.*)\nlet u = to_upper(\"a\")\nlet j = join(%u, \",\")",
     "let n = count(Resources.*)\n"
     "let u = to_upper(\"a\")\n"
     "let j = join(%u, \",\")\n"},
    {"key filter", "Resources[ keys == /^Prod/ ].Type == 'AWS::S3::Bucket'",
     "default\n"
     "  Resources[keys == /^Prod/].Type == \"AWS::S3::Bucket\"\n"},
    {"when block inside a rule; OR in capitals; comments",
     "rule w { # sizes\n when Enabled == true { Size >= 1 OR Size <= 10 } this is_struct }",
     "rule w\n"
     "  when\n"
     "    conditions\n"
     "      Enabled == true\n"
     "    or\n"
     "      Size >= 1\n"
     "      Size <= 10\n"
     "  this IS_STRUCT\n"},
    {"map literal with a pattern; unary checks in both cases; NOT IN",
     "Tags == {Key: \"env\", Value: /prod|dev/} Name IS_STRING X not exists Y NOT IN ['a'] Z !empty",
     "default\n"
     "  Tags == {Key: \"env\", Value: /prod|dev/}\n"
     "  Name IS_STRING\n"
     "  X NOT EXISTS\n"
     "  Y NOT IN [\"a\"]\n"
     "  Z NOT EMPTY\n"},
    {"quoted keys, null, a key taken from a variable",
     "let names = ['A']\nProperties.'Fn::GetAtt'[1] == null Parameters.%names.Type == \"String\"",
     "let names = [\"A\"]\n"
     "default\n"
     "  Properties.Fn::GetAtt[1] == null\n"
     "  Parameters.%names.Type == \"String\"\n"},
    {"assignment inside a block, := and nested blocks",
     "Resources.* { let t := Type\n Properties { Name == %t } }",
     "default\n"
     "  block Resources.*\n"
     "    let t = Type\n"
     "    block Properties\n"
     "      Name == %t\n"},
};

// Found by argument-dependent lookup, so it must stay in the namespace of `TreeCase`. Without it
// the framework would print the raw bytes of the struct, which are only pointers.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.construct; }

class ParseTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ParseTree, GivesTheGoldenTree) {
  const TreeCase& c = GetParam();
  auto rules = compile(c.source);
  // Must be an ASSERT: it leaves the test before the next line dereferences a result that holds an
  // error.
  ASSERT_TRUE(rules.ok()) << c.construct << ": " << rules.error().text();
  EXPECT_EQ(dump_tree(*rules), c.tree) << c.construct;
}

// Instances are named by row index, so a row inserted in the middle renumbers those after it and
// shifts what a test filter selects.
INSTANTIATE_TEST_SUITE_P(Constructs, ParseTree, testing::ValuesIn(kTrees));

}  // namespace
}  // namespace formwork::guard
