// The two engines agree where a condition, a reference or a parameter decides part of what a
// rule reads: each row is a small template with the finding both engines report, the one
// that one engine used to miss (or, for the silent rows, wrongly report).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::brief_lines;
using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

// Checks two rule engines against each other and against written-out findings, on templates where
// a condition, parameter or reference settles part of a value. Each row gives resources, the rules
// to run and the findings due; the test puts a shared header with parameters and conditions in
// front of the resources and passes the result to run_both. The two results must first equal each
// other in full, then the CEL one, shortened by brief_lines, must equal the row's list. Together
// the two checks hold both engines to the expected findings.
struct Row {
  // Used only as the trace text of a failure, so it should say which part of the template is
  // conditional and differ from the other rows' names.
  std::string_view name;
  // Names the rules under test, and expected lists findings of these rules only. The templates are
  // cut down to what these rules read, with values such as "Role: r", so adding an id here can
  // call for more entries in expected.
  std::set<std::string> rules;
  // A fragment that continues the header's Resources mapping: logical ids must be indented by two
  // spaces, and a Parameters or Conditions block does not belong here. Anything a resource refers
  // to has to be in the same row, as with the DBCluster that the DBInstance names in
  // DBClusterIdentifier.
  std::string_view resources;
  // The list must be complete, with order and repeats counting. The pipeline row has the same
  // entry twice because two input artifacts are at fault, 'Later' in Build and 'Out' in Deploy.
  // The order is not alphabetical by message: in the ingress row "range 80-3389" comes before
  // "range 3389-3389".
  std::vector<std::string> expected;  // "rule | severity | entity | path | message"
};

// Ends with "Resources:" so that a row's fragment can follow directly. IsDev negates IsProd, so
// exactly one of them holds in a deployment; the DependsOn row and the dead-letter row rely on
// that. The values of Size are part of expected findings: "${Size}-q" becomes 'small-q' and
// 'large-q', and with two rules reporting each name the Built queue has four entries. Changing a
// name, a value or a condition here therefore affects the rows below.
constexpr std::string_view kConditionalHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod], Default: dev}
  Size: {Type: String, AllowedValues: [small, large]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
Resources:
)";

