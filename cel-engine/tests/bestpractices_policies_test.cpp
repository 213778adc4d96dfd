// The policy, literal-identifier and RDS groups of the best-practice family: Allow with
// NotAction, literal AMI and account IDs, hard-coded partitions, unencrypted and publicly
// accessible RDS instances.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/best_practices.hpp"
#include "native_rule_support.hpp"

namespace {

namespace bp = formwork::cel_engine::rules::best_practices;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

constexpr std::string_view POLICIES = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Image: {Type: "AWS::EC2::Image::Id", Default: ami-0123abcd}
Mappings:
  Images:
    us-east-1: {Id: ami-0123abcd}
    eu-west-1: {Id: ami-0123456789abcdef0}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  TwoInline:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: "2012-10-17", Statement: []}
      Policies:
        - PolicyName: a
          PolicyDocument: {Statement: [{Effect: Allow, NotAction: "s3:*", Resource: "*"}]}
        - PolicyName: b
          PolicyDocument: {Statement: [{Effect: Allow, NotAction: "ec2:*", Resource: "*"}]}
  First:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: first
      PolicyDocument: {Statement: [{Effect: Allow, NotAction: "iam:*", Resource: "*"}]}
  Second:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: second
      PolicyDocument: {Statement: [{Effect: Allow, NotAction: "iam:*", Resource: "*"}]}
  Denying:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument: {Statement: [{Effect: Deny, NotAction: "iam:*", Resource: "*"}]}
  Listing:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: "s3:GetObject"
            Resource: "arn:aws:s3:::bucket/*"
            Principal: {AWS: "arn:aws:iam::123456789012:root"}
  PermissionSet:
    Type: AWS::SSO::PermissionSet
    Properties:
      InstanceArn: arn:aws:sso:::instance/ssoins-1
      Name: ps
      InlinePolicy: {Statement: [{Effect: Allow, NotAction: "iam:*", Resource: "*"}]}
  Short8:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-0123abcd}
  Long17:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-0123456789abcdef0}
  Seven:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-0123abc}
  UpperPrefix:
    Type: AWS::EC2::Instance
    Properties: {ImageId: AMI-0123abcd}
  UpperHex:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-0123ABCD}
  EitherAmi:
    Type: AWS::EC2::Instance
    Properties: {ImageId: !If [IsProd, ami-0123abcd, ami-0123abce]}
  FromMapping:
    Type: AWS::EC2::Instance
    Properties: {ImageId: !FindInMap [Images, !Ref "AWS::Region", Id]}
  FromParameter:
    Type: AWS::EC2::Instance
    Properties: {ImageId: !Ref Image}
  LiteralAccount:
    Type: AWS::Lambda::Function
    Properties:
      Role: arn:aws:iam::123456789012:role/worker
      Description: arn:aws:sns:us-east-1:210987654321:topic
  SubAccount:
    Type: AWS::Lambda::Function
    Properties:
      Role: !Sub "arn:${AWS::Partition}:iam::${AWS::AccountId}:role/worker"
  Partitioned:
    Type: AWS::SNS::Subscription
    Properties:
      Protocol: sqs
      TopicArn: !Sub "arn:aws:sns:${AWS::Region}:${AWS::AccountId}:topic"
      Endpoint: !Sub "arn:aws:sqs:${AWS::Region}:${AWS::AccountId}:queue"
)";

