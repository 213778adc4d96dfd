// Scenario queries over a built model and the model-wide scenario budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"
#include "alloc_counter.hpp"
#include "queries_support.hpp"

namespace {

namespace tmod = formwork::template_model;
namespace tm = formwork::template_model::model;
namespace rv = formwork::template_model::resolved_value;
using formwork::Json;
using tmod::budget::BudgetKind;
using tmod::resolver::ResolvedValue;
using tmod::resolver::ResolvedValuePtr;
using queries_test::build_model;

// A list of two enumerations: a * b alternatives, built without a template.
ResolvedValuePtr product_value(int a, int b) {
  auto enumeration = [](int n, const char* prefix) {
    std::vector<ResolvedValuePtr> v;
    v.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v.push_back(ResolvedValue::concrete(Json(prefix + std::to_string(i))));
    return ResolvedValue::enumeration(std::move(v));
  };
  return ResolvedValue::list({enumeration(a, "a"), enumeration(b, "b")});
}

TEST(ScenarioBudget, LimitsAndRecordedKinds) {
  const ResolvedValuePtr wide = product_value(600, 500);  // 300,000 alternatives
  const ResolvedValuePtr two = ResolvedValue::enumeration(
      {ResolvedValue::concrete(Json("x")), ResolvedValue::concrete(Json("y"))});
  struct Case {
    const char* name;
    std::uint64_t total;
    ResolvedValuePtr value;
    std::uint64_t limit;
    std::size_t count;
    bool curtailed;
    std::vector<BudgetKind> kinds;
    bool exhausted_after;
  };
  const Case cases[] = {
      {"per value", 0, wide, 262'144, 262'144, true, {BudgetKind::ScenarioCombinationsPerValue}, false},
      {"schema limit", 0, wide, 257, 257, true, {}, false},
      {"last scenario of the model", 33'554'431, two, 262'144, 1, true, {BudgetKind::ScenarioCombinationsTotal}, true},
      {"both bounds at once", 33'292'288, wide, 262'144, 262'144, true,
       {BudgetKind::ScenarioCombinationsPerValue, BudgetKind::ScenarioCombinationsTotal}, true},
      {"model exhausted", 33'554'432, two, 262'144, 0, true, {BudgetKind::ScenarioCombinationsTotal}, true},
      {"one plain value", 0, ResolvedValue::concrete(Json(1)), 262'144, 1, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = build_model("Resources: {}\n");
    ASSERT_TRUE(m);
    tm::set_scenario_total_for_testing(*m, c.total);
    const auto got = tm::collect_scenarios_with_budget_from(*m, c.value, rv::ConditionScenario{}, c.limit);
    EXPECT_EQ(got.scenarios.size(), c.count);
    EXPECT_EQ(got.curtailed, c.curtailed);
    EXPECT_EQ(tm::exhausted_budget_kinds(*m), c.kinds);
    EXPECT_EQ(tm::scenario_total(*m), c.total + c.count);
    EXPECT_EQ(tm::scenario_budget_exhausted(*m), c.exhausted_after);
  }
}

TEST(ScenarioBudget, CurtailedAnswersAreCachedAndIncompletenessIgnoresRequiredProperties) {
  const auto m = build_model(R"(Parameters:
  Env: {Type: String, AllowedValues: [a, b, c]}
Resources:
  R:
    Type: T
    Properties:
      P: !Ref Env
)");
  ASSERT_TRUE(m);
  tm::set_scenario_total_for_testing(*m, 33'554'431);
  EXPECT_EQ(tm::resolve_scenarios(*m, "R", "Properties.P").size(), 1u);
  tm::set_scenario_total_for_testing(*m, 0);
  EXPECT_EQ(tm::resolve_scenarios(*m, "R", "Properties.P").size(), 1u) << "the curtailed list is kept";
  EXPECT_EQ(tm::scenario_total(*m), 0u) << "a cached answer charges nothing";
  // The uncached form asks again with the budget it now has.
  EXPECT_EQ(tm::resolve_scenarios_with_limit(*m, "R", "Properties.P", 257).scenarios.size(), 3u);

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

TEST(ScenarioQueries, JsonFilterAndUnresolvedParts) {
  const auto m = build_model(kScenarioTemplate);
  ASSERT_TRUE(m);
  const auto all = tm::resolve_scenarios(*m, "R", "Properties.P");
  ASSERT_EQ(all.size(), 4u);
  const auto json = tm::resolve_scenarios_json(*m, "R", "Properties.P");
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0].first, Json("ok"));
  EXPECT_EQ(json[0].second, (rv::ConditionScenario{{"IsProd", false}, {"NotProd", true}}));
  EXPECT_TRUE(tm::has_unresolved_scenario(*m, "R", "Properties.P"));

  // The shared forms hand out one list.
  EXPECT_EQ(tm::resolve_scenarios_json_shared(*m, "R", "Properties.P").get(),
            tm::resolve_scenarios_json_shared(*m, "R", "Properties.P").get());
  // The first list stored for a key wins.
  const auto stored = tm::cache_json_scenarios(*m, {"R", "Properties.S"}, {{Json("first"), {}}});
  const auto again = tm::cache_json_scenarios(*m, {"R", "Properties.S"}, {{Json("second"), {}}});
  EXPECT_EQ(stored.get(), again.get());
  EXPECT_EQ(tm::resolve_scenarios_json(*m, "R", "Properties.S")[0].first, Json("first"));

  // Unknown properties.
  EXPECT_TRUE(tm::resolve_scenarios(*m, "R", "Properties.Missing").empty());
  EXPECT_TRUE(tm::has_unresolved_scenario(*m, "R", "Properties.Missing"));
  EXPECT_TRUE(tm::resolve_scenarios_json(*m, "R", "Properties.Missing").empty());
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
  auto values = [&](const char* id, const char* path) {
    std::string out;
    for (const auto& s : tm::resolve_scenarios(*m, id, path))
      out += tmod::serialization::resolved_value_to_json(*s.value).dump() + ";";
    return out;
  };
  // The nested path wins; a whole dotted name is found when no nested value exists.
  EXPECT_EQ(values("Dotted", "Properties.a.b"), R"("y";)");
  EXPECT_EQ(values("Dotted", "Properties.a"), R"({"b":"y"};)");
  EXPECT_EQ(values("OnlyDotted", "Properties.a.b"), R"("x";)");
  // Properties written as one Fn::If: each branch's value under its condition.
  EXPECT_EQ(values("Whole", "Properties.B"), "1;2;");
  const auto scenarios = tm::resolve_scenarios(*m, "Whole", "Properties.B");
  ASSERT_EQ(scenarios.size(), 2u);
  EXPECT_EQ(scenarios[0].scenario, (rv::ConditionScenario{{"C", true}}));
}

}  // namespace

namespace {

TEST(ScenarioQueries, NothingIsKeptForPathsWithoutAValue) {
  const auto m = build_model(R"(
Resources:
  Bare1:
    Type: AWS::SNS::Topic
  Bare2:
    Type: AWS::SNS::Topic
  Named:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: orders
)");
  ASSERT_TRUE(m);
  struct KeptCase {
    const char* id;
    const char* path;
    std::size_t scenarios;
  };
  // Each question twice: the second answer comes from what the first kept, if anything.
  const KeptCase cases[] = {
      {"Bare1", "Properties.TopicName", 0}, {"Bare2", "Properties.TopicName", 0},
      {"Named", "Properties.DisplayName", 0}, {"Missing", "Properties.TopicName", 0},
      {"Named", "Properties.TopicName", 1},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " " + c.path);
      EXPECT_EQ(tm::resolve_scenarios(*m, c.id, c.path).size(), c.scenarios);
      EXPECT_EQ(tm::resolve_scenarios_json(*m, c.id, c.path).size(), c.scenarios);
    }
  }
  // Only the value that exists was kept, once in each form.
  {
    std::lock_guard<std::mutex> lock(m->scenario_cache.lock);
    EXPECT_EQ(m->scenario_cache.entries.size(), 1U);
  }
  std::lock_guard<std::mutex> lock(m->json_scenario_cache.lock);
  EXPECT_EQ(m->json_scenario_cache.entries.size(), 1U);
}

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
    const std::size_t scenarios = tm::resolve_scenarios_json_shared(*m, c.id, c.path)->items.size();
    const long long before = fw_test_alloc::allocation_count();
    EXPECT_EQ(tm::resolve_deep(*m, c.id, c.path), deep);
    EXPECT_EQ(tm::resolve_scenarios_json_shared(*m, c.id, c.path)->items.size(), scenarios);
    EXPECT_EQ(fw_test_alloc::allocation_count() - before, 0);
  }
}

}  // namespace