// Many rows set a faulty case beside a sound one. In the dead-letter row, Paired is FIFO under
// IsProd and then points at Fifo, otherwise standard and pointing at Std, so nothing is reported;
// Crossed swaps the targets and is wrong both ways, giving two findings. In the ingress row, Port
// runs from 3389 to 3389 under IsProd, which covers one reported port, and otherwise from 80 to
// 3389, which covers 1433, 3306 and 3389: four findings, plus one for Chosen.
const std::vector<Row> kRows = {
    {"alias beside a conditional alias", {"E3013"}, R"(
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: [good.example.com, Bad_Name, !If [IsProd, a.example.com, b.example.com]]
        DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}
        Origins: [{Id: o, DomainName: example.com, CustomOriginConfig: {OriginProtocolPolicy: https-only}}]
)",
     {
      "E3013 | error | Dist | Properties.DistributionConfig.Aliases.1 | CloudFront alias 'Bad_Name' is not a valid domain name"}},
    {"record name chosen by a condition", {"E3041"}, R"(
  Rec:
    Type: AWS::Route53::RecordSet
    Properties: {HostedZoneName: example.com., Name: !If [IsProd, www.other.org., api.example.com.], Type: CNAME, TTL: "300", ResourceRecords: [x.example.com]}
)",
     {
      "E3041 | error | Rec | Properties.Name | RecordSet Name 'www.other.org.' is not a subdomain of HostedZoneName 'example.com.'"}},
    {"target origin chosen by a condition", {"E3057"}, R"(
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Origins: [{Id: o1, DomainName: b.s3.amazonaws.com, S3OriginConfig: {}}]
        DefaultCacheBehavior: {TargetOriginId: !If [IsProd, o2, o1], ViewerProtocolPolicy: allow-all}
)",
     {
      "E3057 | error | Dist | Properties.DistributionConfig.DefaultCacheBehavior.TargetOriginId | TargetOriginId 'o2' does not match any Origin Id in the distribution"}},
    {"source location chosen by a condition", {"E3636"}, R"(
  Build:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: arn:aws:iam::123456789012:role/cb
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: aws/codebuild/standard:7.0}
      Source: {Type: S3, Location: !If [IsProd, bucket-no-slash, bucket/key.zip]}
)",
     {
      "E3636 | error | Build | Properties.Source.Location | CodeBuild S3 source location 'bucket-no-slash' must be in 'bucket/key' format"}},
    {"reserved variable beside a reference", {"E3663"}, R"(
  Table: {Type: AWS::DynamoDB::Table, Properties: {KeySchema: [{AttributeName: k, KeyType: HASH}], AttributeDefinitions: [{AttributeName: k, AttributeType: S}], BillingMode: PAY_PER_REQUEST}}
  Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Runtime: python3.12, Code: {ZipFile: x}, Environment: {Variables: {AWS_REGION: x, TABLE: !Ref Table}}}
)",
     {
      "E3663 | error | Fn | Properties.Environment.Variables | Environment variable 'AWS_REGION' is a Lambda reserved key"}},
    {"instance engine chosen by a condition", {"E3707"}, R"(
  Cluster: {Type: AWS::RDS::DBCluster, Properties: {Engine: aurora-postgresql, MasterUsername: u, ManageMasterUserPassword: true}}
  Db:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: !If [IsProd, postgres, aurora-postgresql], DBInstanceClass: db.r5.large, DBClusterIdentifier: !Ref Cluster}
)",
     {
      "E3707 | error | Db | Properties.Engine | DBInstance Engine 'postgres' does not match DBCluster Engine 'aurora-postgresql'"}},
    {"subscription protocol chosen by a condition", {"W3694"}, R"(
  Topic: {Type: AWS::SNS::Topic}
  Q: {Type: AWS::SQS::Queue}
  Sub:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Ref Topic, Protocol: !If [IsProd, lambda, sqs], Endpoint: !GetAtt Q.Arn}
)",
     {
      "W3694 | warn | Sub | Properties.Endpoint | Endpoint references 'Q' (type 'AWS::SQS::Queue') but Protocol 'lambda' expects a Lambda Function"}},
    {"runtime chosen by a condition, inline code and SnapStart", {"E3677", "I2530"}, R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Runtime: !If [IsProd, java21, python3.12], Code: {ZipFile: x}}
  Maybe:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Runtime: java21, Code: {S3Bucket: b, S3Key: k}, SnapStart: {ApplyOn: !If [IsProd, PublishedVersions, None]}}
)",
     {
      "E3677 | error | Fn |  | Runtime 'java21' is not supported with Code.ZipFile - use nodejs or python",
      "I2530 | info | Fn | Properties.SnapStart.ApplyOn | Runtime 'java21' should consider using SnapStart for improved performance",
      "I2530 | info | Maybe | Properties.SnapStart.ApplyOn | Runtime 'java21' should consider using SnapStart for improved performance"}},
    {"versions that publish the function and one that only depends on it", {"W2530"}, R"(
  Named:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Runtime: java21, Code: {S3Bucket: b, S3Key: k}, SnapStart: {ApplyOn: PublishedVersions}}
  BySub: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Sub "${Named}"}}
  Other:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Handler: h, Runtime: java21, Code: {S3Bucket: b, S3Key: k}, SnapStart: {ApplyOn: PublishedVersions}}
  DependsOnly: {Type: AWS::Lambda::Version, DependsOn: Other, Properties: {FunctionName: some-name}}
)",
     {
      "W2530 | warn | Other | Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is attached"}},
    {"DependsOn on a resource of an exclusive condition", {"W2503"}, R"(
  ProdTopic: {Type: AWS::SNS::Topic, Condition: IsProd}
  DevQueue: {Type: AWS::SQS::Queue, Condition: IsDev, DependsOn: ProdTopic}
)",
     {
      "W2503 | warn | DevQueue | DependsOn | Resource 'DevQueue' (condition 'IsDev') references 'ProdTopic' (condition 'IsProd'), but these conditions are mutually exclusive - this reference will always fail"}},
    {"ingress rule chosen by a condition", {"E3687"}, R"(
  Sg:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: d
      VpcId: vpc-1
      SecurityGroupIngress:
        - {IpProtocol: tcp, FromPort: 443, ToPort: 443, CidrIp: 10.0.0.0/8}
        - !If [IsProd, {IpProtocol: tcp, CidrIp: 10.0.0.0/8}, !Ref AWS::NoValue]
)",
     {
      "E3687 | error | Sg | Properties.SecurityGroupIngress.1 | ['FromPort', 'ToPort'] are required properties when using 'IpProtocol' value tcp"}},
    {"ingress list chosen by a condition and a port chosen by one", {"W2508"}, R"(
  Chosen:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: d
      SecurityGroupIngress: !If [IsProd, [{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: 22, ToPort: 22}], []]
  Port:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: d
      SecurityGroupIngress: [{CidrIp: 0.0.0.0/0, IpProtocol: tcp, FromPort: !If [IsProd, 3389, 80], ToPort: 3389}]
)",
     {
      "W2508 | warn | Chosen | Properties.SecurityGroupIngress | Security group allows 0.0.0.0/0 access to sensitive port 22 (range 22-22)",
      // Where IsProd is false the range runs from 80.
      "W2508 | warn | Port | Properties.SecurityGroupIngress | Security group allows 0.0.0.0/0 access to sensitive port 1433 (range 80-3389)",
      "W2508 | warn | Port | Properties.SecurityGroupIngress | Security group allows 0.0.0.0/0 access to sensitive port 3306 (range 80-3389)",
      "W2508 | warn | Port | Properties.SecurityGroupIngress | Security group allows 0.0.0.0/0 access to sensitive port 3389 (range 80-3389)",
      "W2508 | warn | Port | Properties.SecurityGroupIngress | Security group allows 0.0.0.0/0 access to sensitive port 3389 (range 3389-3389)"}},
    {"pipeline whose stages hold a condition", {"E3701"}, R"(
  P:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: arn:aws:iam::123456789012:role/p
      ArtifactStore: {Type: S3, Location: bucket}
      Stages:
        - Name: Source
          Actions:
            - {Name: Src, ActionTypeId: {Category: Source, Owner: AWS, Provider: S3, Version: "1"}, Configuration: {S3Bucket: b, S3ObjectKey: k}, OutputArtifacts: !If [IsProd, [{Name: Out}], !Ref AWS::NoValue]}
        - Name: Build
          Actions:
            - {Name: B, ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: "1"}, Configuration: {ProjectName: p}, InputArtifacts: [{Name: Later}]}
        - Name: Deploy
          Actions:
            - {Name: D, ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: "1"}, Configuration: {ProjectName: p}, InputArtifacts: [{Name: Out}], OutputArtifacts: [{Name: Later}]}
)",
     // 'Later' is never defined before Build; 'Out' only where IsProd holds (each branch is read).
     {
      "E3701 | error | P |  | *", "E3701 | error | P |  | *"}},
    {"replication groups whose failover is left out or written as text", {"E3026"}, R"(
  Unset: {Type: AWS::ElastiCache::ReplicationGroup, Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2}}
  Text: {Type: AWS::ElastiCache::ReplicationGroup, Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2, AutomaticFailoverEnabled: "true"}}
  Stated: {Type: AWS::ElastiCache::ReplicationGroup, Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2, AutomaticFailoverEnabled: "false"}}
)",
     {
      "E3026 | error | Stated | Properties.AutomaticFailoverEnabled | AutomaticFailoverEnabled must be true when NumCacheClusters > 1 and Engine is 'redis'"}},
    {"queue without a visibility timeout feeding a slow function", {"E3505"}, R"(
  Q: {Type: AWS::SQS::Queue}
  Fn: {Type: AWS::Lambda::Function, Properties: {Role: r, Handler: h, Runtime: python3.12, Code: {ZipFile: x}, Timeout: 60}}
  M: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Q.Arn, FunctionName: !Ref Fn}}
)",
     {
      "E3505 | error | Q | Properties.VisibilityTimeout | Queue visibility timeout (30) is less than Function timeout (60) seconds"}},
    {"queue names against their type", {"E2504", "E3501"}, R"(
  Text: {Type: AWS::SQS::Queue, Properties: {FifoQueue: "true", QueueName: q.fifo}}
  Standard: {Type: AWS::SQS::Queue, Properties: {FifoQueue: false, QueueName: s.fifo}}
  Built: {Type: AWS::SQS::Queue, Properties: {FifoQueue: true, QueueName: !Sub "${Size}-q"}}
)",
     {
      "E2504 | error | Built | Properties.QueueName | FIFO queue name 'large-q' must end with '.fifo'",
      "E2504 | error | Built | Properties.QueueName | FIFO queue name 'small-q' must end with '.fifo'",
      "E3501 | error | Built | Properties.QueueName | FIFO queue name 'large-q' must end with '.fifo'",
      "E3501 | error | Built | Properties.QueueName | FIFO queue name 'small-q' must end with '.fifo'",
      "E3501 | error | Standard | Properties.QueueName | Non-FIFO queue name 's.fifo' must not end with '.fifo'"}},
    {"dead-letter queues chosen with the queue type", {"E3502"}, R"(
  Std: {Type: AWS::SQS::Queue}
  Fifo: {Type: AWS::SQS::Queue, Properties: {FifoQueue: true}}
  Paired:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: !If [IsProd, true, !Ref AWS::NoValue]
      RedrivePolicy: {deadLetterTargetArn: !If [IsDev, !GetAtt Std.Arn, !GetAtt Fifo.Arn], maxReceiveCount: 3}
  Crossed:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: !If [IsProd, true, !Ref AWS::NoValue]
      RedrivePolicy: {deadLetterTargetArn: !If [IsProd, !GetAtt Std.Arn, !GetAtt Fifo.Arn], maxReceiveCount: 3}
)",
     {"E3502 | error | Crossed | Properties.RedrivePolicy | Source queue type 'standard' does not match destination "
      "queue type 'FIFO'",
      "E3502 | error | Crossed | Properties.RedrivePolicy | Source queue type 'FIFO' does not match destination "
      "queue type 'standard'"}},
    {"device mappings chosen as a whole by a condition", {"W3698", "E3715"}, R"(
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings: !If [IsProd, [{DeviceName: /dev/a, VirtualName: bad1}], [{DeviceName: /dev/a, VirtualName: ephemeral0, Ebs: {VolumeSize: 8}}]]
)",
     {
      "E3715 | error | Instance | Properties.BlockDeviceMappings.0.VirtualName | 'bad1' is not a valid ephemeral device name. Expected format is 'ephemeralN' where N is 0-23",
      "W3698 | warn | Instance | Properties.BlockDeviceMappings.0.VirtualName | VirtualName is ignored when Ebs is specified"}},
    {"spaced dynamic references at any depth", {"W1053"}, R"(
  P:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: v, AllowedPattern: ["{{ resolve:ssm:/a}}"], Policies: {Inner: ["{{ resolve:ssm:/b}}"]}}
)",
     {
      "W1053 | warn | P | Properties.AllowedPattern.0 | '{{ resolve:ssm:/a}}' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'",
      "W1053 | warn | P | Properties.Policies.Inner.0 | '{{ resolve:ssm:/b}}' has spaces and will not be resolved as a dynamic reference. Remove spaces from '{{resolve:...}}'"}},
};

