// Best-practice recommendations: the CEL engine and the Rego engine report the same findings on the fixtures
// of the native rules' own tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

// Feeds CloudFormation templates to two rule engines and fails wherever their findings part. A
// table holds each template with the rule ids it leaves out; the test walks the table, takes those
// ids from a copy of this set, and hands text and remaining ids to run_both, whose cel and rego
// results must be equal. These ids are the full range of the comparison: a rule missing here goes
// unchecked on every fixture. Only equality is asserted, so what the findings say is not fixed
// here.
const std::set<std::string> kRules = {"I3011", "W9009", "W9008", "W9011", "W9010", "W9013", "I3042", "W3011", "W2512", "W2501", "W1011", "W2508", "I2530", "I9040"};

// An aggregate filled by position: origin, text, then differs, which may be left out because it
// has a default initializer. The first two members only point at string literals, which live as
// long as the program; text built at run time would need an owner that outlives the table.
struct Fixture {
  // Not a key: four entries share "bestpractices_lifecycle" and four share "bestpractices_ports".
  // It is used only in the failure message, where the template printed after it tells such entries
  // apart.
  const char* origin;
  // A whole template, with whatever Parameters and Conditions it refers to, since the test puts no
  // header in front of it. Indentation is part of the YAML and has to be kept. Each raw literal
  // starts with a line break, which YAML ignores but which keeps the template off the last line of
  // the difference when a failure is printed.
  std::string_view text;
  // Rules whose findings on this fixture differ between the engines as their rules state.
  std::set<std::string> differs = {};
};

// Neighbouring resources vary one detail at a time, so a disagreement points to a narrow cause.
// The literal image ids, for example, have 8, 17 and 7 hex digits, then an upper-case prefix, then
// upper-case digits. The passwords come as a literal, a number, a parameter with and without
// NoEcho, and several dynamic references. When adding a case, give it a logical id of its own
// within the template, because the ids are keys of one YAML mapping. Fill in differs only for a
// disagreement the rules themselves state, with a comment above the entry giving the reason.
const Fixture kFixtures[] = {
    {"bestpractices_lifecycle", R"(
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
)"},
    {"bestpractices_lifecycle", R"(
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
)"},
    // The policy judges every runtime a conditional Runtime can take and the ApplyOn of the true
    // branch; the native check judges only a concrete runtime and a concrete SnapStart.
    {"bestpractices_lifecycle", R"(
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
)", {"I2530"}},
    {"bestpractices_lifecycle", R"(
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Snapshot
    Properties: {Engine: mysql, MasterUserPassword: literal-value, PubliclyAccessible: true}
)"},
    {"bestpractices_policies", R"(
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
)"},
    {"bestpractices_policies", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Flag: {Type: String}
  Cluster: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties: )"},
    // The policy judges the true branch of a conditional ingress list; the native check skips it.
    {"bestpractices_ports", R"(
Conditions:
  IsProd: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Wide:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: wide
      SecurityGroupIngress:
        - {CidrIp: 10.0.0.0/8, IpProtocol: tcp, FromPort: 22, ToPort: 22}
        - {CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 3300, ToPort: 3400}
      SecurityGroupEgress:
        - {CidrIp: 0.0.0.0/0, IpProtocol: "-1"}
  Chosen:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: chosen
      SecurityGroupIngress: !If
        - IsProd
        - [{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 22, ToPort: 22}]
        - []
  Single:
    Type: AWS::EC2::SecurityGroupIngress
    Properties:
      GroupId: sg-1
      CidrIpv6: ::/0
      IpProtocol: tcp
      FromPort: 20
      ToPort: 23
)", {"W2508"}},
    {"bestpractices_ports", R"(
Resources:
  Balancer:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: balancer
  Instances:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: instances
      SecurityGroupIngress:
        - {CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: "22", ToPort: "22"}
        - {SourceSecurityGroupId: !GetAtt Balancer.GroupId, IpProtocol: tcp, FromPort: "80", ToPort: "80"}
)"},
    {"bestpractices_ports", R"(
Parameters:
  P: {Type: String}
Resources:
  R:
    Type: AWS::EC2::SecurityGroupIngress
    Properties:
      FromPort: " 22 "
      ToPort: 2.0
      IpProtocol: -1
      CidrIp: !Ref P
      Flag: true
)"},
    {"bestpractices_ports", R"(
Parameters:
  Days: {Type: Number}
Conditions:
  Keep: !Equals [!Ref Days, 7]
Resources:
  Canary:
    Type: AWS::Synthetics::Canary
    Properties: {Name: c}
  CanaryHalf:
    Type: AWS::Synthetics::Canary
    Properties: {SuccessRetentionPeriod: 3}
  Stream:
    Type: AWS::Kinesis::Stream
    Properties:
      RetentionPeriodHours: !If [Keep, 48, !Ref "AWS::NoValue"]
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      MessageRetentionPeriod: !Ref Days
  Aurora:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: aurora-postgresql}
  Replica:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, SourceDBInstanceIdentifier: null}
  NoEngine:
    Type: AWS::RDS::DBInstance
    Properties: {DBInstanceClass: db.t3.micro}
  MySql:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql}
  Old:
    Type: AWS::SDB::Domain
)"},
    {"bestpractices_secrets", R"(
Parameters:
  HiddenPass: {Type: String, NoEcho: true}
  OpenPass: {Type: String}
  Label: {Type: String}
Resources:
  Literal:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: hunter2-literal-value}
  Hidden:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: !Ref HiddenPass}
  Open:
    Type: AWS::RDS::DBCluster
    Properties: {MasterUserPassword: !Ref OpenPass}
  SecureSsm:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:ssm-secure:db-pass:1}}"}
  SecretsManager:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:secretsmanager:db:SecretString:password}}"}
  PlainSsm:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: "{{resolve:ssm:db-pass}}"}
  Numeric:
    Type: AWS::RDS::DBInstance
    Properties: {MasterUserPassword: 12345}
  Stack:
    Type: AWS::OpsWorks::Stack
    Properties:
      Name: s
      RdsDbInstances:
        - {DbPassword: "{{resolve:ssm:stack-pass}}", DbUser: admin, RdsDbInstanceArn: arn}
        - {DbPassword: !Ref HiddenPass, DbUser: admin, RdsDbInstanceArn: arn}
        - {DbPassword: nested-literal-value, DbUser: admin, RdsDbInstanceArn: arn}
  Directory:
    Type: AWS::DirectoryService::SimpleAD
    Properties: {Name: corp.example.com, Size: Small, Password: !Ref OpenPass}
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties: {GroupDescription: !Ref Label}
  Outside:
    Type: AWS::CloudFormation::WaitCondition
    Metadata: {Password: !Ref OpenPass}
)"},
};

