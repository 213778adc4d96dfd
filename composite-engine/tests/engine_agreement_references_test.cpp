// References between conditional resources, DependsOn entries and unreachable Fn::If branches: the CEL engine and the Rego engine report the same findings on the fixtures
// of the native rules' own tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine_agreement_support.hpp"

namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

const std::set<std::string> kRules = {"W1001", "W2503", "W2502", "E3005", "W3005", "W1028"};

struct Fixture {
  const char* origin;
  std::string_view text;
  // Rules whose findings on this fixture differ between the engines as their rules state.
  std::set<std::string> differs = {};
};

const Fixture kFixtures[] = {
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
  Queue:
    Type: AWS::SQS::Queue
    DependsOn: [Bucket, Missing, "{{resolve:ssm:name}}"]
    Properties:
      QueueName: !Ref Bucket
      Tags:
        - Key: sub
          Value: !Sub "${Bucket}"
        - Key: branch
          Value: !If [IsProd, !GetAtt Bucket.Arn, none]
  Guarded:
    Type: AWS::SQS::Queue
    Condition: IsProd
    DependsOn: Bucket
    Properties:
      QueueName: !Ref Bucket
      RedrivePolicy:
        deadLetterTargetArn: !GetAtt Bucket.Arn
Outputs:
  BucketName:
    Value: !Ref Bucket
  GuardedName:
    Condition: IsProd
    Value: !Ref Bucket
)"},
    {"references_rules", R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties: {Runtime: python3.12, Handler: a.b, CodeUri: s3://b/k}
  Q:
    Type: AWS::SQS::Queue
    DependsOn: FnRole
)"},
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Logs: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsBigProd
    DependsOn: Logs
    Properties:
      QueueName: !Ref Bucket
Outputs:
  Name:
    Condition: IsBigProd
    Value: !GetAtt Bucket.Arn
)"},
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q: {Type: AWS::SQS::Queue}
)"},
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
Outputs:
  O:
)"},
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  AlsoProd: !Equals [prod, !Ref Env]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: AlsoProd
    Properties:
      QueueName: !Ref Bucket
)"},
    {"references_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  AlsoProd: !Equals [prod, !Ref Env]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: AlsoProd
    DependsOn: Bucket
    Properties:
      Tags:
)"},
    // The native check judges every reference edge, DependsOn included; the policy judges Ref and
    // Fn::GetAtt only.
    {"conditions_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  ProdBucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
  DevQueue:
    Type: AWS::SQS::Queue
    Condition: IsDev
    DependsOn: ProdBucket
    Properties:
      QueueName: !Ref ProdBucket
  Plain:
    Type: AWS::SQS::Queue
    DependsOn: ProdBucket
    Properties:
      QueueName: !If [IsProd, !If [IsProd, a, b], c]
  ProdQueue:
    Type: AWS::SQS::Queue
    Condition: IsProd
    DependsOn: ProdBucket
    Properties:
      QueueName: !If [IsProd, a, b]
      DelaySeconds: !If [IsDev, 1, 2]
Outputs:
  Out:
    Condition: IsDev
    Value: !If [IsProd, x, y]
)", {"W2503"}},
    {"conditions_rules", R"(
Parameters: {Env: {Type: String, AllowedValues: [prod, dev]}}
Conditions: {IsProd: !Equals [!Ref Env, prod]}
Resources:
  A: {Type: AWS::SQS::Queue}
  B: {Type: AWS::SQS::Queue, DependsOn: A, Properties: {QueueName: !GetAtt A.QueueName}}
Outputs:
  O: {Condition: IsProd, Value: !Ref A}
)"},
    {"conditions_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsBigProd
    DependsOn: Bucket
    Properties: {QueueName: !Ref Bucket}
  Free: {Type: AWS::SQS::Queue, DependsOn: Q2}
  Q2: {Type: AWS::SQS::Queue}
Outputs:
  O: {Condition: IsDev, Value: !Ref Bucket}
)"},
    {"conditions_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
  Never: !Equals [a, b]
Resources:
  Q:
    Type: AWS::SQS::Queue
)"},
    {"conditions_rules", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsDev
    Properties:
      Tags:
)"},
};

TEST(EngineAgreementReferences, NativeRuleFixtures) {
  for (const auto& f : kFixtures) {
    std::set<std::string> rules = kRules;
    for (const auto& id : f.differs) rules.erase(id);
    const auto both = run_both(f.text, rules);
    EXPECT_EQ(both.cel, both.rego) << f.origin << "\n" << difference(both.cel, both.rego) << f.text;
  }
}

// Outputs whose reference sits in a branch of an Fn::If, guarded or not by the branch's condition.
TEST(EngineAgreementReferences, OutputsInsideFnIf) {
  const std::string head = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
Outputs:
  O:
    Value: )";
  for (const char* value : {"!If [IsProd, !Ref Bucket, none]", "!If [IsDev, !Ref Bucket, none]",
                            "!If [NotProd, none, !Ref Bucket]", "!If [IsDev, none, !GetAtt Bucket.Arn]"}) {
    const auto both = run_both(fmt::format("{}{}\n", head, value), kRules);
    EXPECT_EQ(both.cel, both.rego) << value << "\n" << difference(both.cel, both.rego);
  }
}

}  // namespace
