// Resource checks of API Gateway to DynamoDB and of module resources: the CEL engine and the Rego engine report the same findings on the fixtures
// of the native rules' own tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kRules = {"E3057", "E3636", "E3700", "E3022", "E3039", "E3639", "E5001"};

struct Fixture {
  const char* origin;
  std::string_view text;
};

const Fixture kFixtures[] = {
    {"extra_delivery", R"(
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
)"},
    {"extra_delivery", R"(
Resources:
  Subnet: {Type: AWS::EC2::Subnet, Properties: {VpcId: vpc-1, CidrBlock: 10.0.0.0/24}}
  A: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-1}}
  B: {Type: AWS::EC2::SubnetRouteTableAssociation, Properties: {SubnetId: !Ref Subnet, RouteTableId: rtb-2}}
)"},
    {"extra_data_stores", R"(
Resources:
  Mismatched:
    Type: AWS::DynamoDB::Table
    Properties:
      BillingMode: PAY_PER_REQUEST
      AttributeDefinitions: [{AttributeName: Other, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Provisioned:
    Type: AWS::DynamoDB::Table
    Properties:
      BillingMode: PROVISIONED
      AttributeDefinitions: [{AttributeName: Id, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Defaulted:
    Type: AWS::DynamoDB::Table
    Properties:
      AttributeDefinitions: [{AttributeName: Id, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Fifo:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders.FIFO}
  FifoGood:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders.fifo}
  TextFlag:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: "true", QueueName: orders}
  Standard:
    Type: AWS::SQS::Queue
    Properties:
      RedrivePolicy: {deadLetterTargetArn: !GetAtt FifoGood.Arn, maxReceiveCount: 3}
  ToStandard:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: true
      RedrivePolicy: {deadLetterTargetArn: !GetAtt Standard.Arn, maxReceiveCount: 3}
  ToTopic:
    Type: AWS::SQS::Queue
    Properties:
      RedrivePolicy: {deadLetterTargetArn: !Ref Topic, maxReceiveCount: 3}
  Topic:
    Type: AWS::SNS::Topic
  PublicRead:
    Type: AWS::S3::Bucket
    Properties: {AccessControl: PublicRead}
  Private:
    Type: AWS::S3::Bucket
    Properties: {AccessControl: Private}
  EmptyRules:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: LogDeliveryWrite
      OwnershipControls: {Rules: []}
  WithRules:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: LogDeliveryWrite
      OwnershipControls: {Rules: [{ObjectOwnership: ObjectWriter}]}
)"},
    {"resources_rules", R"(
Parameters:
  Size: {Type: String, AllowedValues: [small, large]}
Conditions:
  Large: !Equals [!Ref Size, large]
Resources:
  Ec2Only:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: [EC2], Cpu: '256', Memory: '8192'}
  Branching:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      Cpu: !If [Large, 1024, 256]
      Memory: '512'
  TwoPairs:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [EC2, FARGATE]
      Cpu: !If [Large, '1024', '256']
      Memory: !If [Large, '100', '4096']
  NoMemory:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: [FARGATE], Cpu: '256'}
  ListMemory:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: [FARGATE], Cpu: '256', Memory: [512]}
  Vpc:
    Type: AWS::EC2::VPC
    Properties: {CidrBlock: 10.0.0.0/16}
  SubnetA:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/24}
  SubnetB:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.0.0/25}
  Mod:
    Type: My::Thing::Box::MODULE
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: {AutoScalingReplacingUpdate: {WillReplace: true}}
    Properties: {Tags: [{Key: a, Value: b}]}
  NullPolicy:
    Type: My::Thing::Box::MODULE
    CreationPolicy: null
  MixedCase:
    Type: My::Thing::Box::Module
    UpdatePolicy: {AutoScalingReplacingUpdate: {WillReplace: true}}
    Properties: {Tags: []}
  ZipFn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: "x"}}
  S3Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Code: {S3Bucket: b, S3Key: k}}
  ImageFn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, PackageType: Image, Code: {ZipFile: "x"}}
  RefPackageFn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, PackageType: !Ref Size, Code: {ZipFile: "x"}}
  ImageUriFn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: "i"}}
  Orders:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders}
  Suffix:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: .fifo}
  StringFlag:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: "true", QueueName: orders}
  Unnamed:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true}
  Built:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: !Sub "${Size}-q"}
)"},
    {"resources_rules", R"(
Parameters:
  Mode: {Type: String, AllowedValues: [a, b]}
Conditions:
  IsA: !Equals [!Ref Mode, a]
  IsB: !Equals [!Ref Mode, b]
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: !If [IsA, [FARGATE], [EC2]]
)"},
    {"extra_pass", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Never: !Equals [a, b]
Resources:
  Other:
    Type: AWS::SQS::Queue
  Gated:
    Type: AWS::SQS::Queue
    Condition: Never
  Whole:
    Type: AWS::SQS::Queue
    Properties: !If [IsProd, {Deep: 1}, {Deep: 2}]
  Q:
    Type: AWS::SQS::Queue
    Properties:
      Literal: [a, b]
      WithRef: [a, !Ref Other]
      Branch: !If [IsProd, big, small]
      Nothing: null
)"},
};

TEST(EngineAgreementResources, NativeRuleFixtures) {
  for (const auto& f : kFixtures) {
    const auto both = run_both(f.text, kRules);
    EXPECT_EQ(both.cel, both.rego) << f.origin << "\n" << difference(both.cel, both.rego) << f.text;
  }
}

}  // namespace
