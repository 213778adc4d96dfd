// Service checks of the resource-rule pass: stage method-setting paths, backup lifecycles,
// managed policy statements, schedule expressions, package-only locations, REST API body
// drift and the resource types that permissions and subscriptions point at.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

Lines service_setting_lines(std::string_view yaml, std::initializer_list<const char*> rules) {
  const auto findings = run_native_rule(&rx::eval_extra_resources, yaml);
  Lines out;
  for (const char* rule : rules)
    for (auto& line : finding_lines(findings, rule)) out.push_back(std::move(line));
  return out;
}

TEST(ExtraServiceSettings, StagesBackupsPoliciesSchedules) {
  constexpr std::string_view yaml = R"y(
Parameters:
  Rate: {Type: String, Default: "rate(5 minute)"}
Resources:
  Stage:
    Type: AWS::ApiGateway::Stage
    Properties:
      RestApiId: api
      MethodSettings:
        - {ResourcePath: /ok, LoggingLevel: INFO}
        - {ResourcePath: abc, LoggingLevel: INFO}
        - {ResourcePath: "", MetricsEnabled: true}
        - {ResourcePath: abc}
        - {ResourcePath: abc, CachingEnabled: null}
        - {ResourcePath: 5, MetricsEnabled: true}
  Plan:
    Type: AWS::Backup::BackupPlan
    Properties:
      BackupPlan:
        BackupPlanName: p
        BackupPlanRule:
          - {RuleName: equal, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: 90, DeleteAfterDays: 90}}
          - {RuleName: fine, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: 30, DeleteAfterDays: 120}}
          - {RuleName: text, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: "30", DeleteAfterDays: 10}}
          - {RuleName: later, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: 100, DeleteAfterDays: 10}}
          - {RuleName: none, TargetBackupVault: v}
  ListPolicy:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - {Effect: Allow, Action: "s3:GetObject"}
          - {Effect: Allow, Action: "s3:GetObject", Resource: "*"}
          - {Effect: Allow, Action: "s3:GetObject", NotResource: "*"}
          - {Effect: Allow, Action: "s3:GetObject", Resource: null}
          - {Effect: Allow, NotAction: "s3:GetObject"}
  ObjectPolicy:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Statement: {Effect: Allow, Action: "s3:GetObject"}
  Good: {Type: AWS::Events::Rule, Properties: {ScheduleExpression: rate(5 minutes)}}
  Bad: {Type: AWS::Events::Rule, Properties: {ScheduleExpression: rate(5 minute)}}
  FromSub: {Type: AWS::Events::Rule, Properties: {ScheduleExpression: !Sub "rate(5 minute)"}}
  FromParameter: {Type: AWS::Events::Rule, Properties: {ScheduleExpression: !Ref Rate}}
)y";
  const Lines got = service_setting_lines(yaml, {"E3723", "E3504", "W3037"});
  EXPECT_EQ(got, (Lines{
                     "E3723 | Stage.Properties.MethodSettings.1.ResourcePath | ResourcePath 'abc' must start with '/' "
                     "when a method setting is configured",
                     "E3723 | Stage.Properties.MethodSettings.2.ResourcePath | ResourcePath '' must start with '/' "
                     "when a method setting is configured",
                     "E3504 | Plan.Properties.BackupPlanRule | MoveToColdStorageAfterDays (90) must be less than "
                     "DeleteAfterDays (90)",
                     "E3504 | Plan.Properties.BackupPlanRule | MoveToColdStorageAfterDays (100) must be less than "
                     "DeleteAfterDays (10)",
                     "W3037 | ListPolicy.Properties.PolicyDocument | IAM policy statement has Action but no Resource",
                 }));
  const Lines schedules = service_setting_lines(yaml, {"E3027"});
  ASSERT_EQ(schedules.size(), 1u) << ::testing::PrintToString(schedules);
  EXPECT_TRUE(schedules[0].starts_with("E3027 | Bad.Properties.ScheduleExpression | ")) << schedules[0];
}

TEST(ExtraServiceSettings, PackageOnlyLocations) {
  constexpr std::string_view plain = R"(
Resources:
  Local: {Type: AWS::Lambda::Function, Properties: {Code: ./src, Handler: h, Runtime: python3.12, Role: r}}
  S3: {Type: AWS::Lambda::Function, Properties: {Code: s3://bucket/key.zip, Handler: h, Runtime: python3.12, Role: r}}
  Https: {Type: AWS::Lambda::Function, Properties: {Code: https://x.test/k.zip, Handler: h, Runtime: python3.12, Role: r}}
  Http: {Type: AWS::Lambda::Function, Properties: {Code: http://x.test/k.zip, Handler: h, Runtime: python3.12, Role: r}}
  Object: {Type: AWS::Lambda::Function, Properties: {Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.12, Role: r}}
  Nested: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: nested/template.yaml}}
  Joined: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: !Join ["", [nested/, t.yaml]]}}
  Subbed: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: !Sub "nested/${AWS::Region}.yaml"}}
  Upper: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: S3://bucket/t.yaml}}
  Repo: {Type: AWS::CodeCommit::Repository, Properties: {RepositoryName: r, Code: {S3: ./code.zip}}}
)";
  EXPECT_EQ(service_setting_lines(plain, {"W3002"}),
            (Lines{"W3002 | Nested.Properties.TemplateURL | This code may only work with 'package' cli command",
                   "W3002 | Upper.Properties.TemplateURL | This code may only work with 'package' cli command",
                   "W3002 | Repo.Properties.Code.S3 | This code may only work with 'package' cli command",
                   "W3002 | Local.Properties.Code | This code may only work with 'package' cli command",
                   "W3002 | Http.Properties.Code | This code may only work with 'package' cli command"}));
  const std::string sam = "Transform: AWS::Serverless-2016-10-31\n" + std::string(plain);
  EXPECT_TRUE(service_setting_lines(sam, {"W3002"}).empty());
}

