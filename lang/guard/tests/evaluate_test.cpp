// The evaluation table: a rule file and a document in, the status of every rule out.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "formwork/guard/guard.hpp"

namespace formwork::guard {
namespace {

// Uses an expectation because the fatal assertions of GoogleTest work only in functions returning
// void. A document that does not parse is therefore recorded as a failure, and the test goes on
// with whatever v holds.
Value doc(const char* json) {
  Value v;
  std::string err = parse_json(json, v);
  EXPECT_EQ(err, "") << json;
  return v;
}

// "name=STATUS name=STATUS ..." in declaration order.
std::string statuses(const char* rules, const Value& d) {
  auto set = compile(rules);
  // Errors come back as text in place of the statuses, so a row that does not compile or evaluate
  // fails its comparison with the message in view.
  if (!set) return "compile error: " + set.error().text();
  auto rep = evaluate(*set, d);
  if (!rep) return "evaluation error: " + rep.error().text();
  std::string out;
  // The separator is added only once something has been written, giving "a=PASS b=FAIL" with no
  // space at either end.
  for (const auto& r : rep->rules) out += (out.empty() ? "" : " ") + r.name + "=" + status_name(r.status);
  return out;
}

// The expected field has to match the format of statuses exactly, including the order of the
// rules.
struct EvalCase {
  const char* what;
  const char* rules;
  const char* document;
  const char* expected;
};

// The three resources differ on purpose: A has versioning and one tag, B has no Versioning key and
// an empty tag list, and Q has another type and a number to compare. Many rows and the tree tests
// below depend on these gaps, so filling one in changes their results.
constexpr const char* kBuckets = R"({"Resources":{
  "A":{"Type":"AWS::S3::Bucket","Properties":{"Versioning":{"Status":"Enabled"},"Tags":[{"Key":"env","Value":"prod"}]}},
  "B":{"Type":"AWS::S3::Bucket","Properties":{"Tags":[]}},
  "Q":{"Type":"AWS::SQS::Queue","Properties":{"Delay":5}}}})";

