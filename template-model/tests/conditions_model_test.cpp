// The condition model: construction, implications, mutex groups, the Rules section, notes,
// and the four checks on the Conditions section.
#include <gtest/gtest.h>

#include <algorithm>

#include "conditions_fixture.hpp"
#include "formwork/common/log.hpp"

namespace formwork::template_model::conditions {
namespace {

using testing::cond_ref;
using testing::declared;
using testing::eq_ref;
using testing::IrFixture;

// Builds condition models from small hand-made Conditions sections and checks what is derived from
// them: implications, mutex groups, candidate values, log lines, and the reports on cycles,
// undefined references, equivalent conditions and fixed outcomes. The section has to be set on the
// fixture before model() is called, since the model is built from the fixture's IR at that point.
// Rules and inline conditions are added to a finished model afterwards, and the derived data has
// to follow. The parameters in this table carry no allowed values, so the literals come from the
// conditions alone.
const ParameterTable kParams = testing::params_of({{"Env", declared()}, {"Stage", declared()}, {"Size", declared()}});

TEST(ConditionModelBuild, MissingOrMalformedSectionGivesAnEmptyModel) {
  for (const Json& section : {Json(nullptr), Json::array({1, 2}), Json("text")}) {
    // The sink must exist before the model is built, because the summary line is logged during
    // construction.
    log::CapturingSink sink(log::Level::Info);
    IrFixture f;
    // The null entry stands for a missing section: nothing is set on the IR, rather than a Null
    // node being added.
    if (!section.is_null()) f.conditions(section);
    ConditionModel m = f.model(kParams);
    EXPECT_TRUE(m.conditions().empty());
    EXPECT_TRUE(m.implications().empty());
    EXPECT_TRUE(m.mutex_groups().empty());
    EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::conditions",
                              "Condition model: 0 conditions, 0 mutex groups (params: []), 0 implications"))
        << section.dump();
  }
}

TEST(ConditionModelBuild, KeepsSectionOrderAndLaterDuplicatesReplace) {
  IrFixture f;
  // Duplicate keys cannot be written in JSON text; build the section node by hand.
  NodeId a = f.add(cond_ref("X"));
  NodeId b = f.add(eq_ref("Env", "prod"));
  NodeId c = f.add(cond_ref("Y"));
  // The members are put in place through the arena afterwards, which allows the key B to appear
  // twice.
  f.ir.conditions = f.add(Json::object());
  f.ir.arena.set(f.ir.conditions,
                 SpannedNode{ROOT_PATH, Node::Object{{{"B", a}, {"A", b}, {"B", c}}}, SourceSpan::none()});
  ConditionModel m = f.model(kParams);
  // B keeps the position of its first entry but takes the expression of the second, so the order
  // is B, A and B now refers to Y.
  EXPECT_EQ(m.names(), (std::vector<std::string_view>{"B", "A"}));
  EXPECT_EQ(*m.conditions().find("B"), ConditionExpr::ref("Y"));
}

TEST(ConditionModelBuild, ImplicationsGroupsAndLog) {
  log::CapturingSink sink(log::Level::Info);
  IrFixture f;
  f.conditions(Json{
      {"A", {{"Fn::And", Json::array({cond_ref("B"), {{"Fn::And", Json::array({cond_ref("C"), cond_ref("D")})}}})}}},
      {"E", {{"Fn::And", Json::array({cond_ref("B"), eq_ref("Env", "prod")})}}},
      {"F", {{"Fn::Not", Json::array({{{"Fn::And", Json::array({cond_ref("B")})}}})}}},
      {"G", {{"Fn::Or", Json::array({cond_ref("B"), {{"Fn::Or", Json::array({cond_ref("D")})}}})}}},
      {"X", eq_ref("Env", "prod")},
      {"Y", eq_ref("Env", "dev")},
      {"Z", {{"Fn::Not", Json::array({eq_ref("Env", "test")})}}},
      {"S", eq_ref("Stage", "one")},
      {"R1", eq_ref("AWS::Region", "us-east-1")},
      {"R2", eq_ref("AWS::Region", "us-west-2")},
  });
  ConditionModel m = f.model(kParams);
  // An And implies its operands, and A reaches C and D through the nested And. An Or is implied by
  // its operands, hence B and D imply G. F gives nothing because its And sits under a Not, and the
  // Equals inside E names no condition.
  EXPECT_EQ(m.implications(), (std::vector<Implication>{
                                  {"A", "B"}, {"A", "C"}, {"A", "D"}, {"E", "B"}, {"B", "G"}, {"D", "G"}}));
  // Only X and Y form a group, as two plain tests of one declared parameter. Z is negated, the
  // test in E is nested, S is alone on Stage, and R1 and R2 test a pseudo parameter.
  ASSERT_EQ(m.mutex_groups().size(), 1u);
  EXPECT_EQ(m.mutex_groups()[0], (MutexGroup{{"X", "Y"}, "Env", {"prod", "dev"}}));
  EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::conditions",
                            "Condition model: 10 conditions, 1 mutex groups (params: [\"Env\"]), 6 implications"));
  // Size is declared but not used by a condition, and AWS::Region is a pseudo parameter, so
  // neither is listed.
  EXPECT_EQ(m.referenced_params(), (std::vector<std::string>{"Env", "Stage"}));
}

