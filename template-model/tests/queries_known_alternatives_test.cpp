// The alternatives of a value with the conditions inside it decided: each way as JSON with its
// scenario, a member or item a branch removes left out, combinations that cannot hold dropped,
// and the most items a list has in any alternative.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <fmt/format.h>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "queries_support.hpp"
#include "scaling.hpp"

namespace {

namespace tm = formwork::template_model::model;
using queries_test::build_model;

constexpr std::string_view kKnownAlternativesTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Tier: {Type: String, AllowedValues: [dev, prod]}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
Resources:
  R:
    Type: T
    Properties:
      Removed: {A: !If [C, 1, !Ref AWS::NoValue], B: x}
      Exclusive: [!If [C, a, b], !If [NotC, c, d]]
      Outer: !If [C, {K: !If [C, same, never]}, [1, 2, 3]]
      WithRef: {A: !Ref Other, B: !If [C, y, z]}
      Plain: {A: 1}
      Items: !If [C, [a, b, c], [a]]
      Chosen: !If [C, [!Ref Tier, x], !Ref Tier]
      Gone: !If [C, !Ref AWS::NoValue, kept]
  Other:
    Type: T
)";

// "value scenario" of each alternative, scenario as "name=truth;" pairs.
std::set<std::string> known_alternative_lines(const tm::SemanticModel& m, std::string_view path,
                                             tm::EnumReading enums = tm::EnumReading::FirstCandidate) {
  std::set<std::string> out;
  for (const auto& a : tm::known_alternatives(m, "R", path, enums)) {
    std::string line = a.present ? (a.has_parts ? a.value.dump() : std::string("(no parts)")) : "(absent)";
    line += a.known ? " known " : " unknown ";
    for (const auto& [name, truth] : a.scenario.entries()) line += name + (truth ? "=true;" : "=false;");
    out.insert(line);
  }
  return out;
}

TEST(KnownAlternatives, ConditionsInsideTheValueAreDecided) {
  const auto m = build_model(kKnownAlternativesTemplate);
  ASSERT_TRUE(m);
  struct KnownAlternativeCase {
    const char* path;
    std::set<std::string> expected;
  };
  const KnownAlternativeCase cases[] = {
      {"Properties.Removed", {R"({"A":1,"B":"x"} known C=true;)", R"({"B":"x"} known C=false;)"}},
      // Choices of two conditions that cannot hold together are dropped.
      {"Properties.Exclusive", {R"(["a","d"] known C=true;NotC=false;)", R"(["b","c"] known C=false;NotC=true;)"}},
      // A condition decided on the way is not split again.
      {"Properties.Outer", {R"({"K":"same"} known C=true;)", "[1,2,3] known C=false;"}},
      {"Properties.WithRef",
       {R"({"A":{"Ref":"Other"},"B":"y"} unknown C=true;)", R"({"A":{"Ref":"Other"},"B":"z"} unknown C=false;)"}},
      {"Properties.Plain", {R"({"A":1} known )"}},
      {"Properties.Plain.A", {"1 known "}},
      {"Properties.Missing", {"(absent) unknown "}},
  };
  for (const auto& c : cases) EXPECT_EQ(known_alternative_lines(*m, c.path), c.expected) << c.path;
}

TEST(KnownAlternatives, AnEnumerationIsReadAsItsFirstCandidateOrAsEachOfThem) {
  const auto m = build_model(kKnownAlternativesTemplate);
  ASSERT_TRUE(m);
  EXPECT_EQ(known_alternative_lines(*m, "Properties.Chosen"),
            (std::set<std::string>{R"(["dev","x"] unknown C=true;)", "(no parts) unknown C=false;"}));
  // Each value the deployment may choose, with the scenario of the place it stands.
  EXPECT_EQ(known_alternative_lines(*m, "Properties.Chosen", tm::EnumReading::EachCandidate),
            (std::set<std::string>{R"(["dev","x"] known C=true;)", R"(["prod","x"] known C=true;)",
                                   R"("dev" known C=false;)", R"("prod" known C=false;)"}));
}

constexpr std::string_view kComparedParametersTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, test, prod]}
  Plain: {Type: String, AllowedValues: [a, b]}
  Other: {Type: String}
Mappings:
  M: {dev: {k: d}, test: {k: t}, prod: {k: p}}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  ProdOrOther: !Or [!Condition IsProd, !Equals [!Ref Other, x]]
  Always: !Equals [a, a]
Resources:
  R:
    Type: T
    Properties:
      Env: !Ref Env
      Named: !Sub '${Env}-${Env}'
      Joined: !Join ['-', [!Ref Plain, !Ref Env]]
      Plain: !Ref Plain
      InBranch: !If [IsProd, x, !Ref Env]
      Mapped: !FindInMap [M, !Ref Env, k]
  Guarded:
    Type: T
    Condition: IsProd
    Properties:
      Env: !Ref Env
)";

