// The per-thread scenario filter, assignment operations, satisfiability and the one maker of
// schema findings.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formwork/schema_validator/validate/presence.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;
// A scenario's pairs sorted by name, as canonical_assignment gives them.
using SortedPairs = std::vector<std::pair<std::string, bool>>;

// IsProd and IsDev exclude each other through one parameter; Always holds for every value.
constexpr const char* CONDITIONS_TEMPLATE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  ProdBucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
    Properties:
      BucketName: !If [IsDev, dev-name, other-name]
  Plain:
    Type: AWS::S3::Bucket
    Properties: {BucketName: plain}
)";

// The installed filter belongs to the thread and outlives a single test, while gtest runs its
// tests one after another on the same thread. Clearing it on both sides lets a test start with no
// filter whatever ran before it, and leaves none behind for tests that do not use this fixture.
class ScenarioFilter : public ::testing::Test {
 protected:
  void SetUp() override { reset_scenario_filter(); }
  void TearDown() override { reset_scenario_filter(); }
};

TEST_F(ScenarioFilter, ScopesNestAndRestoreOnEveryExit) {
  {
    auto outer = ScenarioFilterScope::enter(ConditionScenario{{"A", true}});
    try {
      // The throw below unwinds this scope before the handler is entered, so the check after the
      // catch already sees the outer A=true again. A scope that restored only on normal exit would
      // leave B=false installed there.
      auto inner = ScenarioFilterScope::enter(ConditionScenario{{"B", false}});
      EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{{"B", false}}));
      throw std::runtime_error("leave early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{{"A", true}}));
    {
      // An installed empty filter differs from none.
      auto empty = ScenarioFilterScope::enter(ConditionScenario{});
      EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{}));
      // Entering with nullopt hides the enclosing filter instead of keeping it. At the closing
      // brace the scopes end in reverse order: this one puts the empty filter back, then the empty
      // one puts A=true back. Ending them in the other order would leave the wrong filter
      // installed.
      auto cleared = ScenarioFilterScope::enter(std::nullopt);
      EXPECT_FALSE(installed_scenario_filter().has_value());
    }
    EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{{"A", true}}));
  }
  EXPECT_FALSE(installed_scenario_filter().has_value());
}

TEST_F(ScenarioFilter, EachThreadHasItsOwnFilter) {
  auto scope = ScenarioFilterScope::enter(ConditionScenario{{"A", true}});
  // Starts with a value on purpose. The later check that it is empty can then pass only if the
  // thread really ran and read that it had no filter.
  std::optional<ConditionScenario> seen_before = ConditionScenario{{"unset", true}};
  std::optional<ConditionScenario> seen_inside;
  std::thread other([&] {
    seen_before = installed_scenario_filter();
    auto inner = ScenarioFilterScope::enter(ConditionScenario{{"B", true}});
    seen_inside = installed_scenario_filter();
  });
  // The join must come before the reads below: the lambda writes both variables through
  // references, and destroying a thread that is still joinable would end the program. It also ends
  // the thread's own scope, so the last check shows that entering and leaving B=true there did not
  // disturb A=true here.
  other.join();
  EXPECT_FALSE(seen_before.has_value());
  EXPECT_EQ(seen_inside, std::optional<ConditionScenario>(ConditionScenario{{"B", true}}));
  EXPECT_EQ(installed_scenario_filter(), std::optional<ConditionScenario>(ConditionScenario{{"A", true}}));
}

