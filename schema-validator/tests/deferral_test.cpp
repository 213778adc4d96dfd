// Deferral of value constraints, outer value scenarios, and list-item dependencies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/deferral.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

namespace tmq = template_model::model;
using testing::build_model;

// Checks three helpers of the validator against small templates built in place. The first test
// asks whether a value at a path must be left unchecked because it depends on a parameter or on
// unresolved content. The second splits a resolved value into its alternatives, together with the
// condition values that select them, and the third applies dependency keywords to the elements of
// a list. The first two run tables of rows, and a trace names the row that fails.
constexpr const char* DEFERRAL_TEMPLATE = R"(
Parameters:
  Owner: {Type: String}
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Other:
    Type: AWS::SNS::Topic
  Tagged:
    Type: AWS::SNS::Topic
    Properties:
      Tags:
        - Key: owner
          Value: !Ref Owner
      TopicName: !Ref Other
      DisplayName: !Sub "${AWS::StackName}-x"
      Literal: "keeps ${this} as written"
      Conditional: !If [IsProd, !Ref Owner, fixed]
      Contradictory: !If [IsProd, !If [IsProd, fixed, !Ref Owner], other]
)";

TEST(Deferral, ParameterReferencesAndUnresolvedContent) {
  // The call takes no model, so the state it clears is not tied to the one built next.
  reset_scenario_filter();
  auto model = build_model(DEFERRAL_TEMPLATE);
  ASSERT_TRUE(model);
  struct Row {
    const char* path;
    Json value;
    ConditionScenario scenario;
    bool deferred;
  };
  // Both the template content at the path and the passed value can cause deferral. Conditional may
  // be !Ref Owner while IsProd is open, but IsProd=false leaves just "fixed"; IsDev=true has the
  // same effect, because Env cannot equal both dev and prod. In Contradictory the reference would
  // need IsProd true and false at once, so it is unreachable. In the passed values, an object
  // whose single key is Ref or Fn::Sub counts as unresolved, even inside a list, while one with a
  // second key is plain data.
  const std::vector<Row> rows = {
      {"Properties.Tags", Json::parse(R"([{"Key": "owner", "Value": "x"}])"), {}, true},
      {"Properties.Tags.0.Value", Json("x"), {}, true},
      {"Properties.TopicName", Json("name"), {}, false},  // a resource, not a parameter
      {"Properties.Literal", Json("keeps ${this} as written"), {}, false},
      {"Properties.DisplayName", Json("${AWS::StackName}-x"), {}, true},
      {"Properties.Literal", Json::parse(R"({"Fn::Sub": "x"})"), {}, true},
      {"Properties.Literal", Json::parse(R"([1, {"Ref": "Owner"}])"), {}, true},
      {"Properties.Literal", Json::parse(R"({"Ref": "Owner", "Other": 1})"), {}, false},
      {"Properties.Conditional", Json("fixed"), {}, true},
      {"Properties.Conditional", Json("fixed"), {{"IsProd", false}}, false},
      {"Properties.Conditional", Json("fixed"), {{"IsDev", true}}, false},
      {"Properties.Contradictory", Json("other"), {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} = {}", row.path, row.value.dump()));
    EXPECT_EQ(defer_value_constraints(*model, "Tagged", row.path, row.value, row.scenario), row.deferred);
  }
}

// Renders a pair as its JSON and its assignments, such as "[1] @ C=true". An empty scenario leaves
// nothing after the "@ ", which is why the Nested row ends in a space.
std::vector<std::string> scenario_lines(const std::vector<JsonValueScenario>& list) {
  std::vector<std::string> out;
  for (const auto& [value, scenario] : list) {
    std::vector<std::string> pairs;
    for (const auto& [name, truth] : scenario.entries()) pairs.push_back(fmt::format("{}={}", name, truth));
    out.push_back(fmt::format("{} @ {}", value.dump(), fmt::join(pairs, ",")));
  }
  return out;
}

TEST(OuterScenarios, OnlyTheOutermostAlternativesSplit) {
  auto model = build_model(R"(
Parameters:
  P: {Type: String}
  Q: {Type: String}
Conditions:
  C: !Equals [!Ref P, x]
  D: !Equals [!Ref Q, y]
Resources:
  R:
    Type: AWS::SNS::Topic
    Properties:
      Split: !If [C, [1], 2]
      Nested: [!If [C, 1, 2], 3]
      Chain: !If [C, !If [D, x, y], !If [C, never, z]]
      Ref: !Ref Target
  Target:
    Type: AWS::SNS::Topic
)");
  ASSERT_TRUE(model);
  struct Row {
    const char* name;
    ConditionScenario scenario;
    std::vector<std::string> expected;
  };
  // Chain with C=true opens the inner !If on D and gives x and y. With C=false the inner !If
  // repeats C, so "never" would need C=true and drops out, leaving z. Nested is a list at the top,
  // so it stays one value with its condition kept inside the JSON. A reference to a resource
  // yields no value.
  const std::vector<Row> rows = {
      {"Split", {}, {"[1] @ C=true", "2 @ C=false"}},
      {"Split", {{"C", false}}, {"2 @ C=false"}},
      {"Nested", {}, {R"([{"__conditional":"C","__if_true":1,"__if_false":2},3] @ )"}},
      {"Chain", {}, {R"("x" @ C=true,D=true)", R"("y" @ C=true,D=false)", R"("z" @ C=false)"}},
      {"Ref", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto value = tmq::resolve(*model, "R", row.name);
    ASSERT_TRUE(value);
    std::vector<JsonValueScenario> out;
    // The row's scenario is the starting assignment: beginning with C=false, Split keeps its
    // second branch alone.
    collect_outer_value_scenarios(*value, row.scenario, out);
    EXPECT_EQ(scenario_lines(out), row.expected);
  }
}

TEST(ItemDependencies, EveryObjectElementOfTheList) {
  auto model = build_model(R"(
Resources:
  R:
    Type: AWS::SNS::Topic
    Properties:
      Items:
        - {A: 1}
        - just text
        - {Trigger: 1, Excluded: 2}
      Mixed:
        - {Trigger: !Ref AWS::StackName}
      Scalar: 5
)");
  ASSERT_TRUE(model);
  auto schema = data_source::schema_json::read_prop_schema(
      R"({"dependent_required": {"Trigger": ["Needed"]}, "dependent_excluded": {"Trigger": ["Excluded"]}})");
  ASSERT_TRUE(schema);
  std::vector<diagnostics::Diagnostic> findings;
  // The four paths add to one list of findings, so the expectation also proves that a scalar and
  // an absent property contribute nothing. In Items, element 0 has no Trigger and element 1 is no
  // object, which leaves index 2. In Mixed, a Trigger written as a reference still counts as
  // present.
  for (const char* path : {"Properties.Items", "Properties.Mixed", "Properties.Scalar", "Properties.Missing"})
    validate_array_item_constraints(findings, *model, "R", path, *schema);
  EXPECT_EQ(testing::finding_lines(findings),
            (std::vector<std::string>{
                "F3020 | Properties.Items.2.Excluded | - | 'Excluded' should not be included with 'Trigger'",
                "F3021 | Properties.Items.2 | - | 'Needed' is a dependency of 'Trigger'",
                "F3021 | Properties.Mixed.0 | - | 'Needed' is a dependency of 'Trigger'",
            }));
  // The compared lines carry rule, path, conditions and message but no suggested fix, so it is
  // checked here.
  for (const auto& d : findings) {
    if (d.rule_id == "F3021") {
      EXPECT_EQ(d.suggested_fix, std::optional<std::string>("Add 'Needed' when 'Trigger' is specified"));
    }
  }
}

}  // namespace
}  // namespace formwork::schema_validator
