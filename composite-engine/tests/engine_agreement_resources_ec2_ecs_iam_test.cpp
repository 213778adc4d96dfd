// Resource checks of EC2 security groups and subnets, ECS task definitions and services, and IAM
// policy documents: the CEL engine and the Rego engine report the same findings on the fixtures of
// the policies' tests (the native rules' own fixtures are compared, all of them, by the test over
// every template of the CEL engine's rule tests).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::run_both;

const std::set<std::string> kResourceRules = {"E9002", "E3687", "W3687", "E3060", "E3042", "E3047", "E3044",
                                      "E3053", "E3513", "E3510", "E3512", "W2511", "E3530"};

struct ResourceFixture {
  const char* origin;
  std::string_view text;
};

const ResourceFixture kResourceFixtures[] = {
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
  for (const auto& f : kResourceFixtures) {
    const auto both = run_both(f.text, kResourceRules);
    EXPECT_FALSE(both.cel.empty()) << f.origin;
    EXPECT_EQ(both.cel, both.rego) << f.origin;
  }
}

}  // namespace
