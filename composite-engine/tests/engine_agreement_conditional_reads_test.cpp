// Rule checks read every branch of a value that a condition chooses: a fault in the false
// branch, or in a key that only some branches set, is reported under the scenario that chooses
// it; the same fault written without a condition is reported with none; branches that are all
// valid give nothing; values of different Fn::If are paired only where their conditions can
// hold together; and a finding that every branch gives carries no scenario. Both engines must
// report exactly the same, scenarios included.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kConditionalReadRules = {
    "E3041", "E3052", "E3505", "E3676", "E3705", "E3706", "W9010",
    // Checks that look inside a value, or pair values read as text.
    "E2529", "E2530", "E3013", "E3050", "E3051", "E3057", "E3061", "E3511", "E3512", "E3513", "E3530", "E3636", "E3663",
    "E3677", "E3700", "E3707", "E3708", "I3100", "W2530", "W2533", "W3002", "W3663", "W3664", "W3694"};

constexpr std::string_view kConditionalReadHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod], Default: dev}
  Img: {Type: 'AWS::EC2::Image::Id'}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
Resources:
)";

constexpr std::string_view kConditionalReadQueue = R"(
  Fifo:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: true
      QueueName: jobs.fifo
      VisibilityTimeout: $VT
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.12
      Handler: index.h
      Role: !Sub arn:${AWS::Partition}:iam::${AWS::AccountId}:role/x
      Code: {ZipFile: x}
      Timeout: 60
  Map:
    Type: AWS::Lambda::EventSourceMapping
    Properties:
      FunctionName: !Ref Fn
      EventSourceArn: !GetAtt Fifo.Arn
      BatchSize: $BS
)";

constexpr std::string_view kConditionalReadGroup = R"(
  ASG:
    Type: AWS::AutoScaling::AutoScalingGroup
    Properties:
      MinSize: $MIN
      MaxSize: $MAX
      AvailabilityZones: !GetAZs ''
      LaunchTemplate: {LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
)";

constexpr std::string_view kConditionalReadService = R"(
  TD:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: $MODE
      ContainerDefinitions: [{Name: a, Image: nginx}]
  Svc:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: !Ref TD
      NetworkConfiguration: $NET
)";

constexpr std::string_view kConditionalReadListener = R"(
  L:
    Type: AWS::ElasticLoadBalancingV2::Listener
    Properties:
      LoadBalancerArn: !Sub arn:${AWS::Partition}:elasticloadbalancing:${AWS::Region}:${AWS::AccountId}:loadbalancer/app/x/1
      Port: 443
      Protocol: $PROTO
      Certificates: $CERTS
      DefaultActions: [{Type: fixed-response, FixedResponseConfig: {StatusCode: '200'}}]
)";

constexpr std::string_view kConditionalReadRecord = R"(
  Rec:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: $NAME
      Type: A
      TTL: '60'
      ResourceRecords: [10.0.0.1]
)";

constexpr std::string_view kConditionalReadInstance = R"(
  I:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: $IMAGE
)";

constexpr std::string_view kConditionalReadPolicies = R"(
  BP:
    Type: AWS::S3::BucketPolicy
    Properties:
      Bucket: b
      PolicyDocument: $DOC
  Repo:
    Type: AWS::ECR::Repository
    Properties:
      RepositoryPolicyText: $REPO
  Doc:
    Type: AWS::SSM::Document
    Properties:
      Content: $CONTENT
  Role:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: '2012-10-17', Statement: [{Effect: Allow, Principal: $PRINCIPAL, Action: 'sts:AssumeRole'}]}
      Path: $PATH
  Proj:
    Type: AWS::CodeBuild::Project
    Properties:
      ServiceRole: !Ref Role
      Artifacts: {Type: NO_ARTIFACTS}
      Environment: {Type: LINUX_CONTAINER, ComputeType: BUILD_GENERAL1_SMALL, Image: x}
      Source: {Type: S3, Location: $LOCATION}
)";

constexpr std::string_view kConditionalReadFunction = R"(
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: $RUNTIME
      Handler: $HANDLER
      Role: $ROLE
      Code: {ZipFile: x}
      Environment: {Variables: $VARIABLES}
      SnapStart: {ApplyOn: $APPLY}
)";

constexpr std::string_view kConditionalReadDistribution = R"(
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: $ALIASES
        Origins: [{Id: $ORIGIN, DomainName: example.com, CustomOriginConfig: {OriginProtocolPolicy: https-only}}]
        DefaultCacheBehavior: {TargetOriginId: o1, ViewerProtocolPolicy: allow-all, ForwardedValues: {QueryString: false}}
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      IntelligentTieringConfigurations: [{Id: t, Status: Enabled, Tierings: [{AccessTier: ARCHIVE_ACCESS, Days: $DAYS}]}]
  Stack:
    Type: AWS::CloudFormation::Stack
    Properties:
      TemplateURL: $URL
  Inst:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref Img
      InstanceType: $TYPE
)";

