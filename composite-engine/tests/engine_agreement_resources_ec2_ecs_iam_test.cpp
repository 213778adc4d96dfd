// Resource checks of EC2 security groups and subnets, ECS task definitions and services, and IAM
// policy documents: the CEL engine and the Rego engine report the same findings on the fixtures of
// the native rules' own tests and of the policies' tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::run_both;

const std::set<std::string> kRules = {"E9002", "E3687", "W3687", "E3060", "E3042", "E3047", "E3044",
                                      "E3053", "E3513", "E3510", "E3512", "W2511", "E3530"};

struct Fixture {
  const char* origin;
  std::string_view text;
};

const Fixture kFixtures[] = {
    {"security groups", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress:
        - {IpProtocol: "-1", CidrIp: 0.0.0.0/0}
        - {IpProtocol: tcp, FromPort: 443, ToPort: 80, CidrIp: 0.0.0.0/0}
        - not a rule
        - {IpProtocol: tcp, CidrIp: 0.0.0.0/0}
        - {IpProtocol: "-1", ToPort: 5, CidrIp: 0.0.0.0/0}
        - {IpProtocol: Tcp, FromPort: 9, ToPort: 1, CidrIp: 0.0.0.0/0}
        - {IpProtocol: icmpv6, FromPort: 1, ToPort: 1, CidrIpv6: "::/0"}
      SecurityGroupEgress:
        - {IpProtocol: 6, CidrIp: 0.0.0.0/0}
  Branching:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress: !If [IsProd, [{IpProtocol: tcp, CidrIp: 0.0.0.0/0}], []]
      SecurityGroupEgress:
        - {IpProtocol: "-1", FromPort: 0, CidrIp: 0.0.0.0/0}
  Standalone:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-1, IpProtocol: 6, FromPort: "8080", ToPort: "80"}
  NoPorts:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-1, IpProtocol: udp}
  AllTraffic:
    Type: AWS::EC2::SecurityGroupEgress
    Properties: {GroupId: sg-1, IpProtocol: "-1", ToPort: 1}
)"},
    {"ECS task definitions and services", R"(
Parameters:
  Launch: {Type: String}
Resources:
  AllOptional:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
        - {Name: b, Image: x, Essential: false}
  OneOptional:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
  MixedUnset:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
        - {Name: b, Image: x}
  StringFalse:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: "false"}
        - {Name: b, Image: x, Essential: false}
  Daemon:
    Type: AWS::ECS::Service
    Properties: {LaunchType: FARGATE, SchedulingStrategy: DAEMON}
  LowerCase:
    Type: AWS::ECS::Service
    Properties: {LaunchType: fargate, SchedulingStrategy: DAEMON}
  Replica:
    Type: AWS::ECS::Service
    Properties: {LaunchType: FARGATE, SchedulingStrategy: REPLICA}
  FromParameter:
    Type: AWS::ECS::Service
    Properties: {LaunchType: !Ref Launch, SchedulingStrategy: DAEMON}
  Ports:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions:
        - Name: a
          Image: x
          PortMappings:
            - {HostPort: 8080, ContainerPort: "8080"}
            - {HostPort: 8080, ContainerPort: 80}
            - {ContainerPort: 81}
            - {HostPort: 82.5, ContainerPort: 82}
        - Name: b
          Image: x
        - Name: c
          Image: x
          PortMappings:
            - {HostPort: "9000", ContainerPort: 90}
  Bridge:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: bridge
      ContainerDefinitions:
        - {Name: a, Image: x, PortMappings: [{HostPort: 1, ContainerPort: 2}]}
)"},
    {"policy documents", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  User:
    Type: AWS::IAM::User
    Properties:
      Policies:
        - PolicyName: u
          PolicyDocument: {Version: "2012-10-17"}
  Role:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument:
        Version: "2008-10-17"
        Statement:
          - just text
          - {}
          - {Effect: Allow, Action: "sts:AssumeRole"}
          - {Effect: Allow, Principal: null, NotAction: "x"}
      Policies:
        - PolicyName: a
          PolicyDocument:
            Version: "2012-10-17"
            Statement: [{Effect: Allowed, Action: "s3:GetObject", Resource: "*"}]
        - PolicyName: b
          PolicyDocument: {Version: "2012-10-17"}
  NoStatementRole:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: "2012-10-17"}
  Clean:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: c
      PolicyDocument:
        Version: "2012-10-17"
        Statement: [{Effect: Allow, Action: "s3:GetObject", Resource: "*"}]
  Key:
    Type: AWS::KMS::Key
    Properties:
      KeyPolicy: {Version: "2008-10-17"}
  TextPolicy:
    Type: AWS::SQS::QueuePolicy
    Properties:
      Queues: [q]
      PolicyDocument: '{"Version": "2012-10-17"}'
  BucketPolicy:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: b
      PolicyDocument:
        Version: !If [IsProd, "2008-10-17", "2012-10-17"]
        Statement: []
  Both:
    Type: AWS::SNS::TopicPolicy
    Properties:
      Topics: [t]
      PolicyDocument:
        Version: !If [IsProd, "2008-10-17", "2008-10-17"]
        Statement: []
  Repo:
    Type: AWS::ECR::Repository
    Properties:
      RepositoryPolicyText: {Version: "2012-10-17"}
)"},
    {"Fargate sizes and subnets", R"(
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
)"},
    {"policy fixtures", R"(
Conditions:
  IsProd: !Equals [!Ref AWS::Region, us-east-1]
Resources:
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: g
      SecurityGroupIngress:
        - {IpProtocol: icmp, FromPort: 8, ToPort: 0, CidrIp: 10.0.0.0/8}
        - {IpProtocol: icmpv6, CidrIpv6: "::/0"}
        - {IpProtocol: "-1", FromPort: 0, CidrIp: 10.0.0.0/8}
  All:
    Type: AWS::EC2::SecurityGroupIngress
    Properties: {GroupId: sg-123, IpProtocol: -1, ToPort: 5, CidrIp: 10.0.0.0/8}
  Sizes:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: awsvpc
      Cpu: 256
      Memory: "4096"
      ContainerDefinitions: [{Name: a, Image: i, Essential: false}]
  NeverFargate:
    Type: AWS::ECS::TaskDefinition
    Condition: IsProd
    Properties:
      RequiresCompatibilities: !If [IsProd, [FARGATE], [EC2]]
      Cpu: 256
      Memory: 4096
  OnlyOutsideProd:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: !If [IsProd, [EC2], [FARGATE]]
      Cpu: !If [IsProd, 300, 256]
      Memory: !If [IsProd, 100, 512]
  Managed:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: !If [IsProd, "2008-10-17", "2012-10-17"]
        Statement:
          - {Effect: Allow, Action: s3:GetObject}
  Group2:
    Type: AWS::IAM::Group
    Properties:
      Policies:
        - PolicyName: a
          PolicyDocument: {Version: "2012-10-17", Statement: [{Effect: Deny, Action: s3:GetObject, Resource: "*"}]}
        - PolicyName: b
          PolicyDocument: {Version: "2012-10-17", Statement: {Effect: Allow}}
)"},
};

TEST(EngineAgreementResourcesEc2EcsIam, FixturesOfTheNativeChecks) {
  for (const auto& f : kFixtures) {
    const auto both = run_both(f.text, kRules);
    EXPECT_FALSE(both.cel.empty()) << f.origin;
    EXPECT_EQ(both.cel, both.rego) << f.origin;
  }
}

}  // namespace