TEST(ConditionModelBuild, SameLiteralTwiceStaysInOneGroup) {
  IrFixture f;
  f.conditions(Json{{"P1", eq_ref("Env", "prod")}, {"P2", eq_ref("Env", "prod")}});
  ConditionModel m = f.model(kParams);
  ASSERT_EQ(m.mutex_groups().size(), 1u);
  // Values run parallel to the group's conditions, so equal literals are both kept. Being in one
  // group therefore does not make two conditions exclusive: P1 and P2 both hold when Env is
  // "prod".
  EXPECT_EQ(m.mutex_groups()[0].values, (std::vector<std::string>{"prod", "prod"}));
}

TEST(ConditionModelRules, RegistrationAddsSyntheticConditionsAndPairs) {
  IrFixture f;
  f.conditions(Json{{"IsProd", eq_ref("Env", "prod")}});
  NodeId rule_cond = f.add(eq_ref("Env", "prod"));
  NodeId assert0 = f.add(eq_ref("Size", "large"));
  NodeId assert2 = f.add(eq_ref("Size", "small"));
  NodeId lone = f.add(eq_ref("Stage", "x"));
  ConditionModel m = f.model(kParams);
  const CandidateMap* before = &m.candidate_values();
  // Reading the candidates here, before the rules are registered, lets the last check show that
  // later calls do not return the old values. The pointer is not used again after registration.
  EXPECT_EQ(before->at("Env"), (std::vector<std::string>{std::string(UNKNOWN_CANDIDATE), "prod"}));

  // The NO_NODE in the middle is skipped without renumbering, so the assertions of Limits are
  // named _0 and _2. A name thus keeps pointing at the assertion's position in the rule.
  m.register_rule_implications(
      f.ir, {RuleEntry{"Limits", rule_cond, {assert0, NO_NODE, assert2}}, RuleEntry{"Free", NO_NODE, {lone}}});
  for (const char* name : {"__rule_cond_Limits", "__rule_assert_Limits_0", "__rule_assert_Limits_2",
                           "__rule_assert_Free_0"}) {
    EXPECT_TRUE(m.conditions().contains(name)) << name;
  }
  EXPECT_FALSE(m.conditions().contains("__rule_assert_Limits_1"));
  // A pair needs a rule condition to start from. Free has none, so its assertion becomes a
  // condition but appears in no pair.
  EXPECT_EQ(m.rule_implications(), (std::vector<std::pair<std::string, std::string>>{
                                       {"__rule_cond_Limits", "__rule_assert_Limits_0"},
                                       {"__rule_cond_Limits", "__rule_assert_Limits_2"}}));
  // Groups are derived anew from the enlarged map, and the cache is rebuilt from it.
  ASSERT_EQ(m.mutex_groups().size(), 2u);
  // The rule's condition joins IsProd because both test Env. The second group comes from the two
  // Size assertions; Stage has a single test and forms none.
  EXPECT_EQ(m.mutex_groups()[0].conditions, (std::vector<std::string>{"IsProd", "__rule_cond_Limits"}));
  EXPECT_EQ(m.candidate_values().at("Size"), (std::vector<std::string>{std::string(UNKNOWN_CANDIDATE), "large", "small"}));
}

TEST(ConditionModelNotes, KeepsTheFirstFiveAndFormatsAssumptions) {
  IrFixture f;
  ConditionModel m = f.model();
  // Six notes are recorded and the sixth is dropped, so the earliest ones survive.
  for (int i = 0; i < 6; ++i) m.record_curtailed_analysis("note " + std::to_string(i));
  auto notes = m.curtailment_notes();
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(notes.front(), "note 0");
  EXPECT_EQ(notes.back(), "note 4");

  // Names starting with two underscores are shown as "<inline condition>", and sorting follows the
  // shown text: "<" comes before "A", whereas the raw name would sort after "B". A single
  // underscore, as in the last check, is an ordinary name.
  EXPECT_EQ(format_satisfiability_assumptions({{"B", true}, {"__rule_cond_X", false}, {"A", false}}),
            "<inline condition>=false, A=false, B=true");
  EXPECT_EQ(format_satisfiability_assumptions({}), "");
  EXPECT_EQ(format_satisfiability_assumptions({{"_", true}, {"__", false}}), "<inline condition>=false, _=true");
}

// ---- Checks ------------------------------------------------------------------------------------

