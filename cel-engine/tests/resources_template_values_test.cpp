// The value checks of the resource-rule pass: role ARN shapes, literal ARNs in "...Arn"
// properties, Fn::Sub without variables, dynamic references with spaces, NoEcho parameters in
// metadata and repeated items of unique-item lists.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "resources_pass_support.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using extra_test::Lines;
using extra_test::pass_findings;
using extra_test::pass_lines;

constexpr std::string_view TEMPLATE_VALUES_FIXTURE = R"(
Parameters:
  Secret: {Type: String, NoEcho: true, Default: s}
  Plain: {Type: String, Default: p}
Resources:
  GoodRole:
    Type: AWS::ECS::TaskDefinition
    Properties: {ExecutionRoleArn: "arn:aws:iam::123456789012:role/app"}
  ShortAccount:
    Type: AWS::ECS::TaskDefinition
    Properties: {ExecutionRoleArn: "arn:aws:iam::12345:role/app"}
  FromGetAtt:
    Type: AWS::ECS::TaskDefinition
    Properties: {ExecutionRoleArn: !GetAtt Role.Arn}
  Role:
    Type: AWS::IAM::Role
    Properties: {AssumeRolePolicyDocument: {}}
  Replicated:
    Type: AWS::S3::Bucket
    Properties:
      ReplicationConfiguration: {Role: "arn:aws:iam::123456789012:user/u", Rules: []}
  Subscription:
    Type: AWS::SNS::Subscription
    Properties:
      TopicArn: "arn:aws:sns:us-east-1:123456789012:t"
      Endpoint: "arn:aws:sns:us-east-1:123456789012:t"
      Protocol: sqs
  Function:
    Type: AWS::Lambda::Function
    Properties: {Role: "arn:aws:iam::123456789012:role/x", Runtime: python3.12, Handler: i.h, Code: {ZipFile: x}}
  Upper:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: "ARN:aws:sns:us-east-1:123456789012:t", Protocol: sqs}
  Subbed:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Sub "plain-name"
      DisplayName: !Sub "${AWS::StackName}-x"
  Spaced:
    Type: AWS::SSM::Parameter
    Properties:
      Type: String
      Value: "{{ resolve:ssm:/a}}"
      Name: "{{resolve:ssm:/b}}"
      Description: "resolve: without braces"
      AllowedPattern: ["{{ resolve:ssm:/in-literal-list}}"]
      Tier: [!Ref Subbed, "{{ resolve:ssm:/in-list}}"]
      Policies: {Inner: "{{ resolve:ssm:/in-map}}", Other: !Ref Subbed}
  WithMetadata:
    Type: AWS::SNS::Topic
    Metadata:
      Config: {Password: !Ref Secret, Name: !Ref Plain, Topic: !Ref Subbed}
  Repeated:
    Type: AWS::EC2::VPCEndpoint
    Properties:
      SubnetIds: [subnet-1, subnet-2, subnet-1, subnet-2, subnet-1]
      SecurityGroupIds: [sg-1]
      RouteTableIds: [rtb-1, rtb-1]
  RepeatedRefs:
    Type: AWS::EC2::VPCEndpoint
    Properties:
      SecurityGroupIds: [!Ref Plain, !Ref Plain]
      SubnetIds: [!Ref Plain, subnet-1]
)";

TEST(ExtraTemplateValues, FixtureFindings) {
  const Lines expected = {
      "E3511 | ShortAccount.Properties.ExecutionRoleArn | IAM Role ARN 'arn:aws:iam::12345:role/app' does not match "
      "expected pattern | fix: Use format: arn:aws:iam::123456789012:role/role-name",
      "E3511 | Replicated.Properties.ReplicationConfiguration.Role | IAM Role ARN 'arn:aws:iam::123456789012:user/u' "
      "does not match expected pattern | fix: Use format: arn:aws:iam::123456789012:role/role-name",
      "W9002 | GoodRole.Properties.ExecutionRoleArn | Property 'ExecutionRoleArn' has a hardcoded ARN - use Ref, "
      "GetAtt, or a parameter instead",
      "W9002 | ShortAccount.Properties.ExecutionRoleArn | Property 'ExecutionRoleArn' has a hardcoded ARN - use Ref, "
      "GetAtt, or a parameter instead",
      "W9002 | Subscription.Properties.TopicArn | Property 'TopicArn' has a hardcoded ARN - use Ref, GetAtt, or a "
      "parameter instead",
      "W1020 | Subbed.Properties.TopicName.Fn::Sub | Fn::Sub isn't needed because there are no variables",
      "W1053 | Spaced.Properties.Value | '{{ resolve:ssm:/a}}' has spaces and will not be resolved as a dynamic "
      "reference. Remove spaces from '{{resolve:...}}' | fix: Remove spaces from the dynamic reference",
      // In a list written out in full as in one the resolver keeps.
      "W1053 | Spaced.Properties.AllowedPattern.0 | '{{ resolve:ssm:/in-literal-list}}' has spaces and will not be "
      "resolved as a dynamic reference. Remove spaces from '{{resolve:...}}' | fix: Remove spaces from the dynamic "
      "reference",
      "W1053 | Spaced.Properties.Tier.1 | '{{ resolve:ssm:/in-list}}' has spaces and will not be resolved as a "
      "dynamic reference. Remove spaces from '{{resolve:...}}' | fix: Remove spaces from the dynamic reference",
      "W1053 | Spaced.Properties.Policies.Inner | '{{ resolve:ssm:/in-map}}' has spaces and will not be resolved as "
      "a dynamic reference. Remove spaces from '{{resolve:...}}' | fix: Remove spaces from the dynamic reference",
      "W2010 | WithMetadata.Metadata.Config.Password | Don't use 'NoEcho' parameter 'Secret' in resource metadata | "
      "fix: Move the parameter reference out of Metadata or remove NoEcho",
      "W9007 | Repeated.Properties.SubnetIds | Array property 'SubnetIds' contains duplicate values",
      "W9007 | RepeatedRefs.Properties.SecurityGroupIds | Array property 'SecurityGroupIds' contains duplicate values",
  };
  EXPECT_EQ(pass_lines(TEMPLATE_VALUES_FIXTURE, {"E3511", "W9002", "W1020", "W1053", "W2010", "W9007", "F0050"}), expected);
}

TEST(ExtraTemplateValues, RedundantSubSilentUnderServerlessTransform) {
  constexpr std::string_view TEXT = R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Subbed:
    Type: AWS::SNS::Topic
    Properties: {TopicName: !Sub "plain-name"}
)";
  EXPECT_EQ(pass_lines(TEXT, {"W1020"}), Lines{});
  // The same resource without the transform is reported, so the silence is the transform's.
  constexpr std::string_view WITHOUT = R"(
Resources:
  Subbed:
    Type: AWS::SNS::Topic
    Properties: {TopicName: !Sub "plain-name"}
)";
  EXPECT_EQ(pass_lines(WITHOUT, {"W1020"}).size(), 1u);
}

}  // namespace
