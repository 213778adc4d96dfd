// The scenario builtins, the value renderers and the finding builtins that carry a source
// path or a condition scenario.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/validation_engine/engine/engine_output.hpp"

namespace rego_builtins_test {
namespace {

// "prod" (the Fn::If's true branch) sits on line 9, columns 45-50, "dev" at columns 53-57.
constexpr std::string_view kScenariosTemplate = R"({
  "Parameters": {"Env": {"Type": "String"}},
  "Conditions": {"IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]}},
  "Resources": {
    "Role": {"Type": "AWS::IAM::Role", "Properties": {"AssumeRolePolicyDocument": {}}},
    "Bucket": {
      "Type": "AWS::S3::Bucket",
      "Properties": {
        "BucketName": {"Fn::If": ["IsProd", "prod", "dev"]},
        "Imported": {"Fn::ImportValue": "Shared"},
        "Policy": [{"Fn::If": ["IsProd", {"Resource": {"Ref": "Role"}}, {"Ref": "AWS::NoValue"}]}],
        "Mixed": {"Fn::FindInMap": ["M", {"Ref": "Env"}, "K"]},
        "Tags": {"Fn::If": ["IsProd", [{"Fn::If": ["IsProd", {"Key": "a", "Value": "b"}, {"Ref": "AWS::NoValue"}]}],
                            {"Ref": "AWS::NoValue"}]}
      }
    }
  }
})";

// One row, with the expected answer in eval_text's form: compact JSON, undefined, or an error
// whose position 1:6 is where the expression starts behind "x := ".
struct ScenarioCase {
  const char* expr;
  const char* want;
};

// Holds a model and an interpreter for each test but opens no scope itself, so that NoContext can
// share the fixture.
class ScenarioBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = build_model(kScenariosTemplate);
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  // Keeps one scope open for the whole range, then compares row by row without stopping at a
  // mismatch.
  void check(const ScenarioCase* begin, const ScenarioCase* end) {
    re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
    for (const ScenarioCase* c = begin; c != end; ++c) EXPECT_EQ(eval_text(in_, c->expr), c->want) << c->expr;
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

TEST_F(ScenarioBuiltins, PropertiesScenarios) {
  // BucketName depends on IsProd, so the first query gives two scenarios, the true branch first.
  // Imported comes from another stack and has no value yet, so both scenarios carry the __dynamic
  // marker in its place. An unknown resource gives an empty list, but a property list of the wrong
  // shape, or one holding a number, is an error.
  const ScenarioCase cases[] = {
      {R"(properties_scenarios("Bucket", ["BucketName", "Imported"]))",
       R"([{"conditions":{"IsProd":true},"properties":{"BucketName":"prod","Imported":)"
       R"({"__dynamic":"known only at deployment"}}},)"
       R"({"conditions":{"IsProd":false},"properties":{"BucketName":"dev","Imported":)"
       R"({"__dynamic":"known only at deployment"}}}])"},
      // Choices inside a property are read at its path: each branch of the item a value of its own,
      // the item a branch removes left out.
      {R"(properties_scenarios("Bucket", ["Policy"]))",
       R"([{"conditions":{"IsProd":true},"properties":{"Policy":[{"Resource":{"Ref":"Role"}}]}},)"
       R"({"conditions":{"IsProd":false},"properties":{"Policy":[]}}])"},
      {R"(properties_scenarios("Nope", ["BucketName"]))", "[]"},
      {R"(properties_scenarios("Bucket", "BucketName"))", "error: 1:6: properties_scenarios: not an array"},
      {R"(properties_scenarios("Bucket", [1]))", "error: 1:6: properties_scenarios: not a string"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ScenarioBuiltins, SourcePathsAndUnresolvedValues) {
  // The path gets the position inside the Fn::If array: 0 is the condition name, 1 the true
  // branch, 2 the false one, so IsProd false ends in Fn::If.2. The entry for Other, which the
  // choice does not depend on, has no effect. With an unknown resource the property path comes
  // back unchanged. A choice between two literals is not unresolved; an import is.
  const ScenarioCase cases[] = {
      {R"(scenario_source_path("Bucket", "Properties.BucketName", {"IsProd": false, "Other": "x"}))",
       R"("Properties.BucketName.Fn::If.2")"},
      {R"(scenario_source_path("Nope", "Properties.BucketName", {}))", R"("Properties.BucketName")"},
      {R"(has_unresolved_scenario("Bucket", "Properties.Imported"))", "true"},
      {R"(has_unresolved_scenario("Bucket", "Properties.BucketName"))", "false"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ScenarioBuiltins, FindingsWithASourcePathOrAScenario) {
  // The end column is inclusive: "prod" with its quotes is six characters, columns 45 to 50. When
  // neither the resource nor the source path is found, the finding is still made but has no line
  // or column keys. The scenario argument is passed on as given, so even a set is accepted and
  // comes out as an array.
  const ScenarioCase cases[] = {
      {R"(make_diag_at_source("E1", "ERROR", "Bucket", "Properties.BucketName", "Properties.BucketName.Fn::If.1", "m"))",
       R"({"end_column":50,"end_line":9,"message":"m","resource_id":"Bucket","resource_path":"Properties.BucketName",)"
       R"("rule_id":"E1","severity":"ERROR","source_path":"Properties.BucketName.Fn::If.1","start_column":45,"start_line":9})"},
      {R"(make_diag_at_source("E1", "ERROR", "Nope", "X", "Nowhere.Y", "m"))",
       R"({"message":"m","resource_id":"Nope","resource_path":"X","rule_id":"E1","severity":"ERROR","source_path":"Nowhere.Y"})"},
      {R"(make_diag_at_source(1, "ERROR", "Bucket", "", "", "m"))", "error: 1:6: make_diag_at_source: not a string"},
      {R"(make_diag_conditional("E1", "ERROR", "Nope", "X", "m", {"IsProd": true}))",
       R"({"condition_scenario":{"IsProd":true},"message":"m","resource_id":"Nope","resource_path":"X","rule_id":"E1","severity":"ERROR"})"},
      {R"(make_diag_conditional("E1", "ERROR", "Nope", "X", "m", {"a"}).condition_scenario)", R"(["a"])"},
  };
  check(std::begin(cases), std::end(cases));
}

// Follows one finding the whole way: the builtin makes it, it is turned into JSON, and the output
// reader turns it into a diagnostic with a location.
TEST_F(ScenarioBuiltins, TheOutputReaderAcceptsABranchSpan) {
  re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
  auto r = in_.eval_query(
      R"(x := make_diag_at_source("E9001", "ERROR", "Bucket", "Properties.BucketName", "Properties.BucketName.Fn::If.2", "m"))");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 1u);
  // The first result's first binding is a name and value pair; second is the value bound to x.
  auto object = re::builtins::value_to_json(r.value().front().front().second);
  ASSERT_TRUE(object);
  // The reader takes a collection of findings, so the single object is wrapped in an array.
  Json document = Json::array();
  document.push_back(*object);
  std::vector<formwork::diagnostics::Diagnostic> out;
  auto read = formwork::validation_engine::extract_diagnostics_from_value(document, *model_, out,
                                                                         formwork::rules::RuleOrigin::Custom);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(out.size(), 1u);
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(out[0].location.has_value());
  EXPECT_EQ(out[0].location->start_line, 9u);
  // Column 53 is where "dev" starts. The Fn::If object itself starts at column 23, so this shows
  // that the branch's own span survived the trip.
  EXPECT_EQ(out[0].location->start_column, 53u);
}

TEST_F(ScenarioBuiltins, ANumericRuleIdFailsThePackage) {
  ASSERT_TRUE(in_.add_module("p.rego", "package p\nimport rego.v1\n"
                                      "violation contains make_diag_at_source(7, \"ERROR\", \"Bucket\", \"\", \"\", \"m\")\n")
                  .ok());
  // Needed for the test to mean anything: without a context make_diag_at_source gives no result,
  // the violation set would be empty and the query would succeed.
  re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
  // The type error ends the query instead of just leaving the one finding out of the set.
  EXPECT_FALSE(in_.eval_query("x := data.p.violation").ok());
}

// An enumeration is reduced to its first concrete candidate, so references before it are skipped,
// and one with no concrete candidate gives null. A conditional counts as no such candidate, hence
// null even though both its branches are concrete. Outside an enumeration it stays an Fn::If with
// the condition name and both rendered branches.
TEST(ValueRenderers, EnumsTakeTheirFirstConcreteCandidateAndConditionalsKeepTheirBranches) {
  using formwork::template_model::resolver::RefKind;
  using formwork::template_model::resolver::ResolvedValue;
  const auto ref = [] { return ResolvedValue::reference("Role", RefKind::ref()); };
  const auto text = [](const char* s) { return ResolvedValue::concrete(Json(s)); };
  const struct {
    const char* what;
    formwork::template_model::resolver::ResolvedValuePtr value;
    const char* want;
  } cases[] = {
      {"a reference before a string", ResolvedValue::enumeration({ref(), text("x")}), R"("x")"},
      {"two references", ResolvedValue::enumeration({ref(), ref()}), "null"},
      {"an Fn::If inside a list",
       ResolvedValue::list({ResolvedValue::conditional("C", ref(), ResolvedValue::dynamic("why"))}),
       R"([{"Fn::If":["C",{"__ref":"Role"},{"__dynamic":"why"}]}])"},
      {"an Fn::If under an Enum is rendered statically",
       ResolvedValue::enumeration({ResolvedValue::conditional("C", text("t"), text("f"))}), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re::builtins::resolved_to_json_preserving_conditionals(*c.value).dump(), c.want) << c.what;
  }
}

// Numbers as arguments cause no errors here, because the missing context decides the answer first.
// has_unresolved_scenario is the exception to undefined: it answers true.
TEST_F(ScenarioBuiltins, NoContext) {
  const ScenarioCase cases[] = {
      {R"(properties_scenarios(1, 1))", "undefined"},
      {R"(scenario_source_path(1, 1, 1))", "undefined"},
      {R"(has_unresolved_scenario(1, 1))", "true"},
      {R"(make_diag_at_source(1, 1, 1, 1, 1, 1))", "undefined"},
      {R"(make_diag_conditional(1, 1, 1, 1, 1, 1))", "undefined"},
  };
  // Evaluates on in_ directly, since check() would open a scope.
  for (const ScenarioCase& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

}  // namespace
}  // namespace rego_builtins_test