// Two kinds of absence give different results. A filter that matches no element leaves nothing to
// check and gives SKIP, while comparing a key that is absent gives FAIL, even with !=, because
// there is no value to compare. The range rows use a Delay of 5: r[1,5] includes its end and
// passes, r(1,5) leaves it out and fails. With L holding x and y, L == 'x' fails on y, whereas
// some L == 'y' needs just one match. A map is not different from a string under !=, yet it does
// pass NOT IN.
const EvalCase kCases[] = {
    // Selection and the empty-selection rules.
    {"all selected values must hold", "rule r { Resources.*.Type == 'AWS::S3::Bucket' }", kBuckets, "r=FAIL"},
    {"some needs one", "rule r { some Resources.*.Type == 'AWS::SQS::Queue' }", kBuckets, "r=PASS"},
    {"a filter selecting nothing skips the clause",
     "rule r { Resources.*[ Type == 'AWS::SNS::Topic' ].Properties.X exists }", kBuckets, "r=SKIP"},
    {"a key that is absent fails a comparison", "rule r { Resources.B.Properties.Versioning.Status == 'Enabled' }",
     kBuckets, "r=FAIL"},
    {"!= does not hold for an absent key either", "rule r { Resources.B.Properties.Versioning.Status != 'Off' }",
     kBuckets, "r=FAIL"},
    {"not exists holds for an absent key", "rule r { Resources.B.Properties.Versioning not exists }", kBuckets,
     "r=PASS"},
    {"a variable that selected nothing is empty",
     "let t = Resources.*[ Type == 'AWS::SNS::Topic' ]\nrule e { %t empty }\nrule n { %t !empty }", kBuckets,
     "e=PASS n=FAIL"},
    {"empty on a value tests the value", "rule r { Resources.B.Properties.Tags empty }\nrule s { Resources.A.Properties.Tags empty }",
     kBuckets, "r=PASS s=FAIL"},
    {"a when guard that does not pass skips the rule",
     "let t = Resources.*[ Type == 'AWS::SNS::Topic' ]\nrule r when %t !empty { %t.Properties.X exists }", kBuckets,
     "r=SKIP"},
    {"a document without the section skips a guarded rule",
     "let b = Resources.*[ Type == 'AWS::S3::Bucket' ]\nrule r when %b !empty { %b.Properties exists }", "{}",
     "r=SKIP"},
    // Blocks.
    {"a type block over an absent type skips", "rule r { AWS::SNS::Topic { Properties.KmsMasterKeyId exists } }",
     kBuckets, "r=SKIP"},
    {"a type block checks every resource of its type",
     "rule r { AWS::S3::Bucket { Properties.Versioning.Status == 'Enabled' } }", kBuckets, "r=FAIL"},
    {"a type block's own condition narrows it",
     "rule r { AWS::S3::Bucket when Properties.Versioning exists { Properties.Versioning.Status == 'Enabled' } }",
     kBuckets, "r=PASS"},
    {"a block over an absent key fails", "rule r { Resources.B.Properties.Versioning { Status exists } }", kBuckets,
     "r=FAIL"},
    {"some block: one element suffices",
     "rule r { some Resources.A.Properties.Tags[*] { Key == 'env' Value == 'prod' } }", kBuckets, "r=PASS"},
    {"a block over an empty list fails (nothing to check is not a pass)",
     "rule r { Resources.B.Properties.Tags[*] { Key exists } }", kBuckets, "r=FAIL"},
    {"when block inside a rule", "rule r { when Resources.Q exists { Resources.Q.Properties.Delay >= 1 } }", kBuckets,
     "r=PASS"},
    // Disjunctions.
    {"or passes when one side passes", "rule r { Resources.A.X exists or Resources.A.Type == 'AWS::S3::Bucket' }",
     kBuckets, "r=PASS"},
    {"skip or fail fails", "rule r { Resources.*[ Type == 'none' ].X exists or Resources.A.X exists }", kBuckets,
     "r=FAIL"},
    {"skip or skip skips", "rule r { Resources.*[ Type == 'none' ].X exists OR Resources.*[ Type == 'x' ].Y exists }",
     kBuckets, "r=SKIP"},
    {"lines are a conjunction of disjunctions",
     "rule r { Resources.A.X exists or Resources.A.Type exists\n Resources.A.Y exists }", kBuckets, "r=FAIL"},
    // Rules that use rules.
    {"a referenced rule's status, and its negation",
     "rule a { Resources.Q.Properties.Delay == 5 }\nrule b { a }\nrule c { not a }\nrule d { !a }", kBuckets,
     "a=PASS b=PASS c=FAIL d=FAIL"},
    {"negating a skipped rule still skips",
     "rule a { Resources.*[ Type == 'none' ].X exists }\nrule b { not a }", kBuckets, "a=SKIP b=SKIP"},
    {"a rule as a when guard", "rule q { Resources.Q exists }\nrule r when q { Resources.Q.Properties.Delay < 10 }",
     kBuckets, "q=PASS r=PASS"},
    {"parameterised rule called with a query",
     "rule small(v) { %v < 10 }\nrule r { small(Resources.Q.Properties.Delay) }\nrule s { small(50) }", kBuckets,
     "r=PASS s=FAIL"},
    // Comparisons.
    {"IN a list, with a pattern among the members",
     "rule r { Resources.*.Type IN ['AWS::SQS::Queue', /^AWS::S3::/] }", kBuckets, "r=PASS"},
    {"NOT IN", "rule r { Resources.Q.Type not in ['AWS::SQS::Queue'] }", kBuckets, "r=FAIL"},
    {"ranges: inclusive and exclusive ends",
     "rule a { Resources.Q.Properties.Delay in r[1,5] }\nrule b { Resources.Q.Properties.Delay in r(1,5) }", kBuckets,
     "a=PASS b=FAIL"},
    {"a regular expression searches the string", "rule r { Resources.A.Type == /S3/ }\nrule s { Resources.Q.Properties.Delay == /5/ }",
     kBuckets, "r=PASS s=FAIL"},
    {"a list on the left against a scalar: every element", R"(rule a { L == 'x' }
rule b { some L == 'y' }
rule c { L != 'z' })",
     R"({"L":["x","y"]})", "a=FAIL b=PASS c=PASS"},
    {"a list on the left IN a list: each element a member", "rule a { L in ['x','y','z'] }\nrule b { L in ['x'] }",
     R"({"L":["x","y"]})", "a=PASS b=FAIL"},
    {"a map and a string are neither equal nor different",
     "rule a { M == 'x' }\nrule b { M != 'x' }\nrule c { M not in ['x'] }", R"({"M":{"k":1}})",
     "a=FAIL b=FAIL c=PASS"},
    {"numbers compare by value; strings do not equal numbers",
     "rule a { N == 5.0 }\nrule b { N == '5' }\nrule c { N >= 5 N <= 5 }\nrule d { S < 'b' }", R"({"N":5,"S":"a"})",
     "a=PASS b=FAIL c=PASS d=PASS"},
    {"ordering across types fails", "rule a { S > 1 }", R"({"S":"a"})", "a=FAIL"},
    {"map literal with a pattern value", "rule r { Resources.A.Properties.Tags[*] == {Key: 'env', Value: /pr/} }",
     kBuckets, "r=PASS"},
    {"type checks", R"(rule s { V.s is_string V.l is_list V.m is_struct V.b is_bool V.i is_int V.f is_float V.n is_null }
rule t { V.s is_int })",
     R"({"V":{"s":"x","l":[],"m":{},"b":true,"i":1,"f":1.5,"n":null}})", "s=PASS t=FAIL"},
    // Queries.
    {"keys filter", "rule r { Resources[ keys == /^[AB]$/ ].Type == 'AWS::S3::Bucket' }", kBuckets, "r=PASS"},
    {"this and an index", "rule r { Resources.A.Properties.Tags[0] { this.Key == 'env' } }", kBuckets, "r=PASS"},
    {"index out of range is absent", "rule r { Resources.A.Properties.Tags[3] exists }", kBuckets, "r=FAIL"},
    {"a key taken from a variable",
     "let names = Refs.*\nrule r { Parameters.%names.Type == 'String' }",
     R"({"Refs":["P1","P2"],"Parameters":{"P1":{"Type":"String"},"P2":{"Type":"String"}}})", "r=PASS"},
    {"[*] over a scalar is the scalar", "rule r { A[*] == 'x' }", R"({"A":"x"})", "r=PASS"},
    {"assignments in a block see that block's value",
     "rule r { Resources.* { let t = Type\n %t == Type } }", kBuckets, "r=PASS"},
    {"clauses outside any rule form the rule default", "Resources.Q.Type == 'AWS::SQS::Queue'", kBuckets,
     "default=PASS"},
};