// An allowed value of a parameter the conditions compare holds only where a deployment can
// choose it: each value carries what it decides of the conditions (those it leaves open, or
// that hold anyway, stay out). A parameter no condition compares gives each value everywhere.
TEST(KnownAlternatives, AnAllowedValueHoldsWhereItsChoiceCan) {
  const auto m = build_model(kComparedParametersTemplate);
  ASSERT_TRUE(m);
  struct ChoiceCase {
    const char* path;
    std::set<std::string> expected;
  };
  const std::string dev = "IsDev=true;IsProd=false;";
  const std::string test = "IsDev=false;IsProd=false;";
  const std::string prod = "IsDev=false;IsProd=true;ProdOrOther=true;";
  const ChoiceCase cases[] = {
      {"Properties.Env", {R"("dev" known )" + dev, R"("test" known )" + test, R"("prod" known )" + prod}},
      // One parameter has one value wherever it stands.
      {"Properties.Named", {R"("dev-dev" known )" + dev, R"("test-test" known )" + test, R"("prod-prod" known )" + prod}},
      {"Properties.Joined",
       {R"("a-dev" known )" + dev, R"("a-test" known )" + test, R"("a-prod" known )" + prod, R"("b-dev" known )" + dev,
        R"("b-test" known )" + test, R"("b-prod" known )" + prod}},
      {"Properties.Plain", {R"("a" known )", R"("b" known )"}},
      {"Properties.InBranch", {R"("x" known IsProd=true;)", R"("dev" known )" + dev, R"("test" known )" + test}},
      {"Properties.Mapped", {R"("d" known )" + dev, R"("t" known )" + test, R"("p" known )" + prod}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(known_alternative_lines(*m, c.path, tm::EnumReading::EachCandidate), c.expected) << c.path;
  // Under the resource's own Condition the parameter has its one value there.
  std::set<std::string> guarded;
  for (const auto& a : tm::known_alternatives(*m, "Guarded", "Properties.Env", tm::EnumReading::EachCandidate))
    guarded.insert(a.value.dump());
  EXPECT_EQ(guarded, (std::set<std::string>{R"("prod")"}));
}

// The alternatives known in full, as a value's readers that compare literal values take them:
// null where a branch removes the value, nothing for one only deployment knows, each candidate
// of an enumeration on its own.
TEST(KnownAlternatives, KnownJsonAlternatives) {
  const auto m = build_model(kKnownAlternativesTemplate);
  ASSERT_TRUE(m);
  struct KnownJsonCase {
    const char* path;
    std::set<std::string> expected;
  };
  const KnownJsonCase cases[] = {
      {"Properties.Removed", {R"({"A":1,"B":"x"} C=true;)", R"({"B":"x"} C=false;)"}},
      {"Properties.Gone", {"null C=true;", R"("kept" C=false;)"}},
      {"Properties.WithRef", {}},
      {"Properties.Chosen",
       {R"(["dev","x"] C=true;)", R"(["prod","x"] C=true;)", R"("dev" C=false;)", R"("prod" C=false;)"}},
      {"Properties.Missing", {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> got;
    for (const auto& [value, scenario] : tm::known_json_alternatives(*m, "R", c.path)) {
      std::string line = value.dump() + " ";
      for (const auto& [name, truth] : scenario.entries()) line += name + (truth ? "=true;" : "=false;");
      got.insert(line);
    }
    EXPECT_EQ(got, c.expected) << c.path;
  }
}

// A template whose resource R lists `n` references to the one parameter Mode (four allowed
// values), beside an Fn::If and a map that also reads Mode.
std::string one_parameter_in_many_places(std::size_t n) {
  std::string refs;
  for (std::size_t i = 0; i < n; ++i) refs += i == 0 ? "!Ref Mode" : ", !Ref Mode";
  return fmt::format(R"(
Parameters:
  Mode: {{Type: String, AllowedValues: [a, b, c, d]}}
  Env: {{Type: String, AllowedValues: [dev, prod]}}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: T
    Properties:
      Refs: [{}]
      WithIf: [!If [C, !Ref Mode, z], !Ref Mode]
      Members: {{A: !Ref Mode, B: {{Inner: !Ref Mode}}, Other: !Ref Env}}
)",
                     refs);
}

// A parameter has one value per deployment: every place it stands takes that value together,
// so its places never multiply the alternatives, and the work stays linear in the places.
TEST(KnownAlternatives, OneParameterTakesOneValueInAllItsPlaces) {
  for (const std::size_t n : {12u, 48u}) {
    const auto m = build_model(one_parameter_in_many_places(n));
    ASSERT_TRUE(m);
    std::set<std::string> got;
    for (const auto& [value, scenario] : tm::known_json_alternatives(*m, "R", "Properties.Refs")) {
      ASSERT_TRUE(value.is_array());
      ASSERT_EQ(value.size(), n);
      ASSERT_TRUE(scenario.empty());
      for (const auto& item : value) EXPECT_EQ(item, value[0]) << value.dump();
      got.insert(value[0].get<std::string>());
    }
    EXPECT_EQ(got, (std::set<std::string>{"a", "b", "c", "d"})) << n;
    EXPECT_EQ(tm::known_json_alternatives(*m, "R", "Properties.Refs").size(), 4u) << n;
  }
  const auto m = build_model(one_parameter_in_many_places(1));
  ASSERT_TRUE(m);
  std::set<std::string> with_if;
  for (const auto& [value, scenario] : tm::known_json_alternatives(*m, "R", "Properties.WithIf")) {
    std::string line = value.dump() + " ";
    for (const auto& [name, truth] : scenario.entries()) line += name + (truth ? "=true;" : "=false;");
    with_if.insert(line);
  }
  EXPECT_EQ(with_if, (std::set<std::string>{R"(["a","a"] C=true;)", R"(["b","b"] C=true;)", R"(["c","c"] C=true;)",
                                            R"(["d","d"] C=true;)", R"(["z","a"] C=false;)", R"(["z","b"] C=false;)",
                                            R"(["z","c"] C=false;)", R"(["z","d"] C=false;)"}));
  // Mode's places in nested members agree; a second parameter chooses on its own.
  std::set<std::string> members;
  for (const auto& [value, scenario] : tm::known_json_alternatives(*m, "R", "Properties.Members")) {
    EXPECT_EQ(value["A"], value["B"]["Inner"]) << value.dump();
    members.insert(value.dump());
  }
  EXPECT_EQ(members.size(), 8u);

  fw_test_scaling::expect_linear({{"n references to one parameter in one list (allocations)", 12, [](std::size_t n) {
                                     const auto model = build_model(one_parameter_in_many_places(n));
                                     EXPECT_TRUE(model);
                                     const long long before = fw_test_alloc::allocation_count();
                                     const auto all = tm::known_json_alternatives(*model, "R", "Properties.Refs");
                                     EXPECT_EQ(all.size(), 4u);
                                     return fw_test_alloc::allocation_count() - before;
                                   }}});
}

TEST(KnownAlternatives, MostListItems) {
  const auto m = build_model(kKnownAlternativesTemplate);
  ASSERT_TRUE(m);
  EXPECT_EQ(tm::most_list_items(*m, "R", "Properties.Items"), 3u);
  EXPECT_EQ(tm::most_list_items(*m, "R", "Properties.Exclusive"), 2u);
  EXPECT_EQ(tm::most_list_items(*m, "R", "Properties.Outer"), 3u);
  EXPECT_EQ(tm::most_list_items(*m, "R", "Properties.Plain"), 0u);
  EXPECT_EQ(tm::most_list_items(*m, "R", "Properties.Missing"), 0u);
}

constexpr std::string_view kNullMembersTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
Conditions:
  C: !Equals [!Ref Env, prod]
  NotC: !Not [!Condition C]
Resources:
  R:
    Type: T
    Properties:
      Written: {Blank: null, Removed: !Ref AWS::NoValue, Branch: !If [C, null, 1], Set: 1}
      Chosen: !If [C, {A: null}, {A: 1}]
      ChosenWithRef: !If [C, {A: null, B: !Ref Other}, !Ref AWS::NoValue]
      Never: !If [C, !If [NotC, {A: null}, {A: 1}], {A: 2}]
      Top: null
  Other:
    Type: T
)";

// A member written as null (or as AWS::NoValue) gives nothing where it is written; a branch of
// an Fn::If that gives nothing removes the key instead, and a key never written is no member.
TEST(KnownAlternatives, NullMembers) {
  const auto m = build_model(kNullMembersTemplate);
  ASSERT_TRUE(m);
  struct NullMemberCase {
    const char* path;
    std::vector<std::string> expected;  // scenarios as "name=truth;" pairs
  };
  const NullMemberCase cases[] = {
      {"Properties.Written.Blank", {""}},
      {"Properties.Written.Removed", {""}},
      {"Properties.Written.Branch", {}},
      {"Properties.Written.Set", {}},
      {"Properties.Written.Missing", {}},
      {"Properties.Chosen.A", {"C=true;"}},
      {"Properties.ChosenWithRef.A", {"C=true;"}},
      {"Properties.Never.A", {}},
      {"Properties.Top", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& scenario : tm::null_member_scenarios(*m, "R", c.path)) {
      std::string line;
      for (const auto& [name, truth] : scenario.entries()) line += name + (truth ? "=true;" : "=false;");
      got.push_back(line);
    }
    EXPECT_EQ(got, c.expected) << c.path;
  }
}

}  // namespace