TEST_F(ScenarioFilter, MergeCanonicalFormAndFilterMerge) {
  // One name with two values cannot be merged and gives nullopt. A pair on which both sides agree,
  // such as B=true in the next case, is kept once.
  EXPECT_FALSE(try_merge_assignments(ConditionScenario{{"A", true}}, ConditionScenario{{"A", false}}).has_value());
  EXPECT_EQ(try_merge_assignments(ConditionScenario{{"B", true}}, ConditionScenario{{"A", false}, {"B", true}}),
            std::optional<ConditionScenario>(ConditionScenario{{"A", false}, {"B", true}}));
  // Names sort by character code, so capitals come first: B, then a, then b. Names that differ in
  // case alone stay separate conditions with their own values.
  EXPECT_EQ(canonical_assignment(ConditionScenario{{"b", true}, {"B", false}, {"a", true}}),
            (SortedPairs{{"B", false}, {"a", true}, {"b", true}}));
  EXPECT_EQ(merged_scenario_filter(ConditionScenario{{"A", true}}), std::optional<ConditionScenario>(ConditionScenario{{"A", true}}));
  auto scope = ScenarioFilterScope::enter(ConditionScenario{{"A", false}});
  // Nullopt here means that the scenario contradicts the installed filter, A=true against A=false.
  // With no filter installed, the call above returned the scenario itself, so an empty result does
  // not stand for a missing filter.
  EXPECT_FALSE(merged_scenario_filter(ConditionScenario{{"A", true}}).has_value());
}

