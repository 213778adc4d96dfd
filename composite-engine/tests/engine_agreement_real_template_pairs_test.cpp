// More shapes taken from real, deployable templates: each valid shape gets no finding of the
// named rules in either engine, and its neighbour with the real fault still gets one, the same
// in both engines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::brief_lines;
using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

struct RealTemplatePair {
  const char* name;
  std::set<std::string> rules;
  const char* valid;
  const char* faulty;
};

const RealTemplatePair kRealTemplatePairs[] = {
    {"every property the serverless transform lets a template reference, by Ref, Fn::Sub and Fn::GetAtt",
     {"F6101", "E9004", "F1010", "F1018", "F1020"},
     R"(Transform: AWS::Serverless-2016-10-31
Resources:
  MyApi:
    Type: AWS::Serverless::Api
    Properties:
      StageName: Prod
      Domain: {DomainName: api.example.com, CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}
      Auth: {ApiKeyRequired: true, UsagePlan: {CreateUsagePlan: PER_API}}
  MyHttp:
    Type: AWS::Serverless::HttpApi
    Properties:
      StageName: v1
      Domain: {DomainName: h.example.com, CertificateArn: arn:aws:acm:us-east-1:123456789012:certificate/abc}
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Runtime: python3.12
      Handler: app.handler
      InlineCode: x
      AutoPublishAlias: live
      EventInvokeConfig:
        DestinationConfig: {OnFailure: {Type: SQS}, OnSuccess: {Type: SNS}}
  Param:
    Type: AWS::SSM::Parameter
    Properties:
      Type: String
      Value: !Sub "https://${MyApi}.execute-api.${AWS::Region}.amazonaws.com/${MyApi.Stage}/${MyHttp.Stage}/${Fn.Alias}"
  Rule:
    Type: AWS::Events::Rule
    Properties:
      ScheduleExpression: rate(5 minutes)
      Targets: [{Id: t, Arn: !Sub "${Fn.Alias}"}]
Outputs:
  A1: {Value: !Ref MyApi.Stage}
  A2: {Value: !Sub "${MyApi.Stage}"}
  A3: {Value: !Ref MyApi.Deployment}
  A4: {Value: !Sub "${MyApi.Deployment}"}
  A5: {Value: !Ref MyApi.DomainName}
  A6: {Value: !Sub "${MyApi.DomainName}"}
  A7: {Value: !Ref MyApi.UsagePlan}
  A8: {Value: !Sub "${MyApi.UsagePlan}"}
  A9: {Value: !Ref MyApi.UsagePlanKey}
  A10: {Value: !Sub "${MyApi.UsagePlanKey}"}
  A11: {Value: !Ref MyApi.ApiKey}
  A12: {Value: !Sub "${MyApi.ApiKey}"}
  H1: {Value: !Ref MyHttp.Stage}
  H2: {Value: !Sub "${MyHttp.Stage}"}
  H3: {Value: !Ref MyHttp.DomainName}
  H4: {Value: !Sub "${MyHttp.DomainName}"}
  F1: {Value: !Ref Fn.Alias}
  F2: {Value: !Sub "${Fn.Alias}"}
  F3: {Value: !Ref Fn.Version}
  F4: {Value: !Sub "${Fn.Version}"}
  F5: {Value: !Ref Fn.DestinationQueue}
  F6: {Value: !Sub "${Fn.DestinationQueue}"}
  F7: {Value: !GetAtt Fn.DestinationQueue.Arn}
  F8: {Value: !Ref Fn.DestinationTopic}
  F9: {Value: !Sub "${Fn.DestinationTopic}"}
)",
     // A misspelt property, in a resource and in an output, by Ref and by Fn::Sub.
     R"(Transform: AWS::Serverless-2016-10-31
Resources:
  MyApi:
    Type: AWS::Serverless::Api
    Properties: {StageName: Prod}
  Param:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: !Sub "${MyApi.Stag}"}
