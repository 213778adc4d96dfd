// The two engines agree on the Lambda, retention, lifecycle attribute, resource type, S3 and SQS
// resource checks over small templates.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::run_both;

struct AgreementCase {
  std::string_view name;
  std::string_view text;
  std::set<std::string> rules;
};

const std::vector<AgreementCase> kCases = {
    {"zip deployments and inline code", R"(
Resources:
  NoRuntime:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h}
  NoBoth:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}}
  Declared:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, PackageType: Zip}
  Image:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image}
  Inline:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: java17}
  InlinePython:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: python3.12}
)",
     {"W2533", "E3677"}},
    {"retention periods", R"(
Resources:
  Canary:
    Type: AWS::Synthetics::Canary
    Properties: {Name: c, ArtifactS3Location: s3://b, ExecutionRoleArn: r, RuntimeVersion: v, Schedule: {Expression: rate(1 minute)}, Code: {Handler: h, Script: s}, StartCanaryAfterCreation: true}
  Aurora:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: aurora-mysql, DBInstanceClass: db.r5.large, DBClusterIdentifier: c}
  Replica:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, DBInstanceClass: db.m5.large, SourceDBInstanceIdentifier: src}
  Mysql:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, DBInstanceClass: db.m5.large, AllocatedStorage: "20", MasterUsername: u, MasterUserPassword: "{{resolve:ssm-secure:p}}"}
  Stream: {Type: AWS::Kinesis::Stream, Properties: {ShardCount: 1}}
  Kept: {Type: AWS::SQS::Queue, Properties: {MessageRetentionPeriod: 600}}
)",
     {"I3013"}},
    {"lifecycle attributes", R"(
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: {AutoScalingRollingUpdate: {}}
  Group:
    Type: AWS::AutoScaling::AutoScalingGroup
    UpdatePolicy: x
    CreationPolicy: {ResourceSignal: {Count: 1}}
    Properties: {MinSize: "1", MaxSize: "2", AvailabilityZones: [us-east-1a]}
)",
     {"E3055", "E3016"}},
    {"resource type namespaces", R"(
Resources:
  Custom: {Type: Custom::Thing, Properties: {ServiceToken: t}}
  Module: {Type: My::Org::Thing::MODULE}
  Registry: {Type: Acme::Widget::Thing}
  Misspelt: {Type: AWS::S3::Buckets}
)",
     {"F3006"}},
};

TEST(EngineAgreementResources, LambdaRetentionAttributesTypesBucketsAndQueues) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto both = run_both(c.text, c.rules);
    EXPECT_FALSE(both.cel.empty());
    EXPECT_EQ(both.cel, both.rego);
  }
}

}  // namespace
