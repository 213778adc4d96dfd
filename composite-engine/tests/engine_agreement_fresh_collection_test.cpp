// Shapes from a collection of production templates the project had not seen: each deployable
// shape gets no finding of the named rules in either engine, and its neighbour with the real
// fault still gets one, the same in both engines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::brief_lines;
using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

struct FreshPair {
  const char* name;
  std::set<std::string> rules;
  const char* valid;
  const char* faulty;
};

const FreshPair kFreshPairs[] = {
    {"a list of texts is an accepted parameter type; a misspelt one is not",
     {"F2002"},
     R"(Parameters:
  Cidrs:
    Type: List<String>
    Default: 0.0.0.0/0
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Select [0, !Ref Cidrs]
)",
     R"(Parameters:
  Cidrs:
    Type: List<Strng>
    Default: 0.0.0.0/0
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Select [0, !Ref Cidrs]
)"},
    {"a wait condition's Data is a JSON string; an attribute that is an object is not",
     {"F6101"},
     R"(Resources:
  Handle:
    Type: AWS::CloudFormation::WaitConditionHandle
  Wait:
    Type: AWS::CloudFormation::WaitCondition
    Properties:
      Handle: !Ref Handle
      Timeout: '600'
Outputs:
  SignalData:
    Value: !GetAtt Wait.Data
)",
     R"(Resources:
  Domain:
    Type: AWS::OpenSearchService::Domain
Outputs:
  Endpoints:
    Value: !GetAtt Domain.DomainEndpoints
)"},
    {"an empty-default image override used under a test against the empty text; an image default used directly",
     {"W2506"},
     R"(Parameters:
  NodeImageId:
    Type: String
    Default: ''
  LatestAmi:
    Type: AWS::SSM::Parameter::Value<AWS::EC2::Image::Id>
    Default: /aws/service/ami-amazon-linux-latest/al2023-ami-kernel-default-x86_64
Conditions:
  HasNodeImageId: !Not [!Equals [!Ref NodeImageId, '']]
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !If [HasNodeImageId, !Ref NodeImageId, !Ref LatestAmi]
)",
     R"(Parameters:
  NodeImageId:
    Type: String
    Default: ami-0123456789abcdef0
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref NodeImageId
)"},
    {"a retained nested stack is never replaced; a retained bucket is",
     {"W3011"},
     R"(Resources:
  Shared:
    Type: AWS::CloudFormation::Stack
    DeletionPolicy: Retain
    Properties:
      TemplateURL: https://s3.amazonaws.com/example-bucket/shared.yaml
  App:
    Type: AWS::Serverless::Application
    DeletionPolicy: Retain
    Properties:
      Location: https://s3.amazonaws.com/example-bucket/app.yaml
Transform: AWS::Serverless-2016-10-31
)",
     R"(Resources:
  Data:
    Type: AWS::S3::Bucket
    DeletionPolicy: Retain
)"},
    {"types with no create-only property are never replaced; a database and a table have such properties",
     {"W3011"},
     R"(Resources:
  Key:
    Type: AWS::KMS::Key
    DeletionPolicy: Retain
    Properties:
      KeyPolicy: {Version: '2012-10-17', Statement: []}
  Volume:
    Type: AWS::EC2::Volume
    DeletionPolicy: Snapshot
    Properties:
      AvailabilityZone: us-east-1a
      Size: 10
  Pool:
    Type: AWS::Cognito::UserPool
    UpdateReplacePolicy: Retain
)",
     R"(Resources:
  Database:
    Type: AWS::RDS::DBInstance
    DeletionPolicy: Retain
    Properties:
      Engine: mysql
      DBInstanceClass: db.t3.micro
      AllocatedStorage: '20'
  Table:
    Type: AWS::DynamoDB::Table
    UpdateReplacePolicy: Retain
    Properties:
      BillingMode: PAY_PER_REQUEST
      KeySchema: [{AttributeName: id, KeyType: HASH}]
      AttributeDefinitions: [{AttributeName: id, AttributeType: S}]
)"},
    {"a nested stack's parameter named like an image property; the same parameter as an instance's image",
     {"W1030"},
     R"(Parameters:
  NodeImageId:
    Type: String
    Default: latest
Resources:
  Nodes:
    Type: AWS::CloudFormation::Stack
    Properties:
      TemplateURL: https://s3.amazonaws.com/example-bucket/nodegroup.yaml
      Parameters:
        NodeImageId: !Ref NodeImageId
        ImageId: !Ref NodeImageId
)",
     R"(Parameters:
  NodeImageId:
    Type: String
    Default: latest
