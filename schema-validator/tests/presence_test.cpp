// Presence of properties under assignments, the distinct assignments of a set of
// properties, absence witnesses, and conditions of conditional schemas against a resource.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/schema_validator/validate/presence.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::schema_json::read_if_then_else;
using testing::budget_recorded;
using testing::build_model;
// A scenario's pairs sorted by name, as canonical_assignment gives them.
using SortedPairs = std::vector<std::pair<std::string, bool>>;

// Env has three allowed values, so IsProd and IsDev can never both be true, yet both are false for
// test. NullWhenProd mirrors ProdOnly: one is there exactly when the other is not. Listed is there
// whatever the conditions say and only its second item varies. The expected rows below rest on
// these relations, so a change to AllowedValues or to a branch changes them.
constexpr const char* PRESENCE_TEMPLATE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      Always: fixed
      ProdOnly: !If [IsProd, yes, !Ref AWS::NoValue]
      DevOnly: !If [IsDev, yes, !Ref AWS::NoValue]
      Name: !If [IsProd, prod-name, !If [IsDev, dev-name, test-name]]
      Size: !If [IsProd, 10, 20]
      NullWhenProd: !If [IsProd, !Ref AWS::NoValue, short]
      Nested: {Inner: value}
      Listed: [fixed, !If [IsProd, x, y]]
)";

// Gives each test its own model of the template above. The scenario filter is state outside the
// model, so it is reset both before and after a test.
class Presence : public ::testing::Test {
 protected:
  void SetUp() override {
    // A filter left over from another test would narrow the assignments seen here, so it goes
    // before the model is built.
    reset_scenario_filter();
    model = build_model(PRESENCE_TEMPLATE);
    // A fatal failure in SetUp keeps the test body from running, which is why the tests
    // dereference model without checking it.
    ASSERT_TRUE(model);
  }
  // TearDown also runs after a failed assertion, so a test that stops early still leaves no filter
  // behind.
  void TearDown() override { reset_scenario_filter(); }
  testing::ModelPtr model;
};

// An assignment may leave conditions open, and a property counts as present when some way of
// settling them gives it. ProdOnly is therefore present under the empty assignment and absent
// under IsProd=false. It is also absent under IsDev=true: Env must then be dev, which makes IsProd
// false though the assignment does not mention it.
TEST_F(Presence, PresentUnderAnAssignment) {
  struct Row {
    const char* name;
    ConditionScenario assignment;
    bool present;
  };
  const std::vector<Row> rows = {
      {"Always", {}, true},
      {"Missing", {}, false},  // never set
      {"ProdOnly", {}, true},
      {"ProdOnly", {{"IsProd", false}}, false},
      {"ProdOnly", {{"IsDev", true}}, false},  // IsDev excludes IsProd
      {"DevOnly", {{"IsProd", false}}, true},
      {"DevOnly", {{"IsDev", false}}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} under {}", row.name, row.assignment.size()));
    EXPECT_EQ(property_present_under(*model, "Queue", "Properties", row.name, row.assignment), row.present);
  }
}

// Sorts the pairs inside each assignment but keeps the order of the assignments themselves, so the
// comparisons below also fix the order in which alternatives are returned.
std::vector<SortedPairs> canonical(const std::vector<ConditionScenario>& list) {
  std::vector<SortedPairs> out;
  for (const auto& a : list) out.push_back(canonical_assignment(a));
  return out;
}

