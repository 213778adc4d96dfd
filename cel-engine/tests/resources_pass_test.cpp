// The resource-rule pass as a whole (unknown AWS types open it) and the value readers its
// checks share, over small templates.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
namespace q = formwork::template_model::model;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

TEST(ExtraPass, UnknownTypesOnlyInTheAwsNamespace) {
  struct Case {
    std::string_view type;
    bool reported;
  };
  const Case cases[] = {
      {"AWS::S3::Bucket", false},
      {"AWS::S3::Buckets", true},
      {"AWS::s3::Bucket", true},       // "AWS::" then a different letter case
      {"aws::S3::Bucket", false},      // not the AWS:: namespace
      {"Custom::Thing", false},
      {"Acme::Widget::Gadget", false},  // another publisher
      {"AWS::Acme::Thing::MODULE", false},
      {"AWS::", true},
  };
  for (const Case& c : cases) {
    const std::string text = "Resources:\n  R:\n    Type: \"" + std::string(c.type) + "\"\n";
    const Lines expected =
        c.reported ? Lines{"F3006 | R | Unknown resource type '" + std::string(c.type) + "'"} : Lines{};
    EXPECT_EQ(finding_lines(run_native_rule(&rx::eval_extra_resources, text), "F3006"), expected) << c.type;
  }
}

TEST(ExtraPass, UnknownTypesUnderTransforms) {
  // A macro may consume types of its own; a transform in AWS's own namespace is no macro.
  struct Case {
    std::string_view transform;
    bool reported;
  };
  const Case cases[] = {{"S3Objects", false},
                        {"AWS::Serverless-2016-10-31", true},
                        {"AWS::LanguageExtensions", true},
                        {"AWS::SecretsManager-2020-07-23", true},
                        {"AWS::Serverless-2016-10-30", true}};
  for (const Case& c : cases) {
    const std::string text =
        "Transform: " + std::string(c.transform) + "\nResources:\n  R:\n    Type: AWS::S3::Object\n";
    EXPECT_EQ(finding_lines(run_native_rule(&rx::eval_extra_resources, text), "F3006").size(), c.reported ? 1u : 0u)
        << c.transform;
  }
}

TEST(ExtraPass, TemplateWithoutResourcesGivesNothing) {
  EXPECT_TRUE(run_native_rule(&rx::eval_extra_resources, "Parameters:\n  P: {Type: String}\n").empty());
}

// One resource for each of fourteen checks, written in the reverse of the pass's order: the
// findings come back in check order, not in template order.
constexpr std::string_view CHECK_ORDER = R"(
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties: {AccessControl: PublicRead}
  Creates:
    Type: AWS::Lambda::Function
    CreationPolicy: {ResourceSignal: {Count: 1}}
    Properties: {Runtime: nodejs20.x, Handler: index.handler, Role: arn:aws:iam::1:role/r, Code: {ZipFile: x}}
  Subnet: {Type: AWS::EC2::Subnet, Properties: {VpcId: vpc-1, CidrBlock: 10.0.0.0/24}}
  AssocA: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-1}}
  AssocB: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-2}}
  Fifo:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders}
  Key:
    Type: AWS::KMS::Key
    Properties:
      KeyPolicy: {Version: "2008-10-17"}
  Cdn:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: {TargetOriginId: web, ViewerProtocolPolicy: allow-all}
  Table:
    Type: AWS::DynamoDB::Table
    Properties:
      BillingMode: PAY_PER_REQUEST
      AttributeDefinitions: [{AttributeName: Other, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Ports:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions:
        - {Name: a, Image: x, PortMappings: [{HostPort: 8080, ContainerPort: 80}]}
  NoPorts:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-1, IpProtocol: udp}
  Inverted:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-1, IpProtocol: tcp, FromPort: 443, ToPort: 80}
  Daemon:
    Type: AWS::ECS::Service
    Properties: {LaunchType: FARGATE, SchedulingStrategy: DAEMON}
  Policy:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: p
      PolicyDocument: {Version: "2012-10-17"}
  AllOptional:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
        - {Name: b, Image: x, Essential: false}
)";

TEST(ExtraPass, FindingsComeInCheckOrder) {
  const Lines expected = {
      "E3042 | AllOptional",
      "E3510 | Policy.Properties.PolicyDocument",
      "E3044 | Daemon.Properties.SchedulingStrategy",
      "E9002 | Inverted.Properties.FromPort",
      "E3687 | NoPorts.Properties",
      "E3053 | Ports.Properties.ContainerDefinitions[0].PortMappings[0].HostPort",
      "E3039 | Table.Properties",
      "E3057 | Cdn.Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId",
      "E3512 | Key.Properties.KeyPolicy",
      "W2511 | Key.Properties.KeyPolicy.Version",
      "E3501 | Fifo.Properties.QueueName",
      "E3022 | AssocA.Properties.SubnetId",
      "E3022 | AssocB.Properties.SubnetId",
      "E3055 | Creates.CreationPolicy",
      "W3045 | Bucket.Properties.AccessControl",
      "E3045 | Bucket.Properties",
      // A later check: the role ARN's account is not twelve digits.
      "E3511 | Creates.Properties.Role",
  };
  Lines got;
  for (const auto& line : finding_lines(run_native_rule(&rx::eval_extra_resources, CHECK_ORDER))) {
    if (line.starts_with("F3006")) continue;
    got.push_back(line.substr(0, line.find(" | ", line.find(" | ") + 3)));
  }
  EXPECT_EQ(got, expected);
}

constexpr std::string_view READERS = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Never: !Equals [a, b]
  IsDev: !Equals [!Ref Env, dev]
  IsTest: !Equals [!Ref Env, test]
