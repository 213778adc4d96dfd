// Properties read together are judged together: a branch of one Fn::If is paired with a branch
// of another only when their conditions can hold at once. Each resource below reads one property
// under IsProd and another under the condition written "$". With IsDev there (the negation of
// IsProd) the template is valid: pairing the two true branches would report a fault no
// deployment has. With IsProd there the faulty pair does occur and must be reported. Both
// engines must report exactly the same.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "../../bench/common/conditional_shapes.hpp"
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

struct PairingFixture {
  const char* name;
  std::string_view resource;            // one resource, under kHeader's Resources
  std::set<std::string> when_faulty;    // the rules both engines report with IsProd for "$"
};

const PairingFixture kPairingFixtures[] = {
    {"Fargate service with the DAEMON strategy", R"(
  Svc:
    Type: AWS::ECS::Service
    Properties:
      TaskDefinition: arn:aws:ecs:us-east-1:123456789012:task-definition/t:1
      LaunchType: !If [IsProd, FARGATE, EC2]
      SchedulingStrategy: !If [$, DAEMON, REPLICA]
)",
     {"E3044"}},
    {"awsvpc task with a host port of its own", R"(
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: !If [IsProd, awsvpc, bridge]
      ContainerDefinitions:
        - Name: a
          Image: nginx
          PortMappings: [{ContainerPort: 80, HostPort: !If [$, 8080, 80]}]
)",
     {"E3053"}},
    {"FIFO queue without the suffix", R"(
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: !If [IsProd, true, !Ref AWS::NoValue]
      QueueName: !If [$, orders, orders.fifo]
)",
     {"E3501"}},
    {"Redis with many clusters and no failover", R"(
  Redis:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: r
      Engine: redis
      CacheNodeType: cache.t3.micro
      NumCacheClusters: !If [IsProd, 3, 1]
      AutomaticFailoverEnabled: !If [$, false, true]
)",
     {"E3026"}},
    {"image function with a handler", R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/r
      PackageType: !If [IsProd, Image, Zip]
      Handler: !If [$, index.handler, !Ref AWS::NoValue]
      Code: !If [IsProd, {ImageUri: "123456789012.dkr.ecr.us-east-1.amazonaws.com/r:1"}, {ZipFile: x}]
)",
     {"E3685"}},
    {"io1 without iops", R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      BlockDeviceMappings:
        - {DeviceName: /dev/xvda, Ebs: {VolumeType: !If [IsProd, io1, gp3], Iops: !If [$, !Ref AWS::NoValue, 3000]}}
)",
     {"E3671"}},
    {"sc1 with iops", R"(
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      BlockDeviceMappings:
        - {DeviceName: /dev/xvdb, Ebs: {VolumeType: !If [IsProd, sc1, gp3], Iops: !If [$, 3000, !Ref AWS::NoValue]}}
)",
     {"W3671"}},
    {"public ACL without ownership controls", R"(
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: !If [IsProd, PublicRead, Private]
      OwnershipControls: !If [$, !Ref AWS::NoValue, {Rules: [{ObjectOwnership: ObjectWriter}]}]
)",
     {"E3045"}},
};

TEST(EngineAgreementBranchPairing, BranchesPairOnlyWhereTheirConditionsHoldTogether) {
  for (const auto& f : kPairingFixtures) {
    for (const std::string_view condition : {"IsDev", "IsProd"}) {
      SCOPED_TRACE(std::string(f.name) + " with " + std::string(condition));
      std::string text = std::string(kHeader) + std::string(f.resource);
      text.replace(text.find('$'), 1, condition);
      const auto both = run_both(text, kRules);
      EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
      std::set<std::string> reported;
      for (const auto& line : both.cel) reported.insert(line.substr(0, line.find(' ')));
      EXPECT_EQ(reported, condition == "IsProd" ? f.when_faulty : std::set<std::string>{});
    }
  }
}

// Seven records under conditions of their own are judged per record, and the CNAME count per
// pair of records that can be present together: one finding per pair (7 choose 2), each under
// the two conditions that keep both records, as the records' expansions give it.
TEST(EngineAgreementBranchPairing, RecordsOfAWideListPairOnlyWhereTheyCanStandTogether) {
  struct Case {
    const char* type;
    bool exclusive;
    bool bad_record;
    std::size_t findings;
  };
  const Case cases[] = {{"A", false, false, 0}, {"A", false, true, 1}, {"CNAME", false, false, 21}, {"CNAME", true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.exclusive ? " exclusive" : "") + (c.bad_record ? " bad record" : ""));
    const auto both = run_both(fw_shapes::route53_wide_record_set(c.type, c.exclusive, c.bad_record), {"E3023", "W9052"});
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    EXPECT_EQ(both.cel.size(), c.findings);
  }
}

}  // namespace
