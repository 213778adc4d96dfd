// The lifecycle-policy, tag and SnapStart groups of the best-practice family over small
// templates: stateful resources without explicit policies, a policy set without its partner,
// resources that support tags but have none in some reachable scenario, and Java functions
// that do not publish with SnapStart.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "native_rule_support.hpp"

namespace {

namespace bp = formwork::cel_engine::rules::best_practices;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

constexpr std::string_view LIFECYCLE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
  SimpleTable:
    Type: AWS::Serverless::SimpleTable
  MaybeRetained:
    Type: AWS::DynamoDB::Table
    DeletionPolicy: !If [IsProd, Retain, !Ref AWS::NoValue]
    UpdateReplacePolicy: Retain
  DeleteOnly:
    Type: AWS::SQS::Queue
    DeletionPolicy: Delete
  RetainOnly:
    Type: AWS::SNS::Topic
    DeletionPolicy: Retain
  ReplaceOnly:
    Type: AWS::SNS::Topic
    UpdateReplacePolicy: Snapshot
  ReplaceDelete:
    Type: AWS::SNS::Topic
    UpdateReplacePolicy: Delete
  MaybeDelete:
    Type: AWS::SNS::Topic
    DeletionPolicy: !If [IsProd, Delete, Retain]
  BothSet:
    Type: AWS::Logs::LogGroup
    DeletionPolicy: Delete
    UpdateReplacePolicy: Retain
)";

constexpr std::string_view kDeletionRequired =
    "'DeletionPolicy' is a required property (The default action when replacing/removing a resource is to delete "
    "it. Set explicit values for stateful resource)";
constexpr std::string_view kReplaceRequired =
    "'UpdateReplacePolicy' is a required property (The default action when replacing/removing a resource is to "
    "delete it. Set explicit values for stateful resource)";
constexpr std::string_view kPartner =
    "Both 'UpdateReplacePolicy' and 'DeletionPolicy' are needed to protect resource from deletion";

std::string line(std::string_view rule, std::string_view path, std::string_view message) {
  return std::string(rule) + " | " + std::string(path) + " | " + std::string(message);
}

TEST(BestPracticesLifecycle, StatefulResourcesAndPartners) {
  const auto found = run_native_rule(&bp::eval_best_practices, LIFECYCLE);
  EXPECT_EQ(finding_lines(found, "I3011"), (Lines{
                                               line("I3011", "SimpleTable", kDeletionRequired),
                                               line("I3011", "SimpleTable", kReplaceRequired),
                                               // Left out when IsProd is false.
                                               line("I3011", "MaybeRetained", kDeletionRequired),
                                               line("I3011", "DeleteOnly", kReplaceRequired),
                                           }));
  EXPECT_EQ(finding_lines(found, "W3011"), (Lines{
                                               line("W3011", "MaybeRetained", kPartner),
                                               line("W3011", "RetainOnly", kPartner),
                                               line("W3011", "ReplaceOnly", kPartner),
                                               line("W3011", "MaybeDelete", kPartner),
                                           }));
}

constexpr std::string_view TAGS = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Untagged:
    Type: AWS::SQS::Queue
    Properties: {QueueName: q}
  Tagged:
    Type: AWS::SQS::Queue
    Properties:
      Tags: [{Key: team, Value: core}]
  NullTags:
    Type: AWS::SQS::Queue
    Properties:
      Tags: null
  MaybeTagged:
    Type: AWS::SNS::Topic
    Properties:
      Tags: !If [IsProd, [{Key: team, Value: core}], !Ref AWS::NoValue]
  ParamTags:
    Type: AWS::SNS::Topic
    Properties:
      Tags: [{Key: env, Value: !Ref Env}]
  Guarded:
    Type: AWS::SQS::Queue
    Condition: IsProd
    Properties: !If [IsProd, {Tags: [{Key: team, Value: core}]}, {QueueName: other}]
  Handle:
    Type: AWS::CloudFormation::WaitConditionHandle
  Module:
    Type: My::Org::Thing::MODULE
    Properties: {QueueName: q}
)";

TEST(BestPracticesTags, ReachableScenarioWithoutTags) {
  const auto found = run_native_rule(&bp::eval_best_practices, TAGS);
  const auto msg = [](std::string_view id, std::string_view type) {
    return "Resource '" + std::string(id) + "' of type '" + std::string(type) +
           "' supports Tags but none are configured";
  };
  EXPECT_EQ(finding_lines(found, "I9040"), (Lines{
                                               line("I9040", "Untagged.Properties.Tags", msg("Untagged", "AWS::SQS::Queue")),
                                               line("I9040", "NullTags.Properties.Tags", msg("NullTags", "AWS::SQS::Queue")),
                                               line("I9040", "MaybeTagged.Properties.Tags", msg("MaybeTagged", "AWS::SNS::Topic")),
                                           }));
  for (const auto& d : found) {
    if (d.rule_id == "I9040") {
      EXPECT_EQ(d.suggested_fix, "Add Tags to improve resource organization and cost tracking");
    }
  }
}

