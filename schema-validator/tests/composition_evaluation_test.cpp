// allOf, anyOf, oneOf and fully enforced conditionals of a property schema against the
// property's value scenarios, and the matcher's work bound on schemas that share definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/composition_evaluation.hpp"
#include "formwork/schema_validator/validate/schema_budget.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::schema_json::read_if_then_else;
using data_source::schema_json::read_prop_schema;
using testing::build_model;
using testing::finding_lines;

PropSchema evaluation_schema_of(std::string_view text) {
  auto s = read_prop_schema(text);
  if (!s) {
    ADD_FAILURE() << "schema " << text << ": " << s.error().message;
    return {};
  }
  return std::move(*s);
}

// IsProd and IsDev test one parameter for different values, so z in Impossible needs both and
// cannot occur, while both scenarios of TwoWays can. The two resources carry the same
// KmsMasterKeyId, so a difference in findings comes from their type and not from the value.
constexpr const char* EVALUATION_TEMPLATE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      Fixed: c
      TwoWays: !If [IsProd, x, y]
      Impossible: !If [IsProd, !If [IsDev, z, x], x]
      Nothing: null
      KmsMasterKeyId: key
      Config: {Mode: fast, Size: 3}
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      KmsMasterKeyId: key
)";

class PropComposition : public ::testing::Test {
 protected:
  // The scenario filter and the pending budget set live outside the model, so they are cleared
  // before and after each test. A failed assertion here keeps GoogleTest from running the test
  // body, so the tests can dereference model without a check.
  void SetUp() override {
    reset_scenario_filter();
    reset_schema_budget_exhaustions();
    model = build_model(EVALUATION_TEMPLATE);
    ASSERT_TRUE(model);
  }
  void TearDown() override {
    reset_scenario_filter();
    reset_schema_budget_exhaustions();
  }
  // Passes the model's alternatives on unfiltered, so that leaving out null and impossible ones is
  // up to the function under test.
  std::vector<std::string> run(const char* resource, const char* property, const PropSchema& schema,
                               const PropMap& definitions = {}) {
    const std::string path = fmt::format("Properties.{}", property);
    const auto scenarios = template_model::model::known_json_alternatives(*model, resource, path);
    std::vector<diagnostics::Diagnostic> findings;
    validate_prop_composition(findings, *model, resource, path, schema, definitions, scenario_refs(scenarios));
    return finding_lines(findings);
  }
  testing::ModelPtr model;
};

