// Value conversions, parameter allowed values, nested property matches, the IAM, network and
// availability-zone analyses as policies see them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/values.hpp"

namespace rego_builtins_test {
namespace {

struct ValuesCase {
  const char* expr;
  const char* want;
};

void expect_all_values(rego::Interpreter& in, std::initializer_list<ValuesCase> cases) {
  for (const ValuesCase& c : cases) EXPECT_EQ(eval_text(in, c.expr), c.want) << c.expr;
}

re::EvaluationContext context_for(re::ModelPtr model) {
  return {std::nullopt, std::move(model), std::make_shared<const re::SuppressedSet>()};
}

TEST(ValueBuiltins, Conversions) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all_values(in, {
                     {R"(cfn_type_compatible(" 2.5 ", "number"))", "true"},
                     {R"(cfn_type_compatible(" 2.5 ", "integer"))", "false"},
                     {R"(cfn_type_compatible("3.0", "integer"))", "true"},
                     {R"(cfn_type_compatible(true, "integer"))", "false"},
                     {R"(cfn_type_compatible("yes", "boolean"))", "true"},
                     {R"(cfn_type_compatible(1, "string"))", "false"},
                     {R"(cfn_type_compatible(1, "float"))", "false"},
                     {R"(cfn_type_compatible(1, 2))", "error: 1:6: cfn_type_compatible: not a string"},
                     {R"(coerce_port_to_string(8080) == coerce_port_to_string("8080"))", "true"},
                     {"coerce_port_to_string(8080.5)", "undefined"},
                     {"coerce_port_to_string(true)", "undefined"},
                     {R"(effective_resource_type("AWS::Serverless::SimpleTable"))", R"("AWS::DynamoDB::Table")"},
                     {R"(effective_resource_type("AWS::Serverless::Application"))", R"("AWS::CloudFormation::Stack")"},
                     {R"(effective_resource_type("AWS::Serverless::Function"))", R"("AWS::Serverless::Function")"},
                 });
}

// The walks that look for a key or a string holding a text are skipped when this is false,
// so it must be true wherever such a text is, at any depth, in a key or in a string.
TEST(ValueBuiltins, HoldsText) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all_values(
      in, {
              {R"(holds_text({"A": {"B": [1, {"Fn::GetAZs": ""}]}}, "Fn::GetAZs"))", "true"},
              {R"(holds_text({"A": [[["x {{resolve:ssm:p}}"]]]}, "resolve:"))", "true"},
              {R"(holds_text({"A": "{{resolve:ssm:p}}"}, "resolve:"))", "true"},
              {R"(holds_text({"resolve:": 1}, "resolve:"))", "true"},
              {R"(holds_text("a resolve: b", "resolve:"))", "true"},
              {R"(holds_text({{"k": "resolve:x"}}, "resolve:"))", "true"},
              // A text split between a key and its value, or between two strings, is not held.
              {R"(holds_text({"Fn:": ":GetAZs"}, "Fn::GetAZs"))", "false"},
              {R"(holds_text(["resol", "ve:"], "resolve:"))", "false"},
              {R"(holds_text({"A": [1, 2.5, true, null, {}]}, "1"))", "false"},
              {R"(holds_text({"A": "Fn::GetAZ"}, "Fn::GetAZs"))", "false"},
              {R"(holds_text({"A": "x"}, 1))", "error: 1:6: holds_text: not a string"},
          });
}

