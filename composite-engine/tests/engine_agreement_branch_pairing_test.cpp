// Properties read together are judged together: a branch of one Fn::If is paired with a branch
// of another only when their conditions can hold at once. On each valid template the two
// conditions are complements (IsDev is the negation of IsProd), so pairing the two true
// branches would report a fault no deployment has; its faulty neighbour uses one condition for
// both properties, so the faulty pair does occur. Both engines must report exactly the same.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kRules = {"E3026", "E3044", "E3045", "E3053", "E3501", "E3671", "W3671", "E3685"};

constexpr std::string_view kHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod], Default: dev}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
Resources:
)";

struct Fixture {
  const char* name;
  std::string_view resource;       // one resource, under kHeader's Resources
  std::set<std::string> expected;  // the rules both engines report
};

const Fixture kFixtures[] = {
    {"Fargate with DAEMON only in dev", R"(
  Svc:
    Type: AWS::ECS::Service
    Properties:
      TaskDefinition: arn:aws:ecs:us-east-1:123456789012:task-definition/t:1
      LaunchType: !If [IsProd, FARGATE, EC2]
      SchedulingStrategy: !If [IsDev, DAEMON, REPLICA]
)",
     {}},
    {"Fargate with DAEMON in prod", R"(
  Svc:
    Type: AWS::ECS::Service
    Properties:
      TaskDefinition: arn:aws:ecs:us-east-1:123456789012:task-definition/t:1
      LaunchType: !If [IsProd, FARGATE, EC2]
      SchedulingStrategy: !If [IsProd, DAEMON, REPLICA]
)",
     {"E3044"}},
    {"host port differs only in bridge mode", R"(
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: !If [IsProd, awsvpc, bridge]
      ContainerDefinitions:
        - Name: a
          Image: nginx
          PortMappings: [{ContainerPort: 80, HostPort: !If [IsDev, 8080, 80]}]
)",
     {}},
    {"host port differs in awsvpc mode", R"(
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: !If [IsProd, awsvpc, bridge]
      ContainerDefinitions:
        - Name: a
          Image: nginx
          PortMappings: [{ContainerPort: 80, HostPort: !If [IsProd, 8080, 80]}]
)",
     {"E3053"}},
    {"FIFO queue named for FIFO", R"(
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: !If [IsProd, true, !Ref AWS::NoValue]
      QueueName: !If [IsDev, orders, orders.fifo]
)",
     {}},
    {"FIFO queue without the suffix", R"(
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: !If [IsProd, true, !Ref AWS::NoValue]
      QueueName: !If [IsProd, orders, orders.fifo]
)",
     {"E3501"}},
    {"failover on wherever clusters are many", R"(
  Redis:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: r
      Engine: redis
      CacheNodeType: cache.t3.micro
      NumCacheClusters: !If [IsProd, 3, 1]
      AutomaticFailoverEnabled: !If [IsDev, false, true]
)",
     {}},
    {"failover off with many clusters", R"(
  Redis:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: r
      Engine: redis
      CacheNodeType: cache.t3.micro
      NumCacheClusters: !If [IsProd, 3, 1]
      AutomaticFailoverEnabled: !If [IsProd, false, true]
)",
     {"E3026"}},
    {"image function without handler", R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      PackageType: !If [IsProd, Image, Zip]
      Handler: !If [IsDev, index.handler, !Ref AWS::NoValue]
      Code: !If [IsProd, {ImageUri: "123456789012.dkr.ecr.us-east-1.amazonaws.com/r:1"}, {ZipFile: x}]
)",
     {}},
    {"image function with a handler", R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      PackageType: !If [IsProd, Image, Zip]
      Handler: !If [IsProd, index.handler, !Ref AWS::NoValue]
      Code: !If [IsProd, {ImageUri: "123456789012.dkr.ecr.us-east-1.amazonaws.com/r:1"}, {ZipFile: x}]
)",
     {"E3685"}},
    {"provisioned volumes with their iops", R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      BlockDeviceMappings:
        - {DeviceName: /dev/xvda, Ebs: {VolumeType: !If [IsProd, io1, gp3], Iops: !If [IsDev, !Ref AWS::NoValue, 3000]}}
        - {DeviceName: /dev/xvdb, Ebs: {VolumeType: !If [IsDev, sc1, gp3], Iops: !If [IsProd, 3000, !Ref AWS::NoValue]}}
)",
     {}},
    {"io1 without iops and sc1 with iops", R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      BlockDeviceMappings:
        - {DeviceName: /dev/xvda, Ebs: {VolumeType: !If [IsProd, io1, gp3], Iops: !If [IsProd, !Ref AWS::NoValue, 3000]}}
        - {DeviceName: /dev/xvdb, Ebs: {VolumeType: !If [IsDev, sc1, gp3], Iops: !If [IsDev, 3000, !Ref AWS::NoValue]}}
)",
     {"E3671", "W3671"}},
    {"public ACL with ownership controls", R"(
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: !If [IsProd, PublicRead, Private]
      OwnershipControls: !If [IsDev, !Ref AWS::NoValue, {Rules: [{ObjectOwnership: ObjectWriter}]}]
)",
     {}},
    {"public ACL without ownership controls", R"(
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: !If [IsProd, PublicRead, Private]
      OwnershipControls: !If [IsProd, !Ref AWS::NoValue, {Rules: [{ObjectOwnership: ObjectWriter}]}]
)",
     {"E3045"}},
};

TEST(EngineAgreementBranchPairing, BranchesPairOnlyWhereTheirConditionsHoldTogether) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const auto both = run_both(std::string(kHeader) + std::string(f.resource), kRules);
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    std::set<std::string> reported;
    for (const auto& line : both.cel) reported.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(reported, f.expected);
  }
}

}  // namespace