TEST(BestPracticesPolicies, NotActionAmiAccountAndPartition) {
  const auto found = run_native_rule(&bp::eval_best_practices, POLICIES);
  constexpr std::string_view not_action =
      " | IAM policy uses NotAction which grants all actions except those listed - consider using Action instead";
  EXPECT_EQ(finding_lines(found, "W2512"), (Lines{
                                               "W2512 | First" + std::string(not_action),
                                               "W2512 | Second" + std::string(not_action),
                                               "W2512 | TwoInline" + std::string(not_action),
                                               "W2512 | PermissionSet" + std::string(not_action),
                                           }));
  constexpr std::string_view ami = " | Hardcoded AMI ID - use a parameter or mapping for portability";
  EXPECT_EQ(finding_lines(found, "W9010"), (Lines{
                                               "W9010 | Short8.Properties.ImageId" + std::string(ami),
                                               "W9010 | Long17.Properties.ImageId" + std::string(ami),
                                               // One finding per literal branch, each under its scenario.
                                               "W9010 | EitherAmi.Properties.ImageId" + std::string(ami),
                                               "W9010 | EitherAmi.Properties.ImageId" + std::string(ami),
                                           }));
  EXPECT_EQ(finding_lines(found, "W9013"),
            (Lines{"W9013 | LiteralAccount | Hardcoded account ID in ARN - use AWS::AccountId pseudo-parameter"}));
  // One finding per path the resolver recorded, in its order, at the Fn::Sub it read.
  constexpr std::string_view partition =
      " contains hardcoded Partition in ARN or incorrectly placed Pseudo Parameters";
  EXPECT_EQ(finding_lines(found, "I3042"),
            (Lines{
                "I3042 | Partitioned.Properties.Endpoint.Fn::Sub | ARN in Resource Partitioned" + std::string(partition),
                "I3042 | Partitioned.Properties.TopicArn.Fn::Sub | ARN in Resource Partitioned" + std::string(partition),
            }));
}

TEST(BestPracticesPolicies, ServerlessTransformSilencesPartitions) {
  const std::string sam = "Transform: AWS::Serverless-2016-10-31\n" + std::string(POLICIES);
  EXPECT_EQ(finding_lines(run_native_rule(&bp::eval_best_practices, sam), "I3042"), Lines{});
}

// One RDS instance per row: its properties in flow style, and the encryption and exposure
// findings it should get.
TEST(BestPracticesRds, EncryptionAndPublicAccess) {
  const struct {
    std::string_view properties;
    bool unencrypted;
    bool public_access;
  } cases[] = {
      {"{Engine: mysql}", true, false},
      {"{Engine: Aurora-MySQL}", false, false},
      {"{Engine: custom-oracle-ee}", false, false},
      {"{Engine: custom-oracle-ee, StorageEncrypted: 'false'}", true, false},
      {"{Engine: mysql, StorageEncrypted: 'yes'}", false, false},
      {"{Engine: mysql, StorageEncrypted: true}", false, false},
      {"{Engine: mysql, StorageEncrypted: maybe}", false, false},
      {"{Engine: mysql, StorageEncrypted: null}", true, false},
      {"{Engine: mysql, StorageEncrypted: !Ref Flag}", false, false},
      {"{Engine: mysql, DBSnapshotIdentifier: ''}", true, false},
      {"{Engine: mysql, DBSnapshotIdentifier: snap}", false, false},
      {"{Engine: mysql, DBClusterIdentifier: !Ref Cluster}", false, false},
      {"{Engine: mysql, SourceDBInstanceIdentifier: primary}", false, false},
      {"{Engine: !Ref Flag}", false, false},
      {"{StorageEncrypted: false}", false, false},
      {"{Engine: mysql, StorageEncrypted: !If [IsProd, true, false]}", true, false},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: 'true'}", false, true},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: 'True'}", false, true},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: 'yes'}", false, true},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: true}", false, true},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: false}", false, false},
      // Only a value the template fixes is judged: a condition's choice is not.
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: !If [IsProd, true, false]}", false, false},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: !If [IsProd, false, true]}", false, false},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: !Ref Env}", false, false},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: !If [IsProd, false, 'no']}", false, false},
      {"{Engine: postgres, StorageEncrypted: true, PubliclyAccessible: !Ref Flag}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    const std::string text = std::string(R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Flag: {Type: String}
  Cluster: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties: )") + std::string(c.properties) + "\n";
    const auto found = run_native_rule(&bp::eval_best_practices, text);
    EXPECT_EQ(finding_lines(found, "W9008"),
              c.unencrypted ? Lines{"W9008 | Db.Properties.StorageEncrypted | RDS instance should have "
                                    "StorageEncrypted set to true"}
                            : Lines{});
    EXPECT_EQ(finding_lines(found, "W9011"),
              c.public_access ? Lines{"W9011 | Db.Properties.PubliclyAccessible | RDS instance has "
                                      "PubliclyAccessible set to true - consider restricting access"}
                              : Lines{});
  }
}

}  // namespace