void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.what; }

class Evaluate : public testing::TestWithParam<EvalCase> {};

TEST_P(Evaluate, GivesTheStatusOfEveryRule) {
  const EvalCase& c = GetParam();
  // Comparing one string covers the number, names and order of the rules as well as their
  // statuses.
  EXPECT_EQ(statuses(c.rules, doc(c.document)), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Evaluate, testing::ValuesIn(kCases));

// ---- the evaluation tree ----------------------------------------------------------------------

const Record* find(const Record& r, Record::Kind kind, const std::string& text_prefix) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // record itself is tried before its children, and the first match in depth-first order wins.
  if (r.kind == kind && r.text.rfind(text_prefix, 0) == 0) return &r;
  for (const auto& c : r.children)
    if (const Record* f = find(c, kind, text_prefix)) return f;
  // A found record is returned as a pointer into the tree that was passed in, so the report must
  // outlive it; null means that no record matched.
  return nullptr;
}

TEST(EvaluationTree, AnAbsentKeyIsReportedWithTheRestOfTheQuery) {
  // The text between << and >> is the author's message, expected below on the clause record
  // without its marks.
  auto set = compile("rule r { Resources.*.Properties.Versioning.Status == 'Enabled' <<turn versioning on>> }");
  ASSERT_TRUE(set.ok());
  // The document is a temporary that is gone after this statement, so the checks below rely on the
  // report not pointing into it.
  auto rep = evaluate(*set, doc(kBuckets));
  ASSERT_TRUE(rep.ok());
  // The prefix is enough to pick out the clause, as the rule has just one.
  const Record* clause = find(rep->tree.at(0), Record::Kind::Clause, "Resources");
  ASSERT_NE(clause, nullptr);
  EXPECT_EQ(clause->status, Status::Fail);
  EXPECT_EQ(clause->message, "turn versioning on");
  // B has no Versioning and Q has none either: both reported where the walk stopped.
  ASSERT_EQ(clause->children.size(), 2u);
  // The path names the last value the walk reached, and unresolved holds the part of the query
  // still to go. For B the walk stops at Properties, leaving Versioning.Status. A does not appear
  // because its status is Enabled and the comparison holds.
  EXPECT_EQ(clause->children[0].path, "/Resources/B/Properties");
  EXPECT_EQ(clause->children[0].unresolved, "Versioning.Status");
  EXPECT_EQ(clause->children[1].path, "/Resources/Q/Properties");
}

