// Scenario queries over a built model and the model-wide scenario budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "alloc_counter.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
namespace rv = formwork::template_model::resolved_value;
using formwork::Json;
using tmod::budget::BudgetKind;
using queries_test::build_model;

TEST(ScenarioBudget, IncompletenessIgnoresRequiredProperties) {
  const auto fresh = build_model("Resources: {}\n");
  tm::record_budget_exhaustion(*fresh, BudgetKind::RequiredPropertyCombinations);
  EXPECT_FALSE(tm::budget_analysis_incomplete(*fresh));
  tm::record_budget_exhaustion(*fresh, BudgetKind::SchemaMatchDepth);
  EXPECT_TRUE(tm::budget_analysis_incomplete(*fresh));
  EXPECT_EQ(tm::exhausted_budget_kinds(*fresh),
            (std::vector<BudgetKind>{BudgetKind::SchemaMatchDepth, BudgetKind::RequiredPropertyCombinations}));
}

const char* const kScenarioTemplate = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Stage: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  NotProd: !Not [!Condition IsProd]
Resources:
  R:
    Type: T
    Condition: IsProd
    Properties:
      P: !If [IsProd, !If [NotProd, impossible, !Ref Other], !If [NotProd, ok, !ImportValue x]]
      S: abc
      Name: !Join ["-", [!Ref Stage, x]]
      Inline: !If [!Equals [!Ref Env, dev], 1, 2]
  Other:
    Type: T
    Properties: !If [IsProd, {A: 1}, {A: 2}]
)";

TEST(ScenarioQueries, UnresolvedPartsLengthsAndSourcePaths) {
  const auto m = build_model(kScenarioTemplate);
  ASSERT_TRUE(m);
  EXPECT_TRUE(tm::has_unresolved_scenario(*m, "R", "Properties.P"));

  // Unknown properties.
  EXPECT_TRUE(tm::has_unresolved_scenario(*m, "R", "Properties.Missing"));
  EXPECT_FALSE(tm::estimated_string_length_bounds(*m, "R", "Properties.Missing").has_value());
  EXPECT_FALSE(tm::has_unresolved_scenario(*m, "R", "Properties.S"));

  // String length bounds: none for a plain string, the range for an enumerated join.
  EXPECT_FALSE(tm::estimated_string_length_bounds(*m, "R", "Properties.S").has_value());
  const auto bounds = tm::estimated_string_length_bounds(*m, "R", "Properties.Name");
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->shortest, 5u);
  EXPECT_EQ(bounds->longest, 6u);

  // A whole Properties chosen by Fn::If is read property by property: the branch is traced in
  // that form, and written back as authored for the report.
  const auto path = tm::scenario_source_path(*m, "Other", "Properties.A", rv::ConditionScenario{{"IsProd", false}});
  EXPECT_EQ(path, "Properties.A.Fn::If.2");
  EXPECT_EQ(tm::authored_property_path(*m, "Other", *path), "Properties.Fn::If.2.A");
  EXPECT_FALSE(tm::scenario_source_path(*m, "Ghost", "Properties.A", rv::ConditionScenario{}).has_value());

  // Validity of conditions: inline conditions are left out of reachability.
  ASSERT_FALSE(m->inline_condition_names.empty());
  EXPECT_FALSE(tm::condition_is_valid_for_reachability(*m, *m->inline_condition_names.begin()));
  EXPECT_TRUE(tm::condition_is_valid_for_reachability(*m, "IsProd"));
  EXPECT_TRUE(tm::condition_is_valid_for_reachability(*m, "Unknown"));
  EXPECT_TRUE(tm::resource_condition_is_valid(*m, "R"));
}

}  // namespace

namespace {

TEST(ScenarioQueries, ValueLookupFallbacks) {
  const auto m = build_model(R"({
  "Conditions": {"C": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]}},
  "Resources": {
    "Dotted": {"Type": "T", "Properties": {"a.b": "x", "a": {"b": "y"}}},
    "OnlyDotted": {"Type": "T", "Properties": {"a.b": "x"}},
    "Whole": {"Type": "T", "Properties": {"Fn::If": ["C", {"B": 1}, {"B": 2}]}}
  }
})");
  ASSERT_TRUE(m);
  auto value = [&](const char* id, const char* path) {
    const auto v = tm::value_at(*m, id, path);
    return v ? tmod::serialization::resolved_value_to_json(*v).dump() : std::string("none");
  };
  // The nested path wins; a whole dotted name is found when no nested value exists.
  EXPECT_EQ(value("Dotted", "Properties.a.b"), R"("y")");
  EXPECT_EQ(value("Dotted", "Properties.a"), R"({"b":"y"})");
  EXPECT_EQ(value("OnlyDotted", "Properties.a.b"), R"("x")");
  // Properties written as one Fn::If: each branch's value under its condition.
  std::string branches;
  for (const auto& a : tm::value_alternatives(*m, "Whole", "Properties.B"))
    branches += tmod::serialization::resolved_value_to_json(*a.value).dump() + Json(a.scenario.entries()).dump() + ";";
  EXPECT_EQ(branches, R"(1[["C",true]];2[["C",false]];)");
}

}  // namespace

namespace {

TEST(ScenarioQueries, RepeatedQuestionsAllocateNoKey) {
  const auto m = build_model(R"(
Resources:
  BareTopicWithALongLogicalIdentifier:
    Type: AWS::SNS::Topic
  NamedTopicWithALongLogicalIdentifier:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: orders
      Tags:
        - Key: team
          Value: payments
)");
  ASSERT_TRUE(m);
  struct RepeatCase {
    const char* id;
    const char* path;
  };
  // Absent resources, absent properties, absent parts of present ones, and kept answers: the
  // second asking finds its answer (or its absence) without building a key.
  const RepeatCase cases[] = {
      {"BareTopicWithALongLogicalIdentifier", "Properties.TopicName.Nested.Deeper"},
      {"NamedTopicWithALongLogicalIdentifier", "Properties.DisplayName.Nested.Deeper"},
      {"NamedTopicWithALongLogicalIdentifier", "Properties.Tags.0.Key.NotThere.AtAll"},
      {"NamedTopicWithALongLogicalIdentifier", "Properties.Tags.0.Value"},
      {"MissingTopicWithALongLogicalIdentifier", "Properties.TopicName.Nested.Deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.path);
    const auto deep = tm::resolve_deep(*m, c.id, c.path);
    const long long before = fw_test_alloc::allocation_count();
    EXPECT_EQ(tm::resolve_deep(*m, c.id, c.path), deep);
    EXPECT_EQ(fw_test_alloc::allocation_count() - before, 0);
  }
}

}  // namespace