using Cycles = std::vector<std::vector<std::string>>;

TEST(ConditionChecks, CyclesFollowTheSearchPath) {
  struct Case {
    const char* name;
    Json section;
    Cycles want;
  };
  // A cycle is the part of the search path from the repeated name onwards. Entered from A, the
  // path A, C, D, B returns to C, so the report is C, D, B without A. Each closing reference is
  // reported, so a condition that names itself twice gives two entries, and an undefined target
  // gives none.
  const Case cases[] = {
      {"three-cycle", Json{{"C", cond_ref("A")}, {"A", cond_ref("B")}, {"B", cond_ref("C")}}, {{"A", "B", "C"}}},
      {"entered from outside", Json{{"B", cond_ref("C")}, {"C", cond_ref("D")}, {"D", cond_ref("B")}, {"A", cond_ref("C")}},
       {{"C", "D", "B"}}},
      {"two separate", Json{{"D", cond_ref("C")}, {"A", cond_ref("B")}, {"B", cond_ref("A")}, {"C", cond_ref("D")}},
       {{"A", "B"}, {"C", "D"}}},
      {"self twice", Json{{"A", {{"Fn::And", Json::array({cond_ref("A"), cond_ref("A")})}}}}, {{"A"}, {"A"}}},
      {"missing target", Json{{"A", cond_ref("Missing")}}, {}},
  };
  for (const auto& c : cases) {
    IrFixture f;
    f.conditions(c.section);
    EXPECT_EQ(f.model(kParams).detect_cycles(), c.want) << c.name;
  }
}

TEST(ConditionChecks, LongChainsAreWalkedWithoutRecursion) {
  // 100,000 conditions, each referring to the next; the last refers back to the first.
  constexpr int N = 100000;
  IrFixture f;
  std::vector<std::pair<std::string, Json>> section;
  // Zero padding makes the sorted order of the names equal to their numeric order, so the search
  // starts at C000000 whether it goes by name or by section order. The checks on front() and
  // back() depend on that.
  auto name = [](int i) { return fmt::format("C{:06}", i); };
  // The modulo closes the ring: condition 99,999 refers to condition 0.
  for (int i = 0; i < N; ++i) section.emplace_back(name(i), cond_ref(name((i + 1) % N)));
  f.conditions(section);
  ConditionModel m = f.model(kParams);
  Cycles cycles = m.detect_cycles();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].size(), static_cast<std::size_t>(N));
  EXPECT_EQ(cycles[0].front(), name(0));
  EXPECT_EQ(cycles[0].back(), name(N - 1));
}

TEST(ConditionChecks, CycleReportIsBoundedForQuadraticShapes) {
  // Every condition refers to the next one and back to the first: each closes a cycle over the
  // whole path so far, so reporting them all would take about n^2/2 names.
  constexpr int N = 2000;
  IrFixture f;
  std::vector<std::pair<std::string, Json>> section;
  auto name = [](int i) { return fmt::format("C{:05}", i); };
  for (int i = 0; i < N; ++i) {
    // The reference back to the first condition is written before the one to the next, so
    // condition i closes its cycle of i + 1 names before the search goes deeper. For 2,000
    // conditions the full report would hold 2000 * 2001 / 2 = 2,001,000 names.
    Json refs = Json::array({cond_ref(name(0))});
    if (i + 1 < N) refs.push_back(cond_ref(name(i + 1)));
    section.emplace_back(name(i), Json{{"Fn::And", refs}});
  }
  f.conditions(section);
  log::CapturingSink sink(log::Level::Warn);
  Cycles cycles = f.model(kParams).detect_cycles();
  std::size_t total = 0;
  for (const auto& c : cycles) total += c.size();
  // The limit applies to the names summed over all reported cycles, not to the number of cycles.
  EXPECT_LE(total, MAX_CYCLE_REPORT_NAMES);
  ASSERT_GE(cycles.size(), 2u);
  // The report keeps the cycles found first: the first condition's reference to itself, then the
  // pair closed by the second. Cutting the report short must also leave a warning in the log.
  EXPECT_EQ(cycles[0], std::vector<std::string>{name(0)});
  EXPECT_EQ(cycles[1], (std::vector<std::string>{name(0), name(1)}));
  EXPECT_FALSE(sink.records_for("template_model::conditions").empty());
}

TEST(ConditionChecks, UndefinedReferencesSortedWithRepeats) {
  IrFixture f;
  f.conditions(Json{{"B", {{"Fn::Or", Json::array({cond_ref("Z"), cond_ref("Y"), cond_ref("Z")})}}},
                    {"A", {{"Fn::Not", Json::array({cond_ref("Q")})}}},
                    {"C", cond_ref("A")}});
  // Pairs are ordered by condition and then by missing name, with one entry per reference, so the
  // two uses of Z in B give two. C refers to A, which exists, and adds nothing.
  EXPECT_EQ(f.model(kParams).undefined_condition_refs(),
            (std::vector<std::pair<std::string, std::string>>{{"A", "Q"}, {"B", "Y"}, {"B", "Z"}, {"B", "Z"}}));
}