Outputs:
  A1: {Value: !Ref MyApi.Stag}
  A2: {Value: !Sub "${MyApi.Stag}"}
)"},
    {"a custom macro relaxes the checks of what it may rewrite",
     {"F3002", "E3002", "F3012", "E3012"},
     R"(Transform: MyCompanyMacro
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketNam: my-bucket
      LifecycleConfiguration: {Rules: [{Status: Enabled, ExpirationInDays: abc}]}
)",
     // A misspelt name in AWS's own namespace is no macro: every check holds.
     R"(Transform: AWS::Serverless-2016-10-30
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketNam: my-bucket
      LifecycleConfiguration: {Rules: [{Status: Enabled, ExpirationInDays: abc}]}
)"},
    {"the secret-rotation transform keeps every check (a well-formed bucket)",
     {"F3002", "E3002", "F3012", "E3012"},
     R"(Transform: AWS::SecretsManager-2020-07-23
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: my-bucket
      LifecycleConfiguration: {Rules: [{Status: Enabled, ExpirationInDays: 30}]}
)",
     R"(Transform: AWS::SecretsManager-2020-07-23
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      LifecycleConfiguration: {Rules: [{Status: Enabled, ExpirationInDays: abc}]}
)"},
    {"the include and blue/green transforms keep every check (a well-formed bucket)",
     {"F3002", "E3002", "F3012", "E3012"},
     R"(Transform: [AWS::Include, AWS::CodeDeployBlueGreen, AWS::LanguageExtensions]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties: {BucketName: my-bucket}
)",
     R"(Transform: [AWS::Include, AWS::CodeDeployBlueGreen, AWS::LanguageExtensions]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties: {BucketNam: my-bucket}
)"},
    {"identity policies written as JSON text where the schema allows a string",
     {"E3510"},
     R"(Resources:
  Role:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: |
        {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Principal": {"Service": "ec2.amazonaws.com"}, "Action": "sts:AssumeRole"}]}
      Policies:
        - PolicyName: p
          PolicyDocument: |
            {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "s3:GetObject", "Resource": "*"}]}
  Managed:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument: '{"Version": "2012-10-17", "Statement": {"Effect": "Allow", "Action": "sqs:*", "Resource": "*"}}'
)",
     // Text that holds no JSON object, and text whose document has a statement without an effect.
     R"(Resources:
  Role:
    Type: AWS::IAM::Role
    Properties:
      AssumeRolePolicyDocument: {Version: '2012-10-17', Statement: []}
      Policies:
        - PolicyName: p
          PolicyDocument: 'Allow s3:GetObject on everything'
  Managed:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument: '{"Version": "2012-10-17", "Statement": [{"Action": "s3:GetObject", "Resource": "*"}]}'
)"},
    {"a conditional value, or a parameter's allowed values, for public access",
     {"W9011"},
     R"(Parameters:
  PubliclyAccessible: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  OnlyPublic: {Type: String, AllowedValues: ['true'], Default: 'true'}
  Flag: {Type: String, Default: 'no'}
Conditions:
  IsPublic: !Equals [!Ref Flag, 'yes']
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: postgres, DBInstanceClass: db.t3.micro, PubliclyAccessible: !Ref PubliclyAccessible}
  Db2:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: postgres, DBInstanceClass: db.t3.micro, PubliclyAccessible: !If [IsPublic, true, false]}
  Db3:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: postgres, DBInstanceClass: db.t3.micro, PubliclyAccessible: !Ref OnlyPublic}
)",
     R"(Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: postgres, DBInstanceClass: db.t3.micro, PubliclyAccessible: true}
)"},
    {"parameters that hold a secret's ARN or name",
     {"W2509"},
     R"(Parameters:
  AdministratorSecret:
    Type: String
    AllowedPattern: '^arn:[^:]+:secretsmanager:[^:]+:\d{12}:secret:[\w\/+=.@-]{1,512}$'
  ServiceSecret:
    Type: String
    Default: arn:aws:secretsmanager:us-east-1:123456789012:secret:svc-AbCdEf
  DatabasePasswordArn: {Type: String}
  ClientSecretName: {Type: String}
  SecretId: {Type: String}
  PasswordStack: {Type: String}
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Join ['', [!Ref AdministratorSecret, !Ref ServiceSecret, !Ref DatabasePasswordArn,
                              !Ref ClientSecretName, !Ref SecretId, !Ref PasswordStack]]
)",
     // A plain-text password, whatever its pattern.
     R"(Parameters:
  AdministratorSecret: {Type: String, AllowedPattern: '^[A-Za-z0-9]{8,64}$'}
  DBPassword: {Type: String, Default: changeme}
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Join ['', [!Ref AdministratorSecret, !Ref DBPassword]]
)"},
    // A reference in one branch makes the entry redundant under that branch only (the
    // conditional reads' table shows it); here the resource's own Condition rules the branch out.
    {"a DependsOn that a reference in a branch its resource's Condition rules out never repeats",
     {"W3005"},
     R"(Parameters:
  UseQ: {Type: String, AllowedValues: ['yes', 'no'], Default: 'no'}
Conditions:
  Q: !Equals [!Ref UseQ, 'yes']
  NoQ: !Not [!Condition Q]
Resources:
  Topic:
    Type: AWS::SNS::Topic
  Queue:
    Type: AWS::SQS::Queue
    Condition: NoQ
    DependsOn: Topic
    Properties:
      QueueName: !If [Q, !GetAtt Topic.TopicName, !Ref AWS::NoValue]
)",
     // The same reference outside the branch makes the dependency every time.
     R"(Resources:
  Topic:
    Type: AWS::SNS::Topic
  Queue:
    Type: AWS::SQS::Queue
    DependsOn: Topic
    Properties:
      QueueName: !GetAtt Topic.TopicName
)"},
    {"AWS-owned ARNs that name no account",
     {"W9002"},
     R"(Resources:
  Cert:
    Type: AWS::ACMPCA::Certificate
    Properties:
      CertificateAuthorityArn: !Ref AWS::NoValue
      CertificateSigningRequest: csr
      SigningAlgorithm: SHA256WITHRSA
      TemplateArn: arn:aws:acm-pca:::template/EndEntityCertificate/V1
      Validity: {Type: DAYS, Value: 365}
)",
     R"(Resources:
  Cert:
    Type: AWS::ACMPCA::Certificate
    Properties:
      CertificateAuthorityArn: arn:aws:acm-pca:us-east-1:123456789012:certificate-authority/abc
      CertificateSigningRequest: csr
      SigningAlgorithm: SHA256WITHRSA
      TemplateArn: arn:aws:acm-pca:::template/EndEntityCertificate/V1
      Validity: {Type: DAYS, Value: 365}
)"},
};