constexpr std::string_view kConditionalReadPairs = R"(
  Cluster:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MasterUsername: u, ManageMasterUserPassword: true}
  DB:
    Type: AWS::RDS::DBInstance
    Properties: {DBClusterIdentifier: !Ref Cluster, Engine: $ENGINE, DBInstanceClass: db.r5.large}
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: a}
  Auth:
    Type: AWS::ApiGateway::Authorizer
    Properties:
      RestApiId: !Ref Api
      Name: auth
      Type: $AUTH
      IdentitySource: method.request.header.Auth
      AuthorizerUri: arn:aws:apigateway:us-east-1:lambda:path/2015-03-31/functions/arn:aws:lambda:us-east-1:123456789012:function:f/invocations
  Method:
    Type: AWS::ApiGateway::Method
    Properties:
      RestApiId: !Ref Api
      ResourceId: !GetAtt Api.RootResourceId
      HttpMethod: GET
      AuthorizationType: CUSTOM
      AuthorizerId: !Ref Auth
      Integration: {Type: MOCK}
  Topic:
    Type: AWS::SNS::Topic
  Perm:
    Type: AWS::Lambda::Permission
    Properties: {Action: 'lambda:InvokeFunction', FunctionName: f, Principal: $PRINCIPAL, SourceArn: !Ref Topic, SourceAccount: '123456789012'}
  Events:
    Type: AWS::Lambda::Permission
    Properties: {Action: 'lambda:InvokeFunction', FunctionName: f, Principal: events.amazonaws.com, SourceArn: $ARN}
  Sub:
    Type: AWS::SNS::Subscription
    Properties: {TopicArn: !Ref Topic, Protocol: $PROTOCOL, Endpoint: !Ref Topic}
  Pipe:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: arn:aws:iam::123456789012:role/x
      Stages:
        - {Name: S, Actions: [{Name: A, ActionTypeId: {Category: $CATEGORY, Owner: AWS, Provider: S3, Version: '1'}}]}
        - {Name: B, Actions: [{Name: A, ActionTypeId: {Category: Build, Owner: AWS, Provider: CodeBuild, Version: '1'}}]}
)";

constexpr std::string_view kConditionalReadFilters = R"(
  F1:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: g, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
  F2:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: g, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
  F3:
    Type: AWS::Logs::SubscriptionFilter
    Properties: {LogGroupName: $GROUP, FilterPattern: '', DestinationArn: 'arn:aws:lambda:us-east-1:123456789012:function:f'}
)";

constexpr std::string_view kPolicyValues[][2] = {
    {"$DOC", "{Statement: [{Effect: Allow, Principal: '*', Action: 's3:GetObject', Resource: 'arn:aws:s3:::b/*'}]}"},
    {"$REPO", "{Statement: [{Effect: Allow, Principal: '*', Action: 'ecr:*'}]}"},
    {"$CONTENT", "{schemaVersion: '2.2', mainSteps: []}"},
    {"$PRINCIPAL", "{Service: codebuild.amazonaws.com}"},
    {"$PATH", "/"},
    {"$LOCATION", "bucket/key"},
};
constexpr std::string_view kFunctionValues[][2] = {
    {"$RUNTIME", "python3.12"}, {"$HANDLER", "index.h"}, {"$ROLE", "'arn:aws:iam::123456789012:role/x'"},
    {"$VARIABLES", "{A: b}"},   {"$APPLY", "None"},
};
constexpr std::string_view kDistributionValues[][2] = {
    {"$ALIASES", "[a.example.com]"}, {"$ORIGIN", "o1"}, {"$DAYS", "90"},
    {"$URL", "'https://s3.amazonaws.com/b/t.yaml'"}, {"$TYPE", "t3.micro"},
};
constexpr std::string_view kPairValues[][2] = {
    {"$ENGINE", "aurora-mysql"}, {"$AUTH", "TOKEN"},     {"$PRINCIPAL", "sns.amazonaws.com"},
    {"$ARN", "'arn:aws:events:us-east-1:123456789012:rule/x'"}, {"$PROTOCOL", "email"}, {"$CATEGORY", "Source"},
};

struct ConditionalReadCase {
  const char* name;
  std::string_view resources;
  std::vector<std::pair<std::string_view, std::string_view>> values;  // placeholder, text
  std::set<std::string> expected;                                      // "rule entity scenario"
};