// Both checks in the loop are non-fatal, so a failing row does not hide the results of the rows
// after it, and a row whose engines disagree still has its CEL findings compared with the expected
// ones.
TEST(EngineAgreementConditionalParts, BothEnginesReportWhatTheConditionsAllow) {
  // Rows do not depend on each other: each pass builds its own template and result, so rows can be
  // added or moved freely.
  for (const auto& row : kRows) {
    // Attaches the row's name to a failure of either check below. It lasts until the end of the
    // loop body, so it must come before the checks and does not carry over to the next row.
    SCOPED_TRACE(std::string(row.name));
    // The header must come first, since the fragment is only valid YAML under its "Resources:"
    // key. Both parts are string views, which cannot be joined with + directly, hence the
    // conversion to std::string. The fragment's leading line break only adds a blank line between
    // the two.
    const auto both = run_both(std::string(kConditionalHeader) + std::string(row.resources), row.rules);
    // Compares the lines as run_both returns them, before brief_lines shortens them, so a
    // disagreement in any part of a line counts. With EXPECT_TRUE on the comparison, gtest does
    // not print both results in full, and the message shows what difference returns.
    EXPECT_TRUE(both.cel == both.rego) << difference(both.cel, both.rego);
    // Only the CEL result is compared, because the check above already ties the Rego one to it.
    // Equality of the whole list also covers resources that must stay silent: in the replication
    // group row, Unset leaves failover out and Text writes it as "true", and a finding on either
    // would be one entry too many beside the one for Stated. In the same way a missing finding, or
    // a repeated one given once, fails the row.
    EXPECT_EQ(brief_lines(both.cel), row.expected);
  }
}

}  // namespace
