// Texts joined or substituted from values that conditions choose: the alternatives of such a
// value are the text of each choice of branches with its scenario (an item whose branch is
// AWS::NoValue left out of a joined list, a condition decided once on every way, choices the
// conditions rule out dropped, unknown parts kept as the partly known reading shows them), and a
// value with more choices than one value may have is read without them, with the budget recorded.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "queries_support.hpp"

namespace {

namespace tm = formwork::template_model::model;
namespace resolved = formwork::template_model::resolver;
namespace budget = formwork::template_model::budget;
using queries_test::build_model;

constexpr std::string_view kJoinedTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
  D: !Equals [!Ref Name, x]
Resources:
  B:
    Type: AWS::S3::Bucket
  R:
    Type: T
    Properties:
      Plain: !Join ['', [a, b]]
      Item: !Join ['.', [t3, !If [C, micro, bogus]]]
      Removed: !Join ['-', [a, !If [C, !Ref AWS::NoValue, b], c]]
      Nested: !Join ['', [!If [C, !If [D, x, y], z], !If [C, '1', !Ref AWS::NoValue]]]
      Same: !Join ['', [!If [C, a, b], !If [C, c, d]]]
      RuledOut: !Join ['', [!If [C, a, b], !If [NotC, c, d]]]
      Partition: !Join ['', [!If [C, arn:aws-us-gov, arn:aws], ':s3:::', !Ref B]]
      WholeList: !Join [',', !If [C, [a, !If [D, b, c]], [d]]]
      Enclosed: !If [C, !Join ['', [!If [C, a, b], x]], y]
      SubVariable: !Sub ['${A}-x', {A: !If [C, a, b]}]
      SubWithReference: !Sub ['${Name}-${A}', {A: !If [C, a, b]}]
      SubTwice: !Sub ['${A}${A}', {A: !If [C, a, b]}]
      SubUnused: !Sub ['x', {A: !If [C, a, b]}]
      SubInJoin: !Join ['/', [!Sub ['${A}', {A: !If [D, p, q]}], z]]
)";

std::string shown(const resolved::ResolvedValuePtr& v) {
  if (v == nullptr) return "(absent)";
  if (const auto* c = v->as<resolved::Concrete>()) return c->value().dump();
  if (const auto* d = v->as<resolved::Dynamic>()) return "Dyn(" + d->reason + ")";
  return std::string(resolved::value_kind_name(v->kind()));
}

// "value scenario" of each alternative, scenario as "name=truth;" pairs.
std::set<std::string> alternative_lines(const tm::SemanticModel& m, std::string_view path) {
  std::set<std::string> out;
  for (const auto& a : tm::value_alternatives(m, "R", path)) {
    std::string line = shown(a.value) + " ";
    for (const auto& [name, truth] : a.scenario.entries()) line += name + (truth ? "=true;" : "=false;");
    out.insert(line);
  }
  return out;
}