TEST_F(ScenarioFilter, ConsistencyDependsOnWhetherAFilterIsInstalled) {
  auto model = build_model(CONDITIONS_TEMPLATE);
  ASSERT_TRUE(model);
  // Both conditions compare Env, which would have to be prod and dev at once. No pair contradicts
  // another by name, so the conflict shows up only when the conditions themselves are evaluated.
  const ConditionScenario contradictory{{"IsProd", true}, {"IsDev", true}};
  const ConditionScenario possible{{"IsProd", true}};
  struct Row {
    const char* name;
    std::optional<ConditionScenario> filter;
    ConditionScenario scenario;
    bool consistent;
  };
  const std::vector<Row> rows = {
      {"no filter admits even an unsatisfiable scenario", std::nullopt, contradictory, true},
      {"empty filter asks satisfiability: impossible", ConditionScenario{}, contradictory, false},
      {"empty filter asks satisfiability: possible", ConditionScenario{}, possible, true},
      {"filter contradicting the scenario", ConditionScenario{{"IsProd", false}}, possible, false},
      {"filter excluding the scenario through the parameter", ConditionScenario{{"IsDev", true}}, possible, false},
      {"filter compatible with the scenario", ConditionScenario{{"IsDev", false}}, possible, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The scope lives for one round of the loop, so a row's filter is gone before the next row
    // installs its own. A nullopt row installs no filter, which is a different case from an empty
    // one: the same impossible scenario is admitted under the first and rejected under the second.
    auto scope = ScenarioFilterScope::enter(row.filter);
    EXPECT_EQ(scenario_consistent_with_filter(*model, row.scenario), row.consistent);
  }
}

TEST_F(ScenarioFilter, ResourceConditionJoinsTheFilter) {
  auto model = build_model(CONDITIONS_TEMPLATE);
  ASSERT_TRUE(model);
  EXPECT_EQ(active_scenario_filter(*model, "ProdBucket"), std::optional<ConditionScenario>(ConditionScenario{{"IsProd", true}}));
  // A resource without a condition, with no filter installed, gives a present but empty
  // assignment. Nullopt is kept for a resource that cannot exist under the filter, as the blocks
  // below show, so callers must tell the two apart.
  EXPECT_EQ(active_scenario_filter(*model, "Plain"), std::optional<ConditionScenario>(ConditionScenario{}));
  {
    auto scope = ScenarioFilterScope::enter(ConditionScenario{{"IsProd", false}});
    EXPECT_FALSE(active_scenario_filter(*model, "ProdBucket").has_value());
    // The checks that start from the resource's filter report nothing for it.
    const auto assignments = property_scenario_assignments(*model, "ProdBucket", {"Properties.BucketName"}, AssignmentReads::Values);
    // The outer optional must be present and the list inside it empty: there is an answer, and it
    // holds no scenarios. Dereferencing it on the next line depends on this check stopping the
    // test first.
    ASSERT_TRUE(assignments.has_value());
    EXPECT_TRUE(assignments->empty());
    EXPECT_FALSE(all_members_absent_witness(*model, "ProdBucket", {"BucketName"}, {"BucketName"}, "Properties"));
  }
  {
    // IsDev=true and the bucket's IsProd=true share no name, so a merge by name would succeed.
    // They fail together because Env cannot equal both dev and prod.
    auto scope = ScenarioFilterScope::enter(ConditionScenario{{"IsDev", true}});
    // Proven unsatisfiable together with the resource's own condition.
    EXPECT_FALSE(active_scenario_filter(*model, "ProdBucket").has_value());
  }
}

TEST(ValuesAtAPath, EachWayTheValueAtThePathIsChosen) {
  // This test does not use the fixture, so it clears the thread's filter itself. A leftover filter
  // could remove some of the alternatives expected below.
  reset_scenario_filter();
  // C compares Plain, which has no list of allowed values, so both outcomes of C stay possible.
  // Mode has two allowed values, so a reference to it expands into a and b.
  const auto model = build_model(R"(
Parameters:
  Mode: {Type: String, AllowedValues: [a, b]}
  Plain: {Type: String}
Conditions:
  C: !Equals [!Ref Plain, on]
Resources:
  R:
    Type: AWS::SNS::Topic
    Properties:
      Removed: !If [C, kept, !Ref AWS::NoValue]
      Allowed: !Ref Mode
      Pair: {Key: !Ref Mode, Value: !Ref Mode}
      Inner: [x, !If [C, y, z]]
      Unknown: !Ref Plain
      Gone: !If [C, !Ref AWS::NoValue, !Ref AWS::NoValue]
      Marked: !If [C, {"__dynamic": x}, plain]
      Many: [!Ref Mode, !Ref Mode, !Ref Mode, !If [C, !Ref Mode, z]]
)");
  ASSERT_TRUE(model);
  using Values = std::vector<std::pair<Json, ConditionScenario>>;
  struct Row {
    const char* path;
    // The scenario records conditions, not parameter values, so entries for Mode a and Mode b can
    // carry the same scenario.
    Values expected;
  };
  const std::vector<Row> rows = {
      {"Properties.Missing", {}},
      {"Properties.Unknown", {}},
      {"Properties.Removed", {{Json("kept"), ConditionScenario{{"C", true}}}, {Json(nullptr), ConditionScenario{{"C", false}}}}},
      {"Properties.Allowed", {{Json("a"), ConditionScenario{}}, {Json("b"), ConditionScenario{}}}},
      // One parameter has one value per deployment: both places take it together.
      {"Properties.Pair",
       {{Json::parse(R"({"Key": "a", "Value": "a"})"), ConditionScenario{}},
        {Json::parse(R"({"Key": "b", "Value": "b"})"), ConditionScenario{}}}},
      {"Properties.Inner",
       {{Json::parse(R"(["x", "y"])"), ConditionScenario{{"C", true}}},
        {Json::parse(R"(["x", "z"])"), ConditionScenario{{"C", false}}}}},
      // Removed by every branch: null under each, where a path never set gives nothing.
      {"Properties.Gone", {{Json(nullptr), ConditionScenario{{"C", true}}}, {Json(nullptr), ConditionScenario{{"C", false}}}}},
      // A literal holding a marker of a part only deployment knows is not known.
      {"Properties.Marked", {{Json("plain"), ConditionScenario{{"C", false}}}}},
      {"Properties.Many",
       {{Json::parse(R"(["a", "a", "a", "a"])"), ConditionScenario{{"C", true}}},
        {Json::parse(R"(["a", "a", "a", "z"])"), ConditionScenario{{"C", false}}},
        {Json::parse(R"(["b", "b", "b", "b"])"), ConditionScenario{{"C", true}}},
        {Json::parse(R"(["b", "b", "b", "z"])"), ConditionScenario{{"C", false}}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Vectors compare in order, so the sequence is part of the expectation: in Many, both outcomes
    // of C for Mode a come before those for b. Choosing separately at each reference would give 2
    // x 2 x 2 x 3 = 24 lists there, while tying them to one Mode and one C gives 4.
    EXPECT_EQ(known_json_alternatives(*model, "R", row.path), row.expected);
  }
}

TEST(SingleType, TypeNamesAcceptTheirValues) {
  struct Row {
    Json value;
    const char* type;
    bool accepted;
  };
  // Whole numbers count by value, so 3.0 is an integer and 3.5 is not, and strings are not
  // converted. A type name that is not recognised accepts the value, as the last row shows.
  const std::vector<Row> rows = {
      {Json(nullptr), "null", true},     {Json(0), "null", false},        {Json(true), "boolean", true},
      {Json("true"), "boolean", false},  {Json(2.5), "number", true},     {Json(2), "double", true},
      {Json(2.5), "float", true},        {Json(3), "integer", true},      {Json(3.0), "integer", true},
      {Json(3.5), "integer", false},     {Json("3"), "integer", false},   {Json::array(), "array", true},
      {Json::object(), "object", true},  {Json::array(), "object", false}, {Json("x"), "string", true},
      {Json(1), "mystery", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(single_type(row.value, row.type), row.accepted) << row.value.dump() << " as " << row.type;
}

TEST(ConditionalFinding, EntityLocationAndScenarioComeFromTheCaller) {
  auto model = build_model(CONDITIONS_TEMPLATE);
  ASSERT_TRUE(model);
  const auto resource = build_diagnostic_conditional("F3012", "message", *model, "ProdBucket", "Properties.BucketName",
                                                     std::string(), ConditionScenario{{"IsDev", false}});
  ASSERT_TRUE(resource.entity.has_value());
  EXPECT_EQ(resource.entity->logical_id, "ProdBucket");
  // The call passes just the logical ID, so the type has to be looked up in the model.
  EXPECT_EQ(resource.entity->resource_type, std::optional<std::string>("AWS::S3::Bucket"));
  EXPECT_EQ(resource.property_path, std::optional<std::string>("Properties.BucketName"));
  // An empty fix text is kept as a present value, whereas the empty property path in the next call
  // becomes no path at all.
  EXPECT_EQ(resource.suggested_fix, std::optional<std::string>(""));
  EXPECT_EQ(testing::scenario_text(resource.condition_scenario), "IsDev=false");
  EXPECT_EQ(resource.location,
            std::optional(template_model::model::resource_span(*model, "ProdBucket", "Properties.BucketName")));
  EXPECT_EQ(resource.phase, std::optional(diagnostics::Phase::Schema));

  const auto unknown = build_diagnostic_conditional("F3012", "message", *model, "Nowhere", "", std::nullopt,
                                                    std::nullopt);
  ASSERT_TRUE(unknown.entity.has_value());
  // An ID the model does not contain still yields an entity, but without a resource type.
  EXPECT_FALSE(unknown.entity->resource_type.has_value());
  EXPECT_FALSE(unknown.property_path.has_value());
  EXPECT_FALSE(unknown.condition_scenario.has_value());

  // No logical ID: no entity, located at the section the rule belongs to.
  const auto section = build_diagnostic_conditional("E0001", "message", *model, "", "", std::nullopt, std::nullopt);
  EXPECT_FALSE(section.entity.has_value());
  const auto resources_span = template_model::model::source_location(*model, "Resources");
  // Without this check, two missing locations would compare equal and the last expectation would
  // prove nothing.
  ASSERT_TRUE(resources_span.has_value());
  EXPECT_EQ(section.location, resources_span);
}

}  // namespace
}  // namespace formwork::schema_validator