Resources:
  Other:
    Type: AWS::SQS::Queue
  Gated:
    Type: AWS::SQS::Queue
    Condition: Never
  Whole:
    Type: AWS::SQS::Queue
    Properties: !If [IsProd, {Deep: 1}, {Deep: 2}]
  WholeWithReference:
    Type: AWS::SQS::Queue
    Properties: !If [IsProd, {Deep: [a, !Ref Other], Same: 3}, {Deep: [b], Same: 3}]
  WholeOrNothing:
    Type: AWS::SQS::Queue
    Properties: !If [IsProd, {Deep: {K: !Ref Other, A: 1}}, !Ref AWS::NoValue]
  Q:
    Type: AWS::SQS::Queue
    Properties:
      Literal: [a, b]
      WithRef: [a, !Ref Other]
      Branch: !If [IsProd, big, small]
      Nothing: null
)";

// The values of the alternatives, "absent" where the path holds nothing.
std::string dump(const std::vector<q::KnownAlternative>& v) {
  Json out = Json::array();
  for (const auto& a : v) out.push_back(a.present ? a.value : Json("absent"));
  return out.dump();
}

TEST(ExtraHelpers, ReadersOverEachKindOfValue) {
  NativeRuleHarness h(READERS);
  ASSERT_TRUE(h.ok());
  const auto& m = h.model();
  struct Case {
    std::string_view path;
    std::string alternatives;
  };
  const Case cases[] = {
      {"Properties.Literal", R"([["a","b"]])"},
      {"Properties.WithRef", R"([["a",{"Ref":"Other"}]])"},
      {"Properties.Branch", R"(["big","small"])"},
      {"Properties.Nothing", R"(["absent"])"},
      {"Properties.Missing", R"(["absent"])"},
  };
  for (const Case& c : cases) {
    // What the checks that look inside a value read: each alternative, its conditions decided.
    EXPECT_EQ(dump(q::known_alternatives(m, "Q", c.path)), c.alternatives) << c.path;
  }
  const auto branch = q::resolve(m, "Q", "Properties.Branch");
  ASSERT_TRUE(branch);
  // The plain reading never takes a side by itself: a condition the scenario sets is its branch,
  // one it leaves open keeps both branches, marked.
  using formwork::template_model::resolved_value::ConditionScenario;
  EXPECT_EQ(rx::resolved_to_json_best_effort(*branch).dump(),
            R"({"__conditional":"IsProd","__if_true":"big","__if_false":"small"})");
  EXPECT_EQ(rx::resolved_to_json_best_effort(*branch, ConditionScenario{}.with("IsProd", true)).dump(), R"("big")");
  EXPECT_EQ(rx::resolved_to_json_best_effort(*branch, ConditionScenario{}.with("IsProd", false)).dump(),
            R"("small")");
  EXPECT_EQ(rx::resolved_to_json_best_effort(*branch, ConditionScenario{}.with("Other", true)).dump(),
            R"({"__conditional":"IsProd","__if_true":"big","__if_false":"small"})");
  EXPECT_EQ(rx::resolved_to_json_preserving_conditionals(*branch).dump(), R"({"Fn::If":["IsProd","big","small"]})");
}

TEST(ExtraHelpers, ScenarioReachability) {
  NativeRuleHarness h(READERS);
  ASSERT_TRUE(h.ok());
  using formwork::template_model::resolved_value::ConditionScenario;
  struct Case {
    std::string_view id;
    ConditionScenario scenario;
    bool reachable;
  };
  const Case cases[] = {
      {"Q", {}, true},
      {"Q", {{"IsProd", true}}, true},
      {"Q", {{"Never", true}}, false},
      {"Gated", {}, false},                  // the resource's own condition can never hold
      {"Gated", {{"Never", false}}, false},  // the scenario excludes the resource
      {"Missing", {{"IsProd", false}}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rx::scenario_is_reachable(h.model(), c.id, c.scenario), c.reachable) << c.id;
}

// Once the model's condition search has spent its budget, no scenario is proved impossible:
// the resource counts as reachable rather than being passed over.
TEST(ExtraHelpers, ExhaustedSearchCountsAsReachable) {
  NativeRuleHarness h(READERS);
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(rx::scenario_is_reachable(h.model(), "Gated", {}));
  // Answers already given stay memoised (building the model asks about single conditions and
  // pairs), so the question is one it does not ask: three conditions over one parameter.
  NativeRuleHarness spent(READERS);
  spent.model().condition_model().charge_work(formwork::template_model::conditions::MAX_TOTAL_SAT_WORK);
  EXPECT_TRUE(rx::scenario_is_reachable(spent.model(), "Q", {{"IsProd", true}, {"IsDev", true}, {"IsTest", false}}));
  // A scenario that names the resource's own condition false needs no search.
  EXPECT_FALSE(rx::scenario_is_reachable(spent.model(), "Gated", {{"Never", false}}));
}

TEST(ExtraHelpers, RuleTablePathTexts) {
  auto path = formwork::data_source::ResourcePropertyPath::parse(
      "Resources/AWS::EC2::SpotFleet/Properties/SpotFleetRequestConfigData/LaunchSpecifications/*/"
      "BlockDeviceMappings/*/Ebs");
  ASSERT_TRUE(path);
  EXPECT_EQ(rx::full_property_path(path->segments),
            "Properties.SpotFleetRequestConfigData.LaunchSpecifications.*.BlockDeviceMappings.*.Ebs");
  EXPECT_EQ(rx::property_path_prefix(path->segments), "Properties.SpotFleetRequestConfigData.LaunchSpecifications");
  EXPECT_EQ(rx::full_property_path({}), "");
  EXPECT_EQ(rx::property_path_prefix({formwork::data_source::PathAny{}}), "");
}

}  // namespace