TEST(JoinedAlternatives, EachChoiceOfBranchesGivesItsText) {
  const auto m = build_model(kJoinedTemplate);
  ASSERT_TRUE(m);
  struct JoinedCase {
    const char* path;
    std::set<std::string> expected;
  };
  const JoinedCase cases[] = {
      {"Plain", {R"("ab" )"}},
      {"Item", {R"("t3.micro" C=true;)", R"("t3.bogus" C=false;)"}},
      {"Removed", {R"("a-c" C=true;)", R"("a-b-c" C=false;)"}},
      {"Nested", {R"("x1" C=true;D=true;)", R"("y1" C=true;D=false;)", R"("z" C=false;)"}},
      {"Same", {R"("ac" C=true;)", R"("bd" C=false;)"}},
      {"RuledOut", {R"("ad" C=true;NotC=false;)", R"("bc" C=false;NotC=true;)"}},
      {"Partition",
       {"Dyn(Join:arn:aws-us-gov:s3:::{ref:B}) C=true;", "Dyn(Join:arn:aws:s3:::{ref:B}) C=false;"}},
      {"WholeList", {R"("a,b" C=true;D=true;)", R"("a,c" C=true;D=false;)", R"("d" C=false;)"}},
      {"Enclosed", {R"("ax" C=true;)", R"("y" C=false;)"}},
      {"SubVariable", {R"("a-x" C=true;)", R"("b-x" C=false;)"}},
      {"SubWithReference", {"Dyn(Sub:${Name}-a) C=true;", "Dyn(Sub:${Name}-b) C=false;"}},
      {"SubTwice", {R"("aa" C=true;)", R"("bb" C=false;)"}},
      // A variable the template never uses chooses nothing.
      {"SubUnused", {"Dyn(Sub:x) "}},
      {"SubInJoin", {R"("p/z" D=true;)", R"("q/z" D=false;)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(alternative_lines(*m, c.path), c.expected) << c.path;
  EXPECT_TRUE(m->budget_tracker->recorded().empty());
}

// One Fn::Join over n items, each chosen by a condition of its own on a parameter of its own.
std::string join_of_chosen_items(std::size_t n) {
  std::string parameters;
  std::string conditions;
  std::string items;
  for (std::size_t i = 0; i < n; ++i) {
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{0}: !Equals [!Ref P{0}, v]\n", i);
    items += fmt::format("{}!If [C{}, a, b]", i == 0 ? "" : ", ", i);
  }
  return "Parameters:\n" + parameters + "Conditions:\n" + conditions +
         "Resources:\n  R:\n    Type: T\n    Properties:\n      Joined: !Join ['', [" + items + "]]\n";
}

TEST(JoinedAlternatives, ChoicesPastTheLimitAreReadWithoutThemAndTheBudgetRecorded) {
  struct LimitCase {
    std::size_t items;
    std::size_t alternatives;
    bool recorded;
  };
  // 2^12 choices is the most one value may have.
  const LimitCase cases[] = {{3, 8, false}, {12, tm::VALUE_ALTERNATIVE_LIMIT, false}, {13, 1, true}};
  for (const auto& c : cases) {
    const auto m = build_model(join_of_chosen_items(c.items));
    ASSERT_TRUE(m);
    const auto alternatives = tm::value_alternatives(*m, "R", "Joined");
    EXPECT_EQ(alternatives.size(), c.alternatives) << c.items;
    const auto recorded = m->budget_tracker->recorded();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), budget::BudgetKind::ScenarioCombinationsPerValue) == 1,
              c.recorded)
        << c.items;
  }
}

// The texts a function makes inside the template's own Fn::If are read one written Fn::If at a
// time: each made text at the written branch that holds it, under that branch's condition and
// its own choices; a text written in a branch is the template's, not a made one, and a choice
// the conditions rule out gives none.
TEST(JoinedAlternatives, MadeTextsKeepTheWrittenBranchesAroundThem) {
  const auto m = build_model(R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
  D: !Equals [!Ref Name, x]
Resources:
  R:
    Type: T
    Properties:
      A: !If [C, !Join ['', [!If [D, x, y], '-', !If [NotC, never, z]]], written]
      B: !If [C, !If [D, !Sub ['${V}!', {V: !If [NotC, never, p]}], q], r]
)");
  ASSERT_TRUE(m);
  std::vector<std::string> got;
  for (const auto& made : tm::made_texts_in_branches(*m)) {
    std::string scenario;
    for (const auto& [name, truth] : made.scenario.entries()) scenario += fmt::format("{}={};", name, truth);
    got.push_back(fmt::format("{} {} {} {}", made.logical_id, made.path, *made.text, scenario));
  }
  const std::vector<std::string> expected = {
      "R Properties.A.Fn::If.1 x-z C=true;D=true;NotC=false;",
      "R Properties.A.Fn::If.1 y-z C=true;D=false;NotC=false;",
      "R Properties.B.Fn::If.1.Fn::If.1 p! C=true;D=true;NotC=false;",
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