// Wide values keep more items waiting than a walk holds in place: wherever the text or the name
// is, it is found, and a value without it is walked through.
TEST(ValueBuiltins, WideValuesAreWalkedWhole) {
  namespace b = re::builtins;
  constexpr int kWidth = 100;
  for (int at : {-1, 0, 31, 32, 33, kWidth / 2, kWidth - 1}) {
    SCOPED_TRACE(at);
    std::vector<rego::Value> items;
    std::vector<rego::Entry> members;
    for (int i = 0; i < kWidth; ++i) {
      const std::string text = i == at ? "{{resolve:ssm:p}}" : "plain";
      items.push_back(rego::Value::array({rego::Value::integer(i), rego::Value::string(text)}));
      members.emplace_back(rego::Value::string((i == at ? "Password" : "K") + std::to_string(i)),
                           rego::Value::array({rego::Value::integer(i)}));
    }
    const auto held = b::holds_text({}, {rego::Value::array(std::move(items)), rego::Value::string("resolve:")});
    ASSERT_TRUE(held.value.has_value());
    EXPECT_EQ(held.value->as_bool(), at >= 0);
    const std::string name = "Password" + std::to_string(at);
    const auto paths = b::matching_property_paths(
        {}, {rego::Value::object(std::move(members)), rego::Value::array({rego::Value::string(name)})});
    ASSERT_TRUE(paths.value.has_value());
    EXPECT_EQ(paths.value->items().size(), at >= 0 ? 1u : 0u);
  }
}

// Only a value this settles is left unjudged by the duplicate-item check, so a value that may
// still resolve to a list of single values must never be settled.
TEST(ValueBuiltins, SettlesNoSingleValues) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all_values(in, {
                            {R"(settles_no_single_values({"A": 1, "B": [1, 1]}))", "true"},
                            {R"(settles_no_single_values({}))", "true"},
                            {R"(settles_no_single_values([]))", "true"},
                            {R"(settles_no_single_values([{"Key": "k", "Value": "v"}, [1, 1], {}]))", "true"},
                            // a member the model works out may stand for a list
                            {R"(settles_no_single_values({"__conditional": "C", "__if_true": [1, 1]}))", "false"},
                            {R"(settles_no_single_values([{"Key": "k"}, {"__ref": "R"}]))", "false"},
                            // a list with a single value or a null
                            {R"(settles_no_single_values([{"Key": "k"}, "a"]))", "false"},
                            {R"(settles_no_single_values([1]))", "false"},
                            {R"(settles_no_single_values([true]))", "false"},
                            {R"(settles_no_single_values([null]))", "false"},
                            {R"(settles_no_single_values(null))", "false"},
                            {R"(settles_no_single_values("a"))", "false"},
                            {R"(settles_no_single_values(1))", "false"},
                        });
}

TEST(ValueBuiltins, MatchingPropertyPaths) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all_values(
      in, {
              {R"(matching_property_paths({"Users": [{"Name": "a"}, {"Password": "p"}]}, ["Password"]))",
               R"([{"path":"Properties.Users.1.Password","property":"Password","value":"p"}])"},
              // The outer match comes before the match inside its value, then later keys.
              {R"(matching_property_paths({"A": {"Secret": {"Secret": 1}}, "B": {"Secret": 2}}, ["Secret"]))",
               R"([{"path":"Properties.A.Secret","property":"Secret","value":null},)"
               R"({"path":"Properties.A.Secret.Secret","property":"Secret","value":1},)"
               R"({"path":"Properties.B.Secret","property":"Secret","value":2}])"},
              // Every depth and list items are searched; with two names an enclosing match
              // comes before the one inside it.
              {R"(matching_property_paths({"A": {"B": 1}, "C": [{"B": 2}]}, ["B"]))",
               R"([{"path":"Properties.A.B","property":"B","value":1},)"
               R"({"path":"Properties.C.0.B","property":"B","value":2}])"},
              {R"(matching_property_paths({"A": {"B": 1}, "C": [{"B": 2}]}, ["A", "B"]))",
               R"([{"path":"Properties.A","property":"A","value":null},)"
               R"({"path":"Properties.A.B","property":"B","value":1},)"
               R"({"path":"Properties.C.0.B","property":"B","value":2}])"},
              {R"(matching_property_paths({"Password": 1}, []))", "[]"},
              // No key has a name, at any depth, whatever the values hold.
              {R"(matching_property_paths({"A": [{"B": {"C": 1.5}}, {"D": true}], "E": "Password"}, ["Password"]))",
               "[]"},
              {R"(matching_property_paths({"A": [[{"Password": null}]]}, ["Password"]))",
               R"([{"path":"Properties.A.0.0.Password","property":"Password","value":null}])"},
              // A name that is no text is reported even when no key carries a name.
              {R"(matching_property_paths({"Q": 1}, ["P", 1]))", "error: 1:6: matching_property_paths: not a string"},
              {R"(matching_property_paths("Password", ["Password"]))", "[]"},
              {R"(matching_property_paths({"P": 1}, {"P"}))", "error: 1:6: matching_property_paths: not an array"},
              {R"(matching_property_paths({"P": 1}, ["P", 1]))", "error: 1:6: matching_property_paths: not a string"},
          });
}