TEST(EngineAgreementRealTemplatePairs, ValidShapesAreSilentAndFaultyNeighboursReported) {
  for (const RealTemplatePair& pair : kRealTemplatePairs) {
    SCOPED_TRACE(pair.name);
    const auto valid = run_both(pair.valid, pair.rules);
    EXPECT_TRUE(valid.cel.empty()) << ::testing::PrintToString(valid.cel);
    EXPECT_TRUE(valid.rego.empty()) << ::testing::PrintToString(valid.rego);
    const auto faulty = run_both(pair.faulty, pair.rules);
    EXPECT_FALSE(faulty.cel.empty());
    EXPECT_EQ(faulty.cel, faulty.rego) << difference(faulty.cel, faulty.rego);
  }
}

// The neighbours above are reported for the fault they carry, not for something else.
TEST(EngineAgreementRealTemplatePairs, FaultyNeighboursNameTheirFault) {
  const auto sam = run_both(kRealTemplatePairs[0].faulty, kRealTemplatePairs[0].rules);
  for (const std::string& line : brief_lines(sam.cel)) EXPECT_NE(line.find("Stag"), std::string::npos) << line;
  EXPECT_EQ(sam.cel.size(), 3u) << ::testing::PrintToString(sam.cel);

  const auto misspelt = run_both(kRealTemplatePairs[1].faulty, kRealTemplatePairs[1].rules);
  std::set<std::string> rules;
  for (const std::string& line : misspelt.cel) rules.insert(line.substr(0, 5));
  EXPECT_EQ(rules, (std::set<std::string>{"F3002", "F3012"})) << ::testing::PrintToString(misspelt.cel);

  const auto policies = run_both(kRealTemplatePairs[4].faulty, kRealTemplatePairs[4].rules);
  const std::vector<std::string> lines = brief_lines(policies.cel);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Managed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1], lines[0]);
  EXPECT_NE(lines[1].find("Role | Properties.Policies.0.PolicyDocument | policy document is not an object"),
            std::string::npos)
      << lines[1];

  const auto secrets = run_both(kRealTemplatePairs[6].faulty, kRealTemplatePairs[6].rules);
  EXPECT_EQ(secrets.cel.size(), 2u) << ::testing::PrintToString(secrets.cel);
}