constexpr std::string_view kNetwork = "{AwsvpcConfiguration: {Subnets: [subnet-1]}}";

const ConditionalReadCase kConditionalReadCases[] = {
    // One value of a pair chosen by a condition: the fault in either branch, the plain form, no fault.
    {"min size too large in the false branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '1', '5']"}, {"$MAX", "'2'"}},
     {"E3706 ASG IsProd=false;"}},
    {"min size too large in the true branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "'2'"}},
     {"E3706 ASG IsProd=true;"}},
    {"min size too large without a condition", kConditionalReadGroup, {{"$MIN", "'5'"}, {"$MAX", "'2'"}},
     {"E3706 ASG -"}},
    {"both sizes valid in each branch", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '1', '2']"}, {"$MAX", "'2'"}}, {}},
    // Two Fn::If: only the pairs that can hold together are judged.
    {"sizes that cannot be chosen together", kConditionalReadGroup,
     {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "!If [IsDev, '2', '9']"}}, {}},
    {"sizes of one condition", kConditionalReadGroup, {{"$MIN", "!If [IsProd, '5', '1']"}, {"$MAX", "!If [IsProd, '2', '9']"}},
     {"E3706 ASG IsProd=true;"}},
    // A fault of two resources, in the false branch of one of them.
    {"visibility timeout below the function's in the false branch", kConditionalReadQueue,
     {{"$VT", "!If [IsProd, 900, 10]"}, {"$BS", "10"}}, {"E3505 Fifo IsProd=false;"}},
    {"FIFO batch size too large in the true branch", kConditionalReadQueue,
     {{"$VT", "900"}, {"$BS", "!If [IsProd, 100, 10]"}}, {"E3705 Map IsProd=true;"}},
    {"queue and batch size valid in each branch", kConditionalReadQueue,
     {{"$VT", "!If [IsProd, 900, 120]"}, {"$BS", "!If [IsProd, 10, 5]"}}, {}},
    // A key that only some branches set.
    {"network configuration removed in the false branch", kConditionalReadService,
     {{"$MODE", "awsvpc"}, {"$NET", std::string_view("!If [IsProd, {AwsvpcConfiguration: {Subnets: [subnet-1]}}, "
                                                      "!Ref AWS::NoValue]")}},
     {"E3052 Svc IsProd=false;"}},
    {"network configuration set in each branch", kConditionalReadService, {{"$MODE", "awsvpc"}, {"$NET", kNetwork}}, {}},
    {"network configuration needed only where the mode is awsvpc", kConditionalReadService,
     {{"$MODE", "!If [IsProd, awsvpc, bridge]"}, {"$NET", "!If [IsDev, !Ref AWS::NoValue, {AwsvpcConfiguration: {Subnets: [subnet-1]}}]"}},
     {}},
    {"certificates removed where the protocol is HTTPS", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTP]"},
      {"$CERTS", "!If [IsProd, !Ref AWS::NoValue, [{CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}]]"}},
     {"E3676 L IsProd=true;"}},
    {"certificates kept where the protocol is HTTPS", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTP]"},
      {"$CERTS", "!If [IsDev, !Ref AWS::NoValue, [{CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}]]"}},
     {}},
    // A finding every branch gives is not split by the condition.
    {"HTTPS in both branches without certificates", kConditionalReadListener,
     {{"$PROTO", "!If [IsProd, HTTPS, HTTPS]"}, {"$CERTS", "!Ref AWS::NoValue"}}, {"E3676 L -"}},
    {"record name outside the zone in the false branch", kConditionalReadRecord,
     {{"$NAME", "!If [IsProd, www.example.com., www.other.org.]"}}, {"E3041 Rec IsProd=false;"}},
    {"literal image in the false branch", kConditionalReadInstance, {{"$IMAGE", "!If [IsProd, !Ref Img, ami-12345678]"}},
     {"W9010 I IsProd=false;"}},
    {"parameter image in both branches", kConditionalReadInstance, {{"$IMAGE", "!If [IsProd, !Ref Img, !Ref Img]"}}, {}},
    // Documents and objects looked inside: a member a branch removes, a member missing in one
    // branch, the plain form, members set in every branch.
    {"policy statement removed in the false branch", kConditionalReadPolicies,
     {{"$DOC", "{Version: '2012-10-17', Statement: !If [IsProd, [{Effect: Allow, Principal: '*', Action: 's3:GetObject', "
               "Resource: 'arn:aws:s3:::b/*'}], !Ref AWS::NoValue]}"}},
     {"E3512 BP IsProd=false;"}},
    {"policy without statement in the true branch", kConditionalReadPolicies,
     {{"$DOC", "!If [IsProd, {Version: '2012-10-17'}, {Statement: []}]"}}, {"E3512 BP IsProd=true;"}},
    {"policy without statement", kConditionalReadPolicies, {{"$DOC", "{Version: '2012-10-17'}"}}, {"E3512 BP -"}},
    {"repository policy without statement in the false branch", kConditionalReadPolicies,
     {{"$REPO", "!If [IsProd, {Statement: []}, {Version: '2012-10-17'}]"}}, {"E3513 Repo IsProd=false;"}},
    {"document content without schema version in the false branch", kConditionalReadPolicies,
     {{"$CONTENT", "!If [IsProd, {schemaVersion: '2.2'}, {mainSteps: []}]"}}, {"E3051 Doc IsProd=false;"}},
    {"document schema version in each branch", kConditionalReadPolicies,
     {{"$CONTENT", "{schemaVersion: !If [IsProd, '2.2', '0.3']}"}}, {}},
    {"trust principal removed in the false branch", kConditionalReadPolicies,
     {{"$PRINCIPAL", "!If [IsProd, {Service: codebuild.amazonaws.com}, !Ref AWS::NoValue]"}}, {"E3530 Role IsProd=false;"}},
    {"trust principal in each branch", kConditionalReadPolicies,
     {{"$PRINCIPAL", "!If [IsProd, {Service: codebuild.amazonaws.com}, {Service: ec2.amazonaws.com}]"}}, {}},
    {"role path of the false branch", kConditionalReadPolicies, {{"$PATH", "!If [IsProd, /, /svc/]"}}, {"E3050 Proj IsProd=false;"}},
    {"role path", kConditionalReadPolicies, {{"$PATH", "/svc/"}}, {"E3050 Proj -"}},
    {"source location without key in the true branch", kConditionalReadPolicies,
     {{"$LOCATION", "!If [IsProd, bucketonly, bucket/key]"}}, {"E3636 Proj IsProd=true;"}},
    // Texts of one resource read under each branch.
    {"role ARN not an ARN in the false branch", kConditionalReadFunction,
     {{"$ROLE", "!If [IsProd, 'arn:aws:iam::123456789012:role/x', not-a-role]"}}, {"E3511 Fn IsProd=false;"}},
    {"inline code runtime of the true branch", kConditionalReadFunction, {{"$RUNTIME", "!If [IsProd, ruby3.3, python3.12]"}},
     {"E3677 Fn IsProd=true;"}},
    {"inline code runtime", kConditionalReadFunction, {{"$RUNTIME", "ruby3.3"}}, {"E3677 Fn -"}},
    {"handler removed in the false branch", kConditionalReadFunction,
     {{"$HANDLER", "!If [IsProd, index.h, !Ref AWS::NoValue]"}}, {"W2533 Fn IsProd=false;"}},
    {"reserved variable set only in the true branch", kConditionalReadFunction,
     {{"$VARIABLES", "{AWS_REGION: !If [IsProd, x, !Ref AWS::NoValue], A: b}"}}, {"E3663 Fn IsProd=true;"}},
    {"reserved variable", kConditionalReadFunction, {{"$VARIABLES", "{AWS_REGION: x}"}}, {"E3663 Fn -"}},
    {"SnapStart of the false branch with an unsupported runtime", kConditionalReadFunction,
     {{"$APPLY", "!If [IsProd, None, PublishedVersions]"}, {"$RUNTIME", "nodejs20.x"}},
     {"E2530 Fn IsProd=false;", "W2530 Fn IsProd=false;"}},
    {"SnapStart with a supported runtime in each branch", kConditionalReadFunction,
     {{"$APPLY", "PublishedVersions"}, {"$RUNTIME", "!If [IsProd, java17, python3.12]"}},
     {"E3677 Fn IsProd=true;", "W2530 Fn -"}},
    {"alias not a domain in the false branch", kConditionalReadDistribution,
     {{"$ALIASES", "[a.example.com, !If [IsProd, b.example.com, 'bad_alias!']]"}}, {"E3013 Dist IsProd=false;"}},
    {"alias removed in the false branch", kConditionalReadDistribution,
     {{"$ALIASES", "[a.example.com, !If [IsProd, b.example.com, !Ref AWS::NoValue]]"}}, {}},
    {"target origin missing in the false branch", kConditionalReadDistribution, {{"$ORIGIN", "!If [IsProd, o1, o2]"}},
     {"E3057 Dist IsProd=false;"}},
    {"target origin missing", kConditionalReadDistribution, {{"$ORIGIN", "o2"}}, {"E3057 Dist -"}},
    {"tiering days out of range in the false branch", kConditionalReadDistribution, {{"$DAYS", "!If [IsProd, 90, 10]"}},
     {"E3061 Bucket IsProd=false;"}},
    {"template URL of the false branch needs packaging", kConditionalReadDistribution,
     {{"$URL", "!If [IsProd, 'https://s3.amazonaws.com/b/t.yaml', ./child.yaml]"}}, {"W3002 Stack IsProd=false;"}},
    {"previous generation instance type in the false branch", kConditionalReadDistribution,
     {{"$TYPE", "!If [IsProd, t3.micro, m1.small]"}}, {"I3100 Inst IsProd=false;"}},
    // Values of two resources, or of one resource and a reference, paired under each branch.
    {"instance engine unlike the cluster's in the false branch", kConditionalReadPairs,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, aurora-postgresql]"}}, {"E3707 DB IsProd=false;"}},
    {"authorizer type wrong in the false branch", kConditionalReadPairs, {{"$AUTH", "!If [IsProd, TOKEN, COGNITO_USER_POOLS]"}},
     {"E3708 Auth IsProd=false;"}},
    {"principal unlike the source in the true branch", kConditionalReadPairs,
     {{"$PRINCIPAL", "!If [IsProd, s3.amazonaws.com, sns.amazonaws.com]"}}, {"W3664 Perm IsProd=true;"}},
    {"source ARN without account in the false branch", kConditionalReadPairs,
     {{"$ARN", "!If [IsProd, 'arn:aws:events:us-east-1:123456789012:rule/x', 'arn:aws:sns:us-east-1::t']"}},
     {"W3663 Events IsProd=false;"}},
    {"subscription protocol unlike the endpoint in the false branch", kConditionalReadPairs,
     {{"$PROTOCOL", "!If [IsProd, email, sqs]"}}, {"W3694 Sub IsProd=false;"}},
    {"first stage without a source action in the false branch", kConditionalReadPairs,
     {{"$CATEGORY", "!If [IsProd, Source, Build]"}}, {"E3700 Pipe IsProd=false;"}},
    // (The two definitions of this rule may name different filters: the entity shows as "*".)
    {"third filter of a log group in the true branch", kConditionalReadFilters, {{"$GROUP", "!If [IsProd, g, h]"}},
     {"E2529 * IsProd=true;"}},
    {"third filter of a log group", kConditionalReadFilters, {{"$GROUP", "g"}}, {"E2529 * -"}},
    {"every pair valid in each branch", kConditionalReadPairs,
     {{"$ENGINE", "!If [IsProd, aurora-mysql, aurora-mysql]"}, {"$AUTH", "!If [IsProd, TOKEN, REQUEST]"},
      {"$PROTOCOL", "!If [IsProd, email, sms]"}, {"$CATEGORY", "!If [IsProd, Source, Source]"}},
     {}},
};