// Twenty tags each under a condition of its own: whether Tags is there does not depend on
// which tags are, so nothing is enumerated and no budget runs out.
TEST(BestPracticesTags, PresenceIgnoresConditionalElements) {
  std::string text = "Parameters:\n";
  for (int i = 0; i < 20; ++i) text += fmt::format("  K{0}: {{Type: String, Default: ''}}\n", i);
  text += "Conditions:\n";
  for (int i = 0; i < 20; ++i) text += fmt::format("  Has{0}: !Not [!Equals [!Ref K{0}, '']]\n", i);
  text += "Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n    Properties:\n      Tags:\n";
  for (int i = 0; i < 20; ++i)
    text += fmt::format("        - !If [Has{0}, {{Key: k{0}, Value: !Ref K{0}}}, !Ref AWS::NoValue]\n", i);
  NativeRuleHarness h(text);
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(finding_lines(h.run(&bp::eval_best_practices), "I9040").empty());
  EXPECT_TRUE(formwork::template_model::model::exhausted_budget_kinds(h.model()).empty());
}

constexpr std::string_view FUNCTIONS = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  OptedOut:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java21, SnapStart: {ApplyOn: None}}
  NoSnapStart:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java11}
  Published:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java17, SnapStart: {ApplyOn: PublishedVersions}}
  Java8:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java8}
  Java8Al2:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java8.al2}
  Python:
    Type: AWS::Lambda::Function
    Properties: {Runtime: python3.12}
  EitherJava:
    Type: AWS::Lambda::Function
    Properties: {Runtime: !If [IsProd, java21, java17]}
  MaybePublished:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: java21
      SnapStart: {ApplyOn: !If [IsProd, PublishedVersions, None]}
)";

TEST(BestPracticesSnapStart, JavaFunctionsByRegion) {
  const Lines expected{
      line("I2530", "OptedOut.Properties.SnapStart.ApplyOn",
           "Runtime 'java21' should consider using SnapStart for improved performance"),
      line("I2530", "NoSnapStart.Properties.SnapStart.ApplyOn",
           "Runtime 'java11' should consider using SnapStart for improved performance"),
      // Each runtime a condition can choose.
      line("I2530", "EitherJava.Properties.SnapStart.ApplyOn",
           "Runtime 'java21' should consider using SnapStart for improved performance"),
      line("I2530", "EitherJava.Properties.SnapStart.ApplyOn",
           "Runtime 'java17' should consider using SnapStart for improved performance"),
      line("I2530", "MaybePublished.Properties.SnapStart.ApplyOn",
           "Runtime 'java21' should consider using SnapStart for improved performance"),
  };
  const struct {
    std::optional<std::string> region;
    bool runs;
  } cases[] = {{std::nullopt, true}, {"us-east-1", true}, {"eu-north-1", true}, {"ap-southeast-6", false}, {"us-gov-west-1", false},
               {"cn-north-1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region.value_or("no region"));
    const auto found = run_native_rule(&bp::eval_best_practices, FUNCTIONS, c.region);
    EXPECT_EQ(finding_lines(found, "I2530"), c.runs ? expected : Lines{});
    for (const auto& d : found) {
      if (d.rule_id != "I2530") continue;
      EXPECT_EQ(d.suggested_fix, "Add SnapStart with ApplyOn set to 'PublishedVersions'");
      EXPECT_TRUE(d.documentation_url && d.documentation_url->find("snapstart") != std::string::npos);
    }
  }
}

// The groups append in their fixed order: lifecycle, partner, passwords, tags, encryption and
// exposure, whatever order the checks would take by resource.
TEST(BestPracticesOrder, GroupsAppendInFixedOrder) {
  const auto found = run_native_rule(&bp::eval_best_practices, R"(
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Snapshot
    Properties: {Engine: mysql, MasterUserPassword: literal-value, PubliclyAccessible: true}
)");
  std::vector<std::string> rules;
  for (const auto& d : found) rules.push_back(d.rule_id);
  EXPECT_EQ(rules, (Lines{"I3011", "W3011", "W2501", "I9040", "W9008", "W9011"}));
}

}  // namespace