Resources:
  Node:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: !Ref NodeImageId
)"},
    {"names the serverless transform makes for a usage plan, an invoke configuration, an API permission and "
     "a state machine's event; a name it does not make",
     {"E3005", "F1010", "F1020", "F6101"},
     R"(Transform: AWS::Serverless-2016-10-31
Resources:
  MyApi:
    Type: AWS::Serverless::Api
    Properties:
      StageName: Prod
      Auth: {ApiKeyRequired: true, UsagePlan: {CreateUsagePlan: PER_API}}
  Shared:
    Type: AWS::Serverless::Api
    Properties:
      StageName: v1
      Auth: {ApiKeyRequired: true, UsagePlan: {CreateUsagePlan: SHARED}}
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Runtime: python3.13
      Handler: app.handler
      InlineCode: x
      EventInvokeConfig: {MaximumRetryAttempts: 0}
      Events:
        Get:
          Type: Api
          Properties: {Path: /, Method: get, RestApiId: !Ref MyApi}
        Implicit:
          Type: Api
          Properties: {Path: /i, Method: get}
  SM:
    Type: AWS::Serverless::StateMachine
    Properties:
      Definition: {StartAt: A, States: {A: {Type: Pass, End: true}}}
      Events:
        Tick:
          Type: Schedule
          Properties: {Schedule: rate(1 hour)}
        Bus:
          Type: EventBridgeRule
          Properties: {Pattern: {source: [demo]}}
  Waiter:
    Type: AWS::SSM::Parameter
    DependsOn: [FnGetPermissionProd, FnImplicitPermissionProd, FnEventInvokeConfig, SMBus, SMBusRole]
    Properties:
      Type: String
      Value: !Ref MyApiUsagePlan
  Waiter2:
    Type: AWS::SSM::Parameter
    Properties:
      Type: String
      Value: !GetAtt SMTickRole.Arn
Outputs:
  Key: {Value: !Ref MyApiApiKey}
  PlanKey: {Value: !Ref MyApiUsagePlanKey}
  SharedPlan: {Value: !Ref ServerlessUsagePlan}
  Rule: {Value: !GetAtt SMTick.Arn}
)",
     // Without an invoke configuration or a usage plan the transform makes neither.
     R"(Transform: AWS::Serverless-2016-10-31
Resources:
  MyApi:
    Type: AWS::Serverless::Api
    Properties:
      StageName: Prod
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Runtime: python3.13
      Handler: app.handler
      InlineCode: x
  Waiter:
    Type: AWS::SSM::Parameter
    DependsOn: [FnEventInvokeConfig]
    Properties:
      Type: String
      Value: !Ref MyApiUsagePlan
Outputs:
  Key: {Value: !Ref MyApiApiKey}
)"},
    {"resources a module creates, in both name forms; the same names without a module",
     {"E3005", "F1010", "F1018", "F1020", "F6101"},
     R"(Resources:
  Store:
    Type: My::Sample::Bucket::MODULE
    Properties:
      BucketName: demo
  Topic:
    Type: AWS::SNS::Topic
    DependsOn: StoreBucket
    Properties:
      DisplayName: !GetAtt StoreBucket.Arn
      TopicName: !Sub "${StoreBucket}-topic"
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !Ref StoreBucket
Outputs:
  Dotted:
    Value: !GetAtt Store.Bucket.Arn
)",
     R"(Resources:
  Store:
    Type: AWS::S3::Bucket
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !GetAtt StoreBucket.Arn
)"},
    {"a dynamic reference made by Fn::Sub is resolved at deployment; a text made by Fn::Sub that is no ARN",
     {"E3510"},
     R"(Parameters:
  Platform:
    Type: String
    Default: GitHub
    AllowedValues: [GitHub, GitLab]
Resources:
  Policy:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - Effect: Allow
            Action: codeconnections:UseConnection
            Resource:
              - !Sub "{{resolve:ssm:/app/${Platform}/ConnectionArn}}"
)",
     R"(Parameters:
  Platform:
    Type: String
    Default: GitHub
    AllowedValues: [GitHub, GitLab]
Resources:
  Policy:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - Effect: Allow
            Action: codeconnections:UseConnection
            Resource:
              - !Sub "connections/${Platform}"
)"},
    {"runtimes whose blocking AWS postponed are deprecated, not blocked; one blocked since 2024 still is",
     {"E2533"},
     R"(Resources:
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.9
      Handler: index.handler
      Role: arn:aws:iam::123456789012:role/lambda
      Code: {ZipFile: x}
  Node:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: nodejs18.x
      Handler: index.handler
      Role: arn:aws:iam::123456789012:role/lambda
      Code: {ZipFile: x}
)",
     R"(Resources:
  Fn:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.7
      Handler: index.handler
      Role: arn:aws:iam::123456789012:role/lambda
      Code: {ZipFile: x}
)"},
};

TEST(EngineAgreementFreshCollection, DeployableShapesAreSilentAndFaultyNeighboursReported) {
  for (const FreshPair& pair : kFreshPairs) {
    SCOPED_TRACE(pair.name);
    const auto valid = run_both(pair.valid, pair.rules);
    EXPECT_TRUE(valid.cel.empty()) << ::testing::PrintToString(valid.cel);
    EXPECT_TRUE(valid.rego.empty()) << ::testing::PrintToString(valid.rego);
    const auto faulty = run_both(pair.faulty, pair.rules);
    EXPECT_FALSE(faulty.cel.empty());
    EXPECT_EQ(faulty.cel, faulty.rego) << difference(faulty.cel, faulty.rego);
  }
}