// The placeholders of a resource block a case leaves alone, with their valid values.
std::span<const std::string_view[2]> conditional_read_defaults(std::string_view resources) {
  if (resources == kConditionalReadPolicies) return kPolicyValues;
  if (resources == kConditionalReadFunction) return kFunctionValues;
  if (resources == kConditionalReadDistribution) return kDistributionValues;
  if (resources == kConditionalReadPairs) return kPairValues;
  return {};
}

// "rule entity scenario" of a finding line.
std::string conditional_read_key(const std::string& line) {
  const auto field = [&line](std::string_view key) {
    const auto at = line.find(" | " + std::string(key) + "=");
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size() + 4;
    return line.substr(start, line.find(" | ", start) - start);
  };
  const std::string entity = field("entity");
  return line.substr(0, line.find(' ')) + " " + entity.substr(0, entity.find(':')) + " " + field("scenario");
}

TEST(EngineAgreementConditionalReads, EveryBranchIsReadWithItsScenario) {
  for (const auto& c : kConditionalReadCases) {
    SCOPED_TRACE(c.name);
    std::string text = std::string(kConditionalReadHeader) + std::string(c.resources);
    for (const auto& [placeholder, value] : c.values) text.replace(text.find(placeholder), placeholder.size(), value);
    for (const auto& [placeholder, value] : conditional_read_defaults(c.resources))
      if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    const auto both = run_both(text, kConditionalReadRules);
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    std::set<std::string> reported;
    for (const auto& line : both.cel) reported.insert(conditional_read_key(line));
    EXPECT_EQ(reported, c.expected) << text;
  }
}

}  // namespace