// The alternatives of the paths are combined and only the possible combinations stay. Size has two
// (IsProd true or false) and Name has three (prod, dev, neither). Of the six pairs, three agree
// with each other: IsProd=true, IsProd=false with IsDev=true, and both false.
TEST_F(Presence, DistinctAssignmentsOfPropertySets) {
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    // Values splits wherever the content of a property differs, Presence only where a condition
    // decides whether the property is there. Listed shows the gap: two assignments by value, one
    // by presence.
    AssignmentReads reads;
    // {{}} is a list holding one assignment that fixes no condition. It is not the same as an
    // empty list, which would hold no assignment.
    std::vector<SortedPairs> expected;
  };
  const std::vector<Row> rows = {
      {"no paths: the filter alone", {}, AssignmentReads::Values, {{}}},
      {"a fixed property keeps the running list", {"Properties.Always"}, AssignmentReads::Values, {{}}},
      {"one conditional property", {"Properties.Size"}, AssignmentReads::Values, {{{"IsProd", true}}, {{"IsProd", false}}}},
      {"impossible combinations are dropped",
       {"Properties.Size", "Properties.Name"},
       AssignmentReads::Values,
       {{{"IsProd", true}}, {{"IsDev", true}, {"IsProd", false}}, {{"IsDev", false}, {"IsProd", false}}}},
      {"presence: a value chosen inside the property does not split",
       {"Properties.Listed"},
       AssignmentReads::Presence,
       {{}}},
      {"values: a value chosen inside the property splits",
       {"Properties.Listed"},
       AssignmentReads::Values,
       {{{"IsProd", true}}, {{"IsProd", false}}}},
      {"presence: a property an Fn::If removes splits",
       {"Properties.ProdOnly"},
       AssignmentReads::Presence,
       {{{"IsProd", true}}, {{"IsProd", false}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = property_scenario_assignments(*model, "Queue", row.paths, row.reads);
    // An optional without a value means that the search gave up, so this is checked before the
    // list is read.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(canonical(*got), row.expected);
  }
  // Under an installed filter every assignment carries it, and alternatives it excludes go.
  auto scope = ScenarioFilterScope::enter(ConditionScenario{{"IsDev", true}});
  // With IsDev=true installed, Env is dev and the IsProd=true alternative of Size is impossible.
  // The remaining one comes back with the filter's pair merged in.
  const auto filtered = property_scenario_assignments(*model, "Queue", {"Properties.Size"}, AssignmentReads::Values);
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(canonical(*filtered), (std::vector<SortedPairs>{{{"IsDev", true}, {"IsProd", false}}}));
}

// Lists of `n` independent two-way choices (2^n value alternatives each), at Tags and at Copy
// over the same conditions.
std::string many_alternatives_template(int n) {
  // Every condition compares a parameter of its own, and those parameters have no AllowedValues to
  // tie them together, so the choices are independent: n = 2 gives 4 combinations, n = 9 gives
  // 512.
  std::string parameters;
  std::string conditions;
  std::string items;
  for (int i = 0; i < n; ++i) {
    // Doubled braces are how fmt writes a literal brace, needed here for the YAML flow mapping.
    parameters += fmt::format("  P{}: {{Type: String}}\n", i);
    conditions += fmt::format("  C{}: !Equals [!Ref P{}, on]\n", i, i);
    items += fmt::format("        - !If [C{}, a{}, b{}]\n", i, i, i);
  }
  // The same items text goes in twice, so Tags and Copy depend on the same conditions and an
  // assignment for one settles the other.
  return fmt::format("Parameters:\n{}Conditions:\n{}Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n"
                     "    Properties:\n      Tags:\n{}      Copy:\n{}",
                     parameters, conditions, items, items);
}

TEST(PresenceBudget, MoreThan256AssignmentsGiveUpAndRecord) {
  reset_scenario_filter();
  // One choice more than the limit allows: 2^9 is 512, twice 256.
  auto model = build_model(many_alternatives_template(9));  // 512 alternatives
  ASSERT_TRUE(model);
  // Whether the list is there is decided by no condition: one assignment, never the 512 values.
  const auto presence = property_scenario_assignments(*model, "Topic", {"Properties.Tags"}, AssignmentReads::Presence);
  ASSERT_TRUE(presence.has_value());
  EXPECT_EQ(presence->size(), 1u);
  // This must be checked before the Values call below, because a recorded budget stays with the
  // model and would still be there afterwards.
  EXPECT_FALSE(budget_recorded(*model, "schemaScenarioAssignments"));
  EXPECT_FALSE(property_scenario_assignments(*model, "Topic", {"Properties.Tags"}, AssignmentReads::Values).has_value());
  EXPECT_TRUE(budget_recorded(*model, "schemaScenarioAssignments"));

  // A fresh model starts without a recorded budget. Its 2^8 = 256 assignments meet the limit
  // exactly, which shows that the limit itself is still allowed.
  auto within = build_model(many_alternatives_template(8));  // 256 alternatives, 256 assignments
  ASSERT_TRUE(within);
  const auto all = property_scenario_assignments(*within, "Topic", {"Properties.Tags"}, AssignmentReads::Values);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 256u);
  EXPECT_FALSE(budget_recorded(*within, "schemaScenarioAssignments"));
  // The presence alternatives go on with the curtailed list.
  EXPECT_FALSE(property_presence_alternatives(*model, "Topic", "Properties", "Tags", true, {}).empty());
}

TEST(PresenceBudget, MergeAttemptsPerPathAreBounded) {
  reset_scenario_filter();
  // 128 assignments at Tags, each compatible with one of Copy's 128: 16,384 merge attempts,
  // of which the 4,097th gives up.
  auto model = build_model(many_alternatives_template(7));
  ASSERT_TRUE(model);
  EXPECT_FALSE(property_scenario_assignments(*model, "Topic", {"Properties.Tags", "Properties.Copy"}, AssignmentReads::Values)
                   .has_value());
  EXPECT_TRUE(budget_recorded(*model, "schemaScenarioMergeAttempts"));
  // Each property alone has 128 assignments, below the limit of 256, so it is the merging that
  // gives up and not the count of assignments.
  EXPECT_FALSE(budget_recorded(*model, "schemaScenarioAssignments"));

  // 32 x 32 attempts stay within the budget and keep the 32 compatible pairs.
  auto within = build_model(many_alternatives_template(5));
  ASSERT_TRUE(within);
  const auto pairs = property_scenario_assignments(*within, "Topic", {"Properties.Tags", "Properties.Copy"}, AssignmentReads::Values);
  ASSERT_TRUE(pairs.has_value());
  // An assignment of Tags fixes all five conditions and so agrees with exactly one of Copy's 32.
  // The 1,024 attempts leave 32 pairs.
  EXPECT_EQ(pairs->size(), 32u);
  EXPECT_FALSE(budget_recorded(*within, "schemaScenarioMergeAttempts"));
}

// A witness is an assignment under which all the named members are missing at once. A member
// outside the present names is missing anyway and adds no constraint, while Always has no
// alternative without it and so rules out a witness. ProdOnly and DevOnly are both missing when
// Env is test.
TEST_F(Presence, AbsenceWitnesses) {
  struct Row {
    const char* name;
    std::vector<std::string> present;
    std::vector<std::string> members;
    // No value means that no such assignment exists. Empty pairs are a witness that needs no
    // condition fixed.
    std::optional<SortedPairs> witness;
  };
  const std::vector<Row> rows = {
      {"no member in the object: the filter itself", {"Always"}, {"Absent1", "Absent2"}, SortedPairs{}},
      {"a member present everywhere", {"Always", "ProdOnly"}, {"Always", "ProdOnly"}, std::nullopt},
      {"one conditional member", {"ProdOnly"}, {"ProdOnly"}, SortedPairs{{"IsProd", false}}},
      {"two members absent together", {"ProdOnly", "DevOnly"}, {"ProdOnly", "DevOnly"},
       SortedPairs{{"IsDev", false}, {"IsProd", false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = all_members_absent_witness(*model, "Queue", row.present, row.members, "Properties");
    // Comparing the two states first makes it sound to dereference row.witness whenever got has a
    // value.
    ASSERT_EQ(got.has_value(), row.witness.has_value());
    if (got) {
      EXPECT_EQ(canonical_assignment(*got), *row.witness);
    }
  }
}

// Once the condition search has spent its work it gives no answer (the report names the budget),
// and a witness it can no longer settle is kept: only a proof rules an assignment out.
TEST_F(Presence, AnOpenQuestionKeepsTheWitness) {
  // Charging the whole work limit up front leaves nothing for the condition search in either query
  // below. The second still gets a firm no: ProdOnly is missing only with IsProd=false and
  // NullWhenProd only with IsProd=true, and opposite values for one condition clash on merging.
  model->condition_model().charge_work(template_model::conditions::MAX_TOTAL_SAT_WORK);
  const auto got =
      all_members_absent_witness(*model, "Queue", {"ProdOnly", "DevOnly"}, {"ProdOnly", "DevOnly"}, "Properties");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(canonical_assignment(*got), (SortedPairs{{"IsDev", false}, {"IsProd", false}}));
  // A contradiction needs no search.
  EXPECT_FALSE(all_members_absent_witness(*model, "Queue", {"ProdOnly", "NullWhenProd"}, {"ProdOnly", "NullWhenProd"},
                                          "Properties")
                   .has_value());
}

TEST_F(Presence, WitnessSearchStopsAtItsAttemptBudget) {
  // Every alternative of the first list contradicts the only one of the second, so the search
  // tries them all; a shared counter already near the limit ends it without a witness.
  std::vector<ConditionScenario> first;
  for (int i = 0; i < 10; ++i) first.push_back(ConditionScenario{{"IsProd", true}});
  const std::vector<std::vector<ConditionScenario>> lists = {first, {ConditionScenario{{"IsProd", false}}}};
  // The caller owns the counter and the search adds to it through the reference, so one budget can
  // span several searches.
  std::size_t attempts = 0;
  EXPECT_FALSE(compatible_alternative_witness(*model, lists, 0, {}, attempts).has_value());
  // Each of the ten alternatives costs one attempt to take up and one more to try against the only
  // alternative of the second list: 10 x 2 = 20.
  EXPECT_EQ(attempts, 20u);
  // Running out of alternatives is a real answer, so no budget is recorded. It is checked here
  // because the next search records one on the same model.
  EXPECT_FALSE(budget_recorded(*model, "schemaScenarioMergeAttempts"));
  const std::vector<std::vector<ConditionScenario>> solvable = {{ConditionScenario{{"IsProd", true}}}};
  // The list has an obvious witness, but with the counter already at the limit the search ends
  // before finding it. After the reset to zero below, the same list succeeds.
  attempts = MAX_MERGE_ATTEMPTS;
  EXPECT_FALSE(compatible_alternative_witness(*model, solvable, 0, {}, attempts).has_value());
  EXPECT_TRUE(budget_recorded(*model, "schemaScenarioMergeAttempts"));
  attempts = 0;
  EXPECT_TRUE(compatible_alternative_witness(*model, solvable, 0, {}, attempts).has_value());
}

// A property condition holds when one admitted alternative meets it. Size with enum [20] matches
// without a filter through the branch for IsProd=false, but not under IsProd=true, where only 10
// is left. A lacking property fails an enum yet passes a type alone, and a property that is null
// in every admitted alternative passes even an enum.
TEST_F(Presence, ConditionsOfConditionalSchemas) {
  struct Row {
    const char* name;
    const char* conditional;  // compiled form of one conditional entry
    std::optional<ConditionScenario> filter;
    bool matches;
  };
  const std::vector<Row> rows = {
      {"nothing stated", R"({"condition": {}})", std::nullopt, true},
      {"type string never matches", R"({"condition": {"type": "string"}})", std::nullopt, false},
      {"type list naming object", R"({"condition": {"type": ["null", "object"]}})", std::nullopt, true},
      {"required present", R"({"condition": {"required": ["Always", "ProdOnly"]}})", std::nullopt, true},
      {"required not among the present names", R"({"condition": {"required": ["Missing"]}})", std::nullopt, false},
      {"absent but present", R"({"condition": {"absent": ["ProdOnly"]}})", std::nullopt, false},
      {"enum on a property the object lacks",
       R"({"condition": {"properties": {"Missing": {"enum": ["x"]}}}})", std::nullopt, false},
      {"type alone on a property the object lacks",
       R"({"condition": {"properties": {"Missing": {"type": "string"}}}})", std::nullopt, true},
      {"enum held by one alternative", R"({"condition": {"properties": {"Size": {"enum": [20]}}}})", std::nullopt,
       true},
      {"enum held by no admitted alternative", R"({"condition": {"properties": {"Size": {"enum": [20]}}}})",
       ConditionScenario{{"IsProd", true}}, false},
      {"every admitted alternative null",
       R"({"condition": {"properties": {"NullWhenProd": {"enum": ["other"]}}}})", ConditionScenario{{"IsProd", true}}, true},
      {"pattern that does not compile",
       R"({"condition": {"properties": {"Always": {"pattern": "(unclosed"}}}})", std::nullopt, false},
      {"pattern and length", R"({"condition": {"properties": {"Always": {"pattern": "^fix", "max_length": 5}}}})",
       std::nullopt, true},
      {"length out of bounds", R"({"condition": {"properties": {"Always": {"min_length": 6}}}})", std::nullopt, false},
      {"required below the property",
       R"({"condition": {"properties": {"Nested": {"required": ["Inner"]}}}})", std::nullopt, true},
      {"missing required below the property",
       R"({"condition": {"properties": {"Nested": {"required": ["Other"]}}}})", std::nullopt, false},
      {"any of", R"({"condition": {"any_of": [{"type": "string"}, {"required": ["Always"]}]}})", std::nullopt, true},
      {"one of with two matches",
       R"({"condition": {"one_of": [{"required": ["Always"]}, {"required": ["Nested"]}]}})", std::nullopt, false},
      {"not", R"({"condition": {"not": {"required": ["Always"]}}})", std::nullopt, false},
  };
  // The names are handed in by the caller and required and absent are judged against them.
  // ProdOnly is listed although a condition can remove it, so it satisfies required and defeats
  // absent.
  const std::vector<std::string> present = {"Always", "ProdOnly", "DevOnly", "Name", "Size", "NullWhenProd", "Nested"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto conditional = read_if_then_else(row.conditional);
    ASSERT_TRUE(conditional) << conditional.error().message;
    // The scope lives for one turn of the loop, so the filter of one row does not narrow the next.
    auto scope = ScenarioFilterScope::enter(row.filter);
    EXPECT_EQ(condition_matches_at(conditional->condition, present, *model, "Queue", {}, "Properties"), row.matches);
  }
}

}  // namespace
}  // namespace formwork::schema_validator