TEST_F(PropComposition, KeywordsAgainstScenarios) {
  struct Row {
    const char* name;
    const char* resource;
    const char* property;
    const char* schema;
    std::vector<std::string> lines;
  };
  // In the first row c fails the enum of a, passes the enum of c and, being one character long,
  // fails max_length 0: two failing branches, two findings. allOf gives one finding per branch,
  // even when both scenarios fail it, whereas anyOf gives one per scenario. For oneOf, c matches
  // both the enum and the type string in one row and nothing in the next, and either count breaks
  // the rule.
  const std::vector<Row> rows = {
      {"allOf: one finding per failing branch", "Topic", "Fixed",
       R"({"all_of": [{"enum": ["a"]}, {"enum": ["c"]}, {"max_length": 0}]})",
       {"F3017 | Properties.Fixed | - | Value does not satisfy allOf constraint",
        "F3017 | Properties.Fixed | - | Value does not satisfy allOf constraint"}},
      {"allOf: a branch failing in both scenarios reports the first", "Topic", "TwoWays",
       R"({"all_of": [{"enum": ["z"]}]})",
       {"F3017 | Properties.TwoWays | IsProd=true | Value does not satisfy allOf constraint"}},
      {"allOf: only the failing scenario is reported", "Topic", "TwoWays", R"({"all_of": [{"enum": ["x"]}]})",
       {"F3017 | Properties.TwoWays | IsProd=false | Value does not satisfy allOf constraint"}},
      {"anyOf: one finding per failing scenario", "Topic", "TwoWays",
       R"({"any_of": [{"enum": ["a"]}, {"enum": ["b"]}]})",
       {"F3017 | Properties.TwoWays | IsProd=false | ", "F3017 | Properties.TwoWays | IsProd=true | "}},
      {"anyOf: a matching branch in every scenario", "Topic", "TwoWays",
       R"({"any_of": [{"enum": ["x"]}, {"enum": ["y"]}]})", {}},
      {"oneOf: two matching branches", "Topic", "Fixed", R"({"one_of": [{"enum": ["c"]}, {"type": "string"}]})",
       {"F3018 | Properties.Fixed | - | "}},
      {"oneOf: no matching branch", "Topic", "Fixed", R"({"one_of": [{"enum": ["a"]}, {"type": "integer"}]})",
       {"F3018 | Properties.Fixed | - | "}},
      {"oneOf: exactly one", "Topic", "Fixed", R"({"one_of": [{"enum": ["c"]}, {"type": "integer"}]})", {}},
      {"anyOf of the topic's key is never reported", "Topic", "KmsMasterKeyId", R"({"any_of": [{"enum": ["a"]}]})",
       {}},
      {"anyOf of another type's key is", "Queue", "KmsMasterKeyId", R"({"any_of": [{"enum": ["a"]}]})",
       {"F3017 | Properties.KmsMasterKeyId | - | "}},
      {"null is never tested", "Topic", "Nothing", R"({"all_of": [{"type": "string"}], "one_of": [{"enum": [1]}]})",
       {}},
      {"an unsatisfiable scenario is never tested", "Topic", "Impossible", R"({"all_of": [{"enum": ["x"]}]})", {}},
      {"an absent property", "Topic", "Missing", R"({"all_of": [{"enum": ["x"]}]})", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // allOf messages end in "constraint" and are compared whole. The others are cut just after the
    // last separator, which leaves for instance "F3018 | Properties.Fixed | - | ".
    auto lines = run(row.resource, row.property, evaluation_schema_of(row.schema));
    // The anyOf / oneOf explanation has its own tests: here only rule, path and scenario count.
    for (auto& line : lines)
      if (line.starts_with("F3018") || (line.starts_with("F3017") && !line.ends_with("constraint")))
        line = line.substr(0, line.rfind(" | ") + 3);
    EXPECT_EQ(lines, row.lines);
  }
}

TEST_F(PropComposition, FullyEnforcedConditionals) {
  struct Row {
    const char* name;
    const char* property;
    const char* conditional;
    bool enforced;
    std::vector<std::string> lines;
  };
  const std::string failing = "Value does not satisfy conditional schema constraint";
  // Config has two keys, Mode and Size, so max_properties 1 fails on it and min_properties 1
  // passes; a finding thus shows which branch was taken. required says nothing about a string, so
  // Fixed meets the condition and is held to the then branch. An empty condition is met by both
  // values of TwoWays. In the last row the condition fails and there is no else branch, so nothing
  // is checked.
  const std::vector<Row> rows = {
      {"a string takes the then branch", "Fixed", R"({"condition": {"required": ["Nope"]}, "then_schema": {"enum": ["a"]}})", true,
       {"F3017 | Properties.Fixed | - | " + failing}},
      {"not enforced: nothing", "Fixed", R"({"condition": {"required": ["Nope"]}, "then_schema": {"enum": ["a"]}})", false, {}},
      {"every failing scenario reports", "TwoWays", R"({"condition": {}, "then_schema": {"enum": ["a"]}})", true,
       {"F3017 | Properties.TwoWays | IsProd=false | " + failing,
        "F3017 | Properties.TwoWays | IsProd=true | " + failing}},
      {"an object meeting the condition takes then", "Config",
       R"({"condition": {"required": ["Mode"]}, "then_schema": {"max_properties": 1}, "else_schema": {"min_properties": 1}})", true,
       {"F3017 | Properties.Config | - | " + failing}},
      {"an object missing the condition takes else", "Config",
       R"({"condition": {"required": ["Other"]}, "then_schema": {"min_properties": 1}, "else_schema": {"max_properties": 1}})", true,
       {"F3017 | Properties.Config | - | " + failing}},
      {"an absent chosen branch", "Config", R"({"condition": {"required": ["Other"]}, "then_schema": {"max_properties": 1}})", true,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto conditional = read_if_then_else(row.conditional);
    ASSERT_TRUE(conditional) << conditional.error().message;
    // Sets the flag after reading, so the first two rows share the same text and differ in
    // enforcement alone.
    conditional->full_enforcement = row.enforced;
    PropSchema schema;
    schema.if_then_else.push_back(std::move(*conditional));
    EXPECT_EQ(run("Topic", row.property, schema), row.lines);
  }
}

// Under an assignment that contradicts the filter in force no branch is walked: each counts as
// matched; otherwise the branch's structural findings become its reasons.
TEST_F(PropComposition, ObjectBranchesUnderAnAssignment) {
  // The object's keys are Mode and Size, so the first branch lacks its required Other and the
  // second is met.
  const std::vector<PropSchema> branches = {evaluation_schema_of(R"({"required": ["Other"]})"),
                                            evaluation_schema_of(R"({"required": ["Mode"]})")};
  struct Row {
    ConditionScenario assignment;
    std::vector<bool> matched;
  };
  auto scope = ScenarioFilterScope::enter(ConditionScenario{{"IsProd", true}});
  // IsProd false contradicts the filter entered above, so both branches count as matched, even the
  // first. With IsProd true they are walked, and the first fails.
  for (const Row& row : {Row{{{"IsProd", false}}, {true, true}}, Row{{{"IsProd", true}}, {false, true}}}) {
    const auto evaluations = evaluate_object_composition_branches(*model, "Topic", "AWS::SNS::Topic", {"Mode", "Size"},
                                                                  branches, {}, "Properties.Config", row.assignment);
    ASSERT_EQ(evaluations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // Indexes count from one, and reasons are present exactly when a branch did not match.
      EXPECT_EQ(evaluations[i].index, i + 1);
      EXPECT_EQ(evaluations[i].matched, row.matched[i]);
      EXPECT_EQ(evaluations[i].reasons.empty(), row.matched[i]);
    }
  }
  // Evaluating under another assignment must leave the caller's filter in force, or checks that
  // follow would see the wrong scenarios.
  EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{{"IsProd", true}}));
}