// One test covers the whole table, so a gtest name filter cannot pick out a single fixture. The
// check in the loop is non-fatal: a fixture that fails is recorded and the later ones still run,
// so one run shows every disagreement.
TEST(EngineAgreementBestPractices, NativeRuleFixtures) {
  // Bound by reference, as each fixture holds a set that would otherwise be copied on every pass.
  for (const auto& f : kFixtures) {
    // A fresh copy on each pass keeps one fixture's exceptions from reaching the next. The Lambda
    // runtime fixture drops I2530, yet the RDS fixture right after it must be compared on all 14
    // ids again.
    std::set<std::string> rules = kRules;
    // With differs {"W2508"}, as on the first ports fixture, 13 of the 14 ids stay and are still
    // compared; with an empty differs the loop does nothing. Erasing an id that is not in the set
    // has no effect, so a mistyped exception leaves its rule in the comparison. An excepted rule
    // is not looked at on that fixture at all, in either engine.
    for (const auto& id : f.differs) rules.erase(id);
    // One call serves both engines, so the test cannot give them different templates or different
    // rules. It has to be the narrowed set that goes in: with kRules the stated differences would
    // come back and fail the comparison below.
    const auto both = run_both(f.text, rules);
    // Two empty results are equal and pass, so a fixture on which neither engine reports anything
    // is still a valid case. The streamed parts are evaluated only on failure, so difference costs
    // nothing on a passing fixture. Origin and template are streamed here because the loop sets no
    // SCOPED_TRACE; without them the message would not say which fixture failed.
    EXPECT_EQ(both.cel, both.rego) << f.origin << "\n" << difference(both.cel, both.rego) << f.text;
  }
}

}  // namespace