TEST(ConditionChecks, EquivalentConditions) {
  IrFixture f;
  f.conditions(Json{
      {"Z", eq_ref("Env", "prod")},
      {"X", {{"Fn::Equals", Json::array({"prod", {{"Ref", "Env"}}})}}},
      {"Y", eq_ref("Env", "prod")},
      {"A", {{"Fn::And", Json::array({cond_ref("B"), cond_ref("C")})}}},
      {"D", {{"Fn::And", Json::array({cond_ref("C"), cond_ref("B")})}}},
      {"O1", {{"Fn::Equals", Json::array({{{"Ref", "Env"}}, 1.5})}}},
      {"O2", {{"Fn::Equals", Json::array({{{"Ref", "Env"}}, 1.5})}}},
      {"I1", {{"Fn::And", Json::array({cond_ref("B"), {{"Fn::Bad", 1}}})}}},
      {"I2", {{"Fn::And", Json::array({cond_ref("B"), {{"Fn::Bad", 1}}})}}},
      {"R1", cond_ref("T")},
      {"R2", cond_ref("T")},
  });
  ConditionModel m = f.model(kParams);
  // This has the same expression as R1 and R2 but must not show up in the result, as its name
  // marks it as an inline condition.
  m.add_conditions({{"__inline_cond_7", ConditionExpr::ref("T")}});
  auto pairs = m.detect_equivalent_conditions();
  // Sorting first keeps the check independent of the order in which the pairs are found.
  std::sort(pairs.begin(), pairs.end());
  // Three equal conditions give X with Y and X with Z, but not Y with Z. O1 and O2 are left out
  // because two opaque values may differ, and I1 and I2 because they contain an Invalid part. R1
  // and R2 match although T is not defined.
  EXPECT_EQ(pairs,
            (std::vector<std::pair<std::string, std::string>>{{"A", "D"}, {"R1", "R2"}, {"X", "Y"}, {"X", "Z"}}));
}

TEST(ConditionChecks, FixedOutcomesOfEquals) {
  struct Case {
    Json expr;
    std::vector<std::pair<std::string, bool>> want;
  };
  // The reported value is that of the Equals itself, so a surrounding Not does not flip it.
  // Literals compare as text, which makes true equal to "true". A parameter or pseudo parameter
  // always equals itself, but two identical FindInMap calls are not reported.
  const Case cases[] = {
      {Json{{"Fn::Equals", {"a", "a"}}}, {{"T", true}}},
      {Json{{"Fn::Equals", {"a", "b"}}}, {{"T", false}}},
      {Json{{"Fn::Equals", {true, "true"}}}, {{"T", true}}},
      {Json{{"Fn::Not", Json::array({Json{{"Fn::Equals", {"a", "a"}}}})}}, {{"T", true}}},
      {Json{{"Fn::Equals", Json::array({{{"Ref", "Env"}}, {{"Ref", "Env"}}})}}, {{"T", true}}},
      {Json{{"Fn::Equals", Json::array({{{"Ref", "AWS::Region"}}, {{"Ref", "AWS::Region"}}})}}, {{"T", true}}},
      {Json{{"Fn::Equals", Json::array({{{"Ref", "Env"}}, {{"Ref", "Stage"}}})}}, {}},
      {Json{{"Fn::Equals", Json::array({{{"Ref", "AWS::Region"}}, {{"Ref", "AWS::Partition"}}})}}, {}},
      {eq_ref("Env", "a"), {}},
      {Json{{"Fn::Equals", Json::array({{{"Fn::FindInMap", {"M", "a", "b"}}}, {{"Fn::FindInMap", {"M", "a", "b"}}}})}},
       {}},
      {Json{{"Fn::Or", Json::array({Json{{"Fn::Equals", {"a", "a"}}}, cond_ref("X"),
                                    Json{{"Fn::And", Json::array({Json{{"Fn::Equals", {"1", 2}}}})}}})}},
       {{"T", true}, {"T", false}}},
  };
  for (const auto& c : cases) {
    IrFixture f;
    auto expr = parse_condition_expr(f.ir, f.add(c.expr), kParams);
    std::vector<std::pair<std::string, bool>> out;
    // Results are appended in the order of the walk, each under the name passed in. The Fn::Or row
    // thus gives true for "a" and "a", then false for "1" and 2 inside the nested And.
    ConditionModel::find_tautological(expr, "T", out);
    EXPECT_EQ(out, c.want) << c.expr.dump();
  }
}

}  // namespace
}  // namespace formwork::template_model::conditions