TEST(ExtraServiceSettings, RestApiDriftAndReferenceTypes) {
  constexpr std::string_view yaml = R"(
Resources:
  Api:
    Type: AWS::ApiGateway::RestApi
    Properties: {Body: {openapi: "3.0.1"}, BodyS3Location: {Bucket: b, Key: k}}
  Plain:
    Type: AWS::ApiGateway::RestApi
    Properties: {Name: plain}
  Get: {Type: AWS::ApiGateway::Method, Properties: {RestApiId: !Ref Api, HttpMethod: GET, ResourceId: r, AuthorizationType: NONE}}
  Validator: {Type: AWS::ApiGateway::RequestValidator, Properties: {RestApiId: !Ref Api}}
  PlainGet: {Type: AWS::ApiGateway::Method, Properties: {RestApiId: !Ref Plain, HttpMethod: GET, ResourceId: r, AuthorizationType: NONE}}
  Bucket: {Type: AWS::S3::Bucket}
  Topic: {Type: AWS::SNS::Topic}
  Queue: {Type: AWS::SQS::Queue}
  Fn: {Type: AWS::Lambda::Function, Properties: {Code: {ZipFile: x}, Handler: h, Runtime: python3.12, Role: r}}
  S3FromQueue: {Type: AWS::Lambda::Permission, Properties: {Action: "lambda:InvokeFunction", FunctionName: f, Principal: s3.amazonaws.com, SourceArn: !GetAtt Queue.Arn}}
  S3FromBucket: {Type: AWS::Lambda::Permission, Properties: {Action: "lambda:InvokeFunction", FunctionName: f, Principal: s3.amazonaws.com, SourceArn: !GetAtt Bucket.Arn}}
  SnsFromTopic: {Type: AWS::Lambda::Permission, Properties: {Action: "lambda:InvokeFunction", FunctionName: f, Principal: sns.amazonaws.com, SourceArn: !Ref Topic}}
  SnsFromQueue: {Type: AWS::Lambda::Permission, Properties: {Action: "lambda:InvokeFunction", FunctionName: f, Principal: sns.amazonaws.com, SourceArn: !GetAtt Queue.Arn}}
  UpperPrincipal: {Type: AWS::Lambda::Permission, Properties: {Action: "lambda:InvokeFunction", FunctionName: f, Principal: S3.amazonaws.com, SourceArn: !GetAtt Queue.Arn}}
  SqsToFunction: {Type: AWS::SNS::Subscription, Properties: {Protocol: sqs, TopicArn: !Ref Topic, Endpoint: !GetAtt Fn.Arn}}
  SqsToQueue: {Type: AWS::SNS::Subscription, Properties: {Protocol: sqs, TopicArn: !Ref Topic, Endpoint: !GetAtt Queue.Arn}}
  LambdaToQueue: {Type: AWS::SNS::Subscription, Properties: {Protocol: lambda, TopicArn: !Ref Topic, Endpoint: !GetAtt Queue.Arn}}
  HttpsToQueue: {Type: AWS::SNS::Subscription, Properties: {Protocol: https, TopicArn: !Ref Topic, Endpoint: !GetAtt Queue.Arn}}
)";
  EXPECT_EQ(service_setting_lines(yaml, {"W3660", "W3664", "W3694"}),
            (Lines{
                "W3660 | Api.Properties.Body | Defining 'Body' with a relation to resource 'Get' of type "
                "'AWS::ApiGateway::Method' may result in drift and orphaned resources",
                "W3660 | Api.Properties.Body | Defining 'Body' with a relation to resource 'Validator' of type "
                "'AWS::ApiGateway::RequestValidator' may result in drift and orphaned resources",
                "W3660 | Api.Properties.BodyS3Location | Defining 'BodyS3Location' with a relation to resource 'Get' "
                "of type 'AWS::ApiGateway::Method' may result in drift and orphaned resources",
                "W3660 | Api.Properties.BodyS3Location | Defining 'BodyS3Location' with a relation to resource "
                "'Validator' of type 'AWS::ApiGateway::RequestValidator' may result in drift and orphaned resources",
                "W3664 | S3FromQueue.Properties.SourceArn | SourceArn references 'Queue' (type 'AWS::SQS::Queue') "
                "but Principal 's3.amazonaws.com' expects an S3 Bucket",
                "W3664 | SnsFromQueue.Properties.SourceArn | SourceArn references 'Queue' (type 'AWS::SQS::Queue') "
                "but Principal 'sns.amazonaws.com' expects an SNS Topic",
                "W3694 | SqsToFunction.Properties.Endpoint | Endpoint references 'Fn' (type 'AWS::Lambda::Function') "
                "but Protocol 'sqs' expects an SQS Queue",
                "W3694 | LambdaToQueue.Properties.Endpoint | Endpoint references 'Queue' (type 'AWS::SQS::Queue') but "
                "Protocol 'lambda' expects a Lambda Function",
            }));
}

}  // namespace
