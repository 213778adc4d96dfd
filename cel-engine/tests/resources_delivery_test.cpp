// The CloudFront, CodeBuild, CodePipeline and inline Lambda code checks, and the resource
// attribute and route-table association checks of the resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Near misses sit beside the faults. ToGroup targets the id of an origin group, which counts as a
// match, while Web against web does not. The location my-bucket/ passes because it has a slash,
// and the source type s3 in lower case is not checked as S3. NoStages has no first stage to judge.
// FromS3 uses the same java17 runtime as Java but no ZipFile. The last three resources try the two
// policy attributes on types that accept both, one or neither.
constexpr std::string_view DELIVERY_FIXTURE = R"(
Resources:
  ToGroup:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Origins: [{Id: web, DomainName: a.example.com}]
        OriginGroups: {Quantity: 1, Items: [{Id: failover}]}
        DefaultCacheBehavior: {TargetOriginId: failover, ViewerProtocolPolicy: allow-all}
  CaseDiffers:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Origins: [{Id: web, DomainName: a.example.com}]
        DefaultCacheBehavior: {TargetOriginId: Web, ViewerProtocolPolicy: allow-all}
  NoOrigins:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: {TargetOriginId: web, ViewerProtocolPolicy: allow-all}
  BareBucket:
    Type: AWS::CodeBuild::Project
    Properties: {Source: {Type: S3, Location: my-bucket}}
  TrailingSlash:
    Type: AWS::CodeBuild::Project
    Properties: {Source: {Type: S3, Location: my-bucket/}}
  LowerType:
    Type: AWS::CodeBuild::Project
    Properties: {Source: {Type: s3, Location: my-bucket}}
  BuildFirst:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      Stages:
        - {Name: b, Actions: [{Name: b, ActionTypeId: {Category: Build}}]}
        - {Name: s, Actions: [{Name: s, ActionTypeId: {Category: Source}}]}
  SourceFirst:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      Stages:
        - {Name: s, Actions: [{Name: s, ActionTypeId: {Category: Source}}]}
  NoStages:
    Type: AWS::CodePipeline::Pipeline
    Properties: {Stages: []}
  Java:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java17, Code: {ZipFile: x}}
  Node:
    Type: AWS::Lambda::Function
    Properties: {Runtime: nodejs20.x, Code: {ZipFile: x}}
  FromS3:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java17, Code: {S3Bucket: b, S3Key: k}}
  RefJava:
    Type: AWS::Lambda::Function
    Properties: {Runtime: java17, Code: {ZipFile: !Ref FromS3}}
  Creates:
    Type: AWS::Lambda::Function
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: {}
  Group:
    Type: AWS::AutoScaling::AutoScalingGroup
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: text
  Instance:
    Type: AWS::EC2::Instance
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: {}
)";

TEST(ExtraDelivery, Fixture) {
  // The findings are expected check by check, so Creates gives its E3055 line first and its E3016
  // line after it. Group and Instance may have a CreationPolicy and appear only for UpdatePolicy.
  // For Group the type is accepted but the value is text; for Instance even an empty object is
  // reported, because the type itself does not take the attribute.
  const Lines expected = {
      "E3057 | CaseDiffers.Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId | TargetOriginId 'Web' "
      "does not match any Origin Id in the distribution",
      "E3057 | NoOrigins.Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId | TargetOriginId 'web' "
      "does not match any Origin Id in the distribution",
      "E3636 | BareBucket.Properties.Source.Location | CodeBuild S3 source location 'my-bucket' must be in "
      "'bucket/key' format",
      "E3700 | BuildFirst.Properties.Stages[0] | First stage of a pipeline must contain at least one Source action",
      "E3677 | Java | Runtime 'java17' is not supported with Code.ZipFile - use nodejs or python",
      // Code built with a reference is inline code all the same.
      "E3677 | RefJava | Runtime 'java17' is not supported with Code.ZipFile - use nodejs or python",
      "E3055 | Creates.CreationPolicy | CreationPolicy is not supported on resource type 'AWS::Lambda::Function'",
      "E3016 | Creates.UpdatePolicy | UpdatePolicy is not supported on resource type 'AWS::Lambda::Function'",
      "E3016 | Group.UpdatePolicy | 'text' is not of type 'object'",
      "E3016 | Instance.UpdatePolicy | UpdatePolicy is not supported on resource type 'AWS::EC2::Instance'",
  };
  // The findings are kept as objects, because the rendered lines hold only the id, the path and
  // the message, and the suggested fixes are checked further down.
  const auto findings = run_native_rule(&rx::eval_extra_resources, DELIVERY_FIXTURE);
  Lines got;
  for (const auto& line : finding_lines(findings))
    if (!line.starts_with("F3006")) got.push_back(line);
  // This check does not stop the test, so the fixes below are still compared when the list
  // differs. It also covers a gap in the loop: if a finding were absent, the loop would have
  // nothing to check and would pass silently.
  EXPECT_EQ(got, expected);
  for (const auto& d : findings) {
    if (d.rule_id == "E3055") {
      // With value_or, an absent fix shows up as a text mismatch instead of an access to an empty
      // optional. The type list is compared word for word, so adding a supported type means
      // updating this text.
      EXPECT_EQ(d.suggested_fix.value_or(""),
                "Remove CreationPolicy or change resource type to one of: AWS::AppStream::Fleet, "
                "AWS::AutoScaling::AutoScalingGroup, AWS::CloudFormation::WaitCondition, AWS::EC2::Instance");
    }
    // An UpdatePolicy that is no object has nothing to offer as a fix.
    if (d.rule_id == "E3016" && d.entity && d.entity->logical_id == "Group") {
      EXPECT_FALSE(d.suggested_fix.has_value());
    }
    // E3016 arises for three resources for two different reasons, so the logical id is needed to
    // tell them apart. Creates stands for the unsupported-type case, whose fix lists a different
    // set of types from the CreationPolicy one: AWS::Lambda::Alias is in it and AWS::EC2::Instance
    // is not.
    if (d.rule_id == "E3016" && d.entity && d.entity->logical_id == "Creates") {
      EXPECT_EQ(d.suggested_fix.value_or(""),
                "Remove UpdatePolicy or change resource type to one of: AWS::AppStream::Fleet, "
                "AWS::AutoScaling::AutoScalingGroup, AWS::ElastiCache::ReplicationGroup, AWS::Elasticsearch::Domain, "
                "AWS::Lambda::Alias, AWS::OpenSearchService::Domain");
    }
  }
}

// Two associations refer to the same subnet but to different route tables. The shared subnet alone
// makes the conflict.
TEST(ExtraDelivery, SubnetAssociatedTwice) {
  constexpr std::string_view text = R"(
Resources:
  Subnet: {Type: AWS::EC2::Subnet, Properties: {VpcId: vpc-1, CidrBlock: 10.0.0.0/24}}
  A: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-1}}
  B: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-2}}
)";
  // The conflict is reported once from each side, and each message names the other association, so
  // one pair gives two findings.
  const Lines expected = {
      "E3022 | A.Properties.SubnetId | SubnetId in A is also associated with B",
      "E3022 | B.Properties.SubnetId | SubnetId in B is also associated with A",
  };
  // Passing the rule id keeps only the E3022 lines, so other findings about this small template do
  // not affect the result.
  EXPECT_EQ(finding_lines(run_native_rule(&rx::eval_extra_resources, text), "E3022"), expected);
}

}  // namespace