// AWS publishes no limit on the number of a resource's properties: a custom resource with 52
// deploys, and neither engine reports a count, nor does either engine's rule catalogue claim a
// limit for the rule that once counted them.
TEST(EngineAgreementFreshCollection, NoPropertyCountLimit) {
  std::string text = "Resources:\n  Configure:\n    Type: Custom::Configure\n    Properties:\n      ServiceToken: t\n";
  for (int i = 0; i < 51; ++i) text += "      Key" + std::to_string(i) + ": v\n";
  const auto both = run_both(text, {"E3010"});
  EXPECT_TRUE(both.cel.empty()) << ::testing::PrintToString(both.cel);
  EXPECT_TRUE(both.rego.empty()) << ::testing::PrintToString(both.rego);
  const std::string said = "Reports nothing: AWS publishes no limit on the number of a resource's properties";
  EXPECT_EQ(formwork::engine_agreement::shared_cel_engine().rule_metadata().at("E3010").description, said);
  EXPECT_EQ(formwork::engine_agreement::shared_rego_engine().rule_metadata().at("E3010").description, said);
}

// The rule, entity, path and starting line of each finding of the rules, as both engines give
// them (the same in both).
std::vector<std::string> placed(const std::string& text, const std::set<std::string>& rules) {
  const auto both = run_both(text, rules);
  EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
  std::vector<std::string> out;
  const auto brief = brief_lines(both.cel);
  for (std::size_t i = 0; i < both.cel.size(); ++i) {
    const std::string& line = both.cel[i];
    const auto at = line.find(" | span=");
    const auto colon = line.find(':', at);
    const std::string start = at == std::string::npos ? "?" : line.substr(at + 8, colon - at - 8);
    const std::string& b = brief[i];
    out.push_back(b.substr(0, b.rfind(" | ")) + " | line " + start);
  }
  return out;
}

// Findings in an output's Fn::Join, and on resources a loop makes, carry the place where the
// value was written: the join's member, the loop body's property.
TEST(EngineAgreementFreshCollection, FindingsPointWhereTheValueWasWritten) {
  EXPECT_EQ(placed(R"(AWSTemplateFormatVersion: '2010-09-09'
Resources:
  T:
    Type: AWS::SNS::Topic
Outputs:
  U:
    Value: !Join ['', ['https://', !Ref 'AWS::Region', '.${AWS::URLSuffix}/']]
  V:
    Value: 'https://${AWS::Region}.example.com'
)",
                   {"E1029"}),
            (std::vector<std::string>{"E1029 | error | U | Outputs/U/Value.Fn::Join.1.2 | line 7",
                                      "E1029 | error | V | Outputs/V/Value | line 9"}));
  EXPECT_EQ(placed(R"(AWSTemplateFormatVersion: '2010-09-09'
Transform: AWS::LanguageExtensions
Resources:
  Fn::ForEach::Queues:
    - Name
    - [A, B]
    - Queue${Name}:
        Type: AWS::SQS::Queue
        Properties:
          DelaySeconds: '5'
)",
                   {"W9003"}),
            (std::vector<std::string>{"W9003 | warn | QueueA | Properties.DelaySeconds | line 10",
                                      "W9003 | warn | QueueB | Properties.DelaySeconds | line 10"}));
  // A finding on a resource a loop makes points at the loop body's entry, as one on a written
  // resource points at its own entry.
  EXPECT_EQ(placed(R"(AWSTemplateFormatVersion: '2010-09-09'
Transform: AWS::LanguageExtensions
Resources:
  Fn::ForEach::Tables:
    - Name
    - [A, B]
    - Table${Name}:
        Type: AWS::DynamoDB::Table
        UpdateReplacePolicy: Retain
        Properties:
          BillingMode: PAY_PER_REQUEST
          KeySchema: [{AttributeName: id, KeyType: HASH}]
          AttributeDefinitions: [{AttributeName: id, AttributeType: S}]
  Written:
    Type: AWS::DynamoDB::Table
    UpdateReplacePolicy: Retain
    Properties:
      BillingMode: PAY_PER_REQUEST
      KeySchema: [{AttributeName: id, KeyType: HASH}]
      AttributeDefinitions: [{AttributeName: id, AttributeType: S}]
)",
                   {"I3011", "W3011"}),
            (std::vector<std::string>{"I3011 | info | TableA |  | line 7", "I3011 | info | TableB |  | line 7",
                                      "I3011 | info | Written |  | line 14", "W3011 | warn | TableA |  | line 7",
                                      "W3011 | warn | TableB |  | line 7", "W3011 | warn | Written |  | line 14"}));
}

}  // namespace