TEST(EvaluationTree, AFailingValueIsReportedWithItsPath) {
  auto set = compile("rule r { Resources.Q.Properties.Delay > 10 }");
  ASSERT_TRUE(set.ok());
  auto rep = evaluate(*set, doc(kBuckets));
  ASSERT_TRUE(rep.ok());
  const Record* clause = find(rep->tree.at(0), Record::Kind::Clause, "Resources");
  ASSERT_NE(clause, nullptr);
  // Delay is 5 and the clause asks for more than 10, so the one selected value fails and is
  // listed.
  ASSERT_EQ(clause->children.size(), 1u);
  EXPECT_EQ(clause->children[0].path, "/Resources/Q/Properties/Delay");
  EXPECT_EQ(clause->children[0].text, "5");
  // Empty because the whole query was resolved; this tells a wrong value from an absent one.
  EXPECT_EQ(clause->children[0].unresolved, "");
}

TEST(EvaluationTree, DisjunctionsAndNestedRulesAreReported) {
  // The line break inside outer joins the disjunction and the reference to inner as two
  // conditions, and both fail, so each leaves a record to look at.
  auto set = compile(
      "rule inner { Resources.A.Missing exists }\n"
      "rule outer { Resources.B.X exists or Resources.B.Y exists\n inner }");
  ASSERT_TRUE(set.ok());
  auto rep = evaluate(*set, doc(kBuckets));
  ASSERT_TRUE(rep.ok());
  ASSERT_EQ(rep->tree.size(), 2u);
  // The tree has one entry for each rule in order of declaration, so index 1 is outer.
  const Record& outer = rep->tree[1];
  EXPECT_EQ(outer.text, "outer");
  const Record* either = find(outer, Record::Kind::Disjunction, "or");
  ASSERT_NE(either, nullptr);
  EXPECT_EQ(either->status, Status::Fail);
  EXPECT_EQ(either->children.size(), 2u);  // both sides, each failing
  const Record* ref = find(outer, Record::Kind::RuleCall, "inner");
  ASSERT_NE(ref, nullptr);
  // The call record contains a record of the rule it calls, with that rule's own clauses beneath.
  // Searching from the call rather than from the top of the tree shows that the cause can be
  // followed from outer.
  const Record* nested = find(*ref, Record::Kind::Rule, "inner");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->status, Status::Fail);
  EXPECT_NE(find(*nested, Record::Kind::Clause, "Resources.A.Missing"), nullptr);
}

TEST(EvaluationTree, PassingClausesCarryNoDetail) {
  // The second side names an absent key and would fail by itself, so the empty child list checked
  // below shows that a passing disjunction reports nothing of it.
  auto set = compile("rule r { Resources.A.Type exists or Resources.A.Nope exists }");
  ASSERT_TRUE(set.ok());
  auto rep = evaluate(*set, doc(kBuckets));
  ASSERT_TRUE(rep.ok());
  const Record* either = find(rep->tree.at(0), Record::Kind::Disjunction, "or");
  ASSERT_NE(either, nullptr);
  EXPECT_EQ(either->status, Status::Pass);
  EXPECT_TRUE(either->children.empty());
}

TEST(FileStatus, FailWinsThenPass) {
  // With only A in the document, a passes and b fails, which fails the file. Adding B makes both
  // pass. Rule c filters the number 1, which has no x to match, and must not keep the file from
  // passing.
  auto set = compile("rule a { A exists }\nrule b { B exists }\nrule c { A[ x == 1 ].y exists }");
  ASSERT_TRUE(set.ok());
  // The temporary report lives until the end of the full expression, long enough for its status to
  // be read.
  EXPECT_EQ(evaluate(*set, doc(R"({"A":1})"))->status, Status::Fail);
  EXPECT_EQ(evaluate(*set, doc(R"({"A":1,"B":2})"))->status, Status::Pass);
}

}  // namespace
}  // namespace formwork::guard