// A deeply nested value is walked without recursion.
TEST(ValueBuiltins, MatchingPropertyPathsOnADeepValue) {
  constexpr int kDepth = 20000;
  rego::Value v = rego::Value::string("leaf");
  for (int i = 0; i < kDepth; ++i) {
    v = rego::Value::object({{rego::Value::string(i == 0 ? "Key" : "k"), std::move(v)}});
  }
  run_on_small_stack([&] {
    auto r = re::builtins::matching_property_paths({}, {v, rego::Value::array({rego::Value::string("Key")})});
    ASSERT_TRUE(r.value.has_value());
    EXPECT_EQ(r.value->items().size(), 1u);
  });
}

TEST(ValueBuiltins, ParameterAllowedValues) {
  rego::Interpreter in = interpreter_with_builtins();
  auto model = build_model(R"({"Parameters": {
      "Env": {"Type": "String", "AllowedValues": ["prod", "dev"]},
      "Free": {"Type": "String"}},
    "Resources": {}})");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(eval_text(in, R"(param_allowed_values("Env"))"), "undefined");
  re::EvaluationScope scope(context_for(model));
  expect_all_values(in, {
                     {R"(param_allowed_values("Env"))", R"(["prod","dev"])"},
                     {R"(param_allowed_values("Free"))", "[]"},
                     {R"(param_allowed_values("Nope"))", "[]"},
                 });
}

// The texts of each alternative: the branches of every Fn::If on the way, an enumeration's
// candidates all kept, a branch that removes the value left out.
TEST(ValueBuiltins, AlternativeTexts) {
  rego::Interpreter in = interpreter_with_builtins();
  auto model = build_model(R"(Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Free: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::SageMaker::Cluster
    Properties:
      InstanceGroups:
        - {InstanceType: !If [C, one, !Ref Env]}
        - !If [C, {InstanceType: two}, !Ref AWS::NoValue]
        - {InstanceType: !Ref Free}
)");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(eval_text(in, R"(value_alternative_texts("R", "Properties.InstanceGroups.0.InstanceType"))"), "undefined");
  re::EvaluationScope scope(context_for(model));
  expect_all_values(in, {
                     // Where C is false, Env is not prod.
                     {R"(value_alternative_texts("R", "Properties.InstanceGroups.0.InstanceType"))",
                      R"([{"conditions":{"C":true},"texts":["one"]},{"conditions":{"C":false},"texts":["dev"]}])"},
                     {R"(value_alternative_texts("R", "Properties.InstanceGroups.1.InstanceType"))",
                      R"([{"conditions":{"C":true},"texts":["two"]}])"},
                     {R"(value_alternative_texts("R", "Properties.InstanceGroups.2.InstanceType"))",
                      R"([{"conditions":{},"texts":[]}])"},
                     {R"(value_alternative_texts("R", "Properties.Nope"))", "[]"},
                     {R"(value_alternative_texts("Nope", "Properties.InstanceGroups"))", "[]"},
                 });
}

// Without a context the analyses answer empty lists or false (the availability-zone search
// answers undefined), so a policy iterating over them finds nothing.
TEST(AnalysisBuiltins, NoContext) {
  rego::Interpreter in = interpreter_with_builtins();
  ASSERT_EQ(re::eval_context::depth(), 0u);
  expect_all_values(in, {
                     {R"(iam_identity_policy_findings("R", "Properties.PolicyDocument"))", "[]"},
                     {R"(iam_inline_policy_document_paths("R", "Properties.Policies"))", "[]"},
                     {R"(iam_policy_has_allow_not_action("R", "Properties.PolicyDocument"))", "false"},
                     {R"(iam_policy_allow_not_action_scenarios("R", "Properties.PolicyDocument"))", "[]"},
                     {"overlapping_subnet_findings()", "[]"},
                     {"subnets_outside_vpc_findings()", "[]"},
                     {"duplicate_subnet_route_table_associations()", "[]"},
                     {"health_checks_on_dynamic_ports()", "[]"},
                     {R"(hardcoded_azs("S", "AWS::EC2::Subnet"))", "undefined"},
                 });
}