// Definitions that each hold two branches referring to the next: the schema text grows
// linearly with the chain while the branches to test double per link.
PropMap shared_definition_chain(std::size_t links, std::size_t width) {
  // Builds the chain from its end: the last definition is an enum, and each one before it refers
  // width times to the next. That makes width to the power of links paths to the enum: 4 links of
  // width 4 need 5 definitions but give 256 paths.
  PropMap definitions;
  definitions.emplace(fmt::format("D{}", links), evaluation_schema_of(R"({"enum": ["never"]})"));
  for (std::size_t i = links; i-- > 0;) {
    PropSchema link;
    for (std::size_t b = 0; b < width; ++b) {
      PropSchema ref;
      ref.ref_name = fmt::format("D{}", i + 1);
      link.any_of.push_back(std::move(ref));
    }
    definitions.emplace(fmt::format("D{}", i), std::move(link));
  }
  return definitions;
}

TEST_F(PropComposition, SharedDefinitionsBoundTheMatcherWork) {
  struct Row {
    std::size_t links;
    bool budget_spent;
  };
  // 4^4 branches fit the allowance; 4^16 do not.
  for (const Row& row : {Row{4, false}, Row{16, true}}) {
    SCOPED_TRACE(row.links);
    reset_schema_budget_exhaustions();
    const PropMap definitions = shared_definition_chain(row.links, 4);
    PropSchema root;
    root.ref_name = "D0";
    // The counter runs on across calls, so only the difference belongs to this one.
    const auto before = schema_match_work();
    const auto reasons = schema_value_failure_reasons(Json("c"), root, definitions, 0, "");
    const auto work = schema_match_work() - before;
    // Past the allowance each open level refuses its remaining siblings at once.
    EXPECT_LE(work, MAX_SCHEMA_MATCH_WORK + 4 * (MAX_SCHEMA_MATCH_DEPTH + 1));
    // The value c is not in the final enum, so a full search of 4 links returns reasons. With 16
    // links, over four billion paths, the search is cut, returns no reasons and leaves a pending
    // exhaustion instead.
    EXPECT_EQ(reasons.empty(), row.budget_spent);
    EXPECT_EQ(!pending_schema_budget_exhaustions().empty(), row.budget_spent);
  }
}

// A value whose check explores more branches than its allowance is not judged: a branch cut
// short would count as matching, and with a second matching branch a oneOf would report two.
TEST_F(PropComposition, BranchBudgetLeavesTheValueUnjudged) {
  // Fixed is a string, so the second branch matches, while the chain ends in an enum that c fails.
  // Searched in full, that is exactly one match and no finding.
  auto one_of_chain = [] { return evaluation_schema_of(R"({"one_of": [{"ref_name": "D0"}, {"type": "string"}]})"); };
  EXPECT_EQ(run("Topic", "Fixed", one_of_chain(), shared_definition_chain(3, 4)), std::vector<std::string>{});
  EXPECT_FALSE(testing::budget_recorded(*model, "schemaCompositionBranches"));

  // The result is empty again, but now because the value is left unjudged; the recorded budget is
  // what tells the two cases apart.
  const auto before = schema_match_work();
  EXPECT_EQ(run("Topic", "Fixed", one_of_chain(), shared_definition_chain(16, 4)), std::vector<std::string>{});
  EXPECT_LE(schema_match_work() - before, 2 * MAX_COMPOSITION_BRANCHES_PER_VALUE);
  EXPECT_TRUE(testing::budget_recorded(*model, "schemaCompositionBranches"));
  // The exhaustion is recorded once, under the resource's logical id.
  EXPECT_EQ(model->budget_tracker->recorded_resources(),
            (std::vector<std::pair<BudgetKind, std::string>>{{BudgetKind::SchemaCompositionBranches, "Topic"}}));

  // The next value has an allowance of its own.
  PropSchema all_of;
  all_of.all_of.push_back(evaluation_schema_of(R"({"enum": ["a"]})"));
  EXPECT_EQ(run("Topic", "Fixed", all_of).size(), 1u);
}

TEST_F(PropComposition, BranchWorkScalesLinearly) {
  auto work_at = [&](std::size_t branches) {
    PropSchema schema;
    // Neither x nor y is an object, so no branch matches and no match can end the search early:
    // each of the two scenarios fails and gives one finding, hence the 2 expected below.
    for (std::size_t i = 0; i < branches; ++i) schema.any_of.push_back(evaluation_schema_of(R"({"type": "object"})"));
    const auto before = schema_match_work();
    EXPECT_EQ(run("Topic", "TwoWays", schema).size(), 2u);
    return static_cast<double>(schema_match_work() - before);
  };
  const double small = work_at(8);
  const double large = work_at(32);
  // Four times the branches should cost about four times the work; 4.5 leaves a little slack,
  // while quadratic growth would give 16.
  EXPECT_LE(large, 4.5 * small) << small << " at 8 branches, " << large << " at 32";
}

}  // namespace
}  // namespace formwork::schema_validator