// A policy document whose schema allows only an object is still "not an object" as text.
TEST(EngineAgreementRealTemplatePairs, TextIsNoDocumentWhereTheSchemaWantsAnObject) {
  const auto both = run_both(R"(Resources:
  RolePolicy:
    Type: AWS::IAM::RolePolicy
    Properties:
      RoleName: r
      PolicyName: p
      PolicyDocument: '{"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "s3:*", "Resource": "*"}]}'
)",
                             {"E3510"});
  EXPECT_EQ(brief_lines(both.cel),
            (std::vector<std::string>{
                "E3510 | error | RolePolicy | Properties.PolicyDocument | policy document is not an object"}));
  EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
}

// The context of an invalid Fargate size shows the pair its message names, whether the
// template fixes the sizes or parameters choose them.
TEST(EngineAgreementRealTemplatePairs, FargateSizeContextShowsThePairOfTheMessage) {
  constexpr const char* kFargateByParameters = R"(Parameters:
  Cpu: {Type: String, Default: '0.25', AllowedValues: ['0.25', '1']}
  Memory: {Type: String, Default: '0.5', AllowedValues: ['0.5', '4']}
Mappings:
  CpuMap:
    '0.25': {Cpu: 256}
    '1': {Cpu: 1024}
  MemoryMap:
    '0.5': {Memory: 512}
    '4': {Memory: 4096}
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: [{Name: app, Image: nginx}]
      Cpu: !FindInMap [CpuMap, !Ref Cpu, Cpu]
      Memory: !FindInMap [MemoryMap, !Ref Memory, Memory]
      NetworkMode: awsvpc
      RequiresCompatibilities: [FARGATE]
)";
  constexpr const char* kFargateFixed = R"(Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: [{Name: app, Image: nginx}]
      Cpu: '1024'
      Memory: '512'
      NetworkMode: awsvpc
      RequiresCompatibilities: [FARGATE]
)";
  struct FargateContextCase {
    const char* name;
    const char* text;
    const char* context;
    const char* message;
  };
  const FargateContextCase cases[] = {
      {"sizes parameters choose", kFargateByParameters, "|cpu=1024|invalidCombinations=2|memory=512 |",
       "message=Cpu 1024 is not compatible with Memory 512 for Fargate"},
      {"sizes the template fixes", kFargateFixed, "|cpu=\"1024\"|memory=\"512\" |",
       "message=Cpu '1024' is not compatible with Memory '512' for Fargate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto both = run_both(c.text, {"E3047"});
    ASSERT_EQ(both.cel.size(), 1u) << ::testing::PrintToString(both.cel);
    EXPECT_NE(both.cel[0].find(c.message), std::string::npos) << both.cel[0];
    EXPECT_NE(both.cel[0].find(c.context), std::string::npos) << both.cel[0];
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
  }
}

}  // namespace