TEST(AnalysisBuiltins, OverATemplate) {
  rego::Interpreter in = interpreter_with_builtins();
  auto model = build_model(R"({
    "Conditions": {"C": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]}},
    "Resources": {
      "Role": {"Type": "AWS::IAM::Role", "Properties": {
        "AssumeRolePolicyDocument": {},
        "Policies": [
          {"PolicyName": "a", "PolicyDocument": {"Version": "2012-10-17", "Statement": [
            {"Effect": "Allow", "NotAction": "s3:*", "Resource": "*"}]}},
          {"Fn::If": ["C", {"PolicyName": "b", "PolicyDocument": {"Statement": "x"}}, {"Ref": "AWS::NoValue"}]}]}},
      "Vpc": {"Type": "AWS::EC2::VPC", "Properties": {"CidrBlock": "10.0.0.0/16"}},
      "S1": {"Type": "AWS::EC2::Subnet", "Properties": {"VpcId": {"Ref": "Vpc"}, "CidrBlock": "10.0.0.0/24",
                                                        "AvailabilityZone": "us-east-1a"}},
      "S2": {"Type": "AWS::EC2::Subnet", "Properties": {"VpcId": {"Ref": "Vpc"}, "CidrBlock": "10.0.0.0/25",
                                                        "AvailabilityZone": {"Fn::Select": [0, {"Fn::GetAZs": ""}]}}},
      "S3": {"Type": "AWS::EC2::Subnet", "Properties": {"VpcId": {"Ref": "Vpc"}, "CidrBlock": "10.1.0.0/24"}}}})");
  ASSERT_NE(model, nullptr);
  re::EvaluationScope scope(context_for(model));
  expect_all_values(in, {
                     {R"(iam_inline_policy_document_paths("Role", "Properties.Policies"))",
                      R"(["Properties.Policies.0.PolicyDocument","Properties.Policies.1.PolicyDocument"])"},
                     {R"(iam_policy_has_allow_not_action("Role", "Properties.Policies.0.PolicyDocument"))", "true"},
                     {R"(iam_policy_has_allow_not_action("Nope", "Properties.PolicyDocument"))", "false"},
                     {R"(iam_policy_allow_not_action_scenarios("Role", "Properties.Policies.0.PolicyDocument"))",
                      "[{}]"},
                     {R"(iam_policy_allow_not_action_scenarios("Role", "Properties.Policies.1.PolicyDocument"))",
                      "[]"},
                     {R"(iam_identity_policy_findings("Nope", "Properties.PolicyDocument"))", "[]"},
                     {R"(hardcoded_azs("S1", "AWS::EC2::Subnet"))",
                      R"([{"conditions":{},"path":"Properties.AvailabilityZone","zone":"us-east-1a"}])"},
                     {R"(hardcoded_azs("S2", "AWS::EC2::Subnet"))", "[]"},
                     {R"([f.subnetId | some f in overlapping_subnet_findings()])", R"(["S2"])"},
                     {R"([f.subnetId | some f in subnets_outside_vpc_findings()])", R"(["S3"])"},
                     {"duplicate_subnet_route_table_associations()", "[]"},
                 });
  // Findings of an inline document carry the document path, and a source path.
  const std::string findings =
      eval_text(in, R"(iam_identity_policy_findings("Role", "Properties.Policies.1.PolicyDocument"))");
  EXPECT_NE(findings.find(R"("effective_path":"Properties.Policies.1.PolicyDocument)"), std::string::npos)
      << findings;
  EXPECT_NE(findings.find(R"("source_path":"Properties.Policies)"), std::string::npos) << findings;
}

}  // namespace
}  // namespace rego_builtins_test
