// The policy-document checks of the resource-rule pass: identity-policy problems per
// document (in walk order), resource-based and repository policies without statements,
// trust-policy statements missing members, and the outdated policy language version.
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

// User stands before Role so that the expected order, roles first, cannot come from template
// order. In the trust policy, the text item is passed over, the empty statement lacks all three
// members, and the last statement passes because a null Principal still counts as present and
// NotAction serves in place of Action. BucketPolicy and Both have an empty Statement list, which
// is enough to satisfy the Statement check. TextPolicy holds its document as a string and must
// give nothing, although that text has no Statement.
constexpr std::string_view POLICIES_FIXTURE = R"(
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
  ConditionalKey:
    Type: AWS::KMS::Key
    Properties:
      KeyPolicy: {Version: "2012-10-17", Id: !If [IsProd, a, b]}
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
)";

TEST(ExtraPolicies, Fixture) {
  // Lines are grouped by check, not sorted by rule id: E3513 comes after E3530. Within W2511 the
  // order is not that of the template either, as Role comes last. One document can fail two
  // checks: Key has no Statement and an old Version, so it appears under E3512 and W2511.
  // BucketPolicy gives one W2511 line because just its IsProd branch holds "2008-10-17", while
  // Both has that version in both branches and gives two.
  const Lines expected = {
      // identity policies: roles before users, inline policies in index order
      "E3510 | Role.Properties.Policies.0.PolicyDocument.Statement.0.Effect | 'Allowed' is not one of ['Allow', "
      "'Deny']",
      "E3510 | Role.Properties.Policies.1.PolicyDocument | 'Statement' is a required property",
      "E3510 | User.Properties.Policies.0.PolicyDocument | 'Statement' is a required property",
      "E3512 | Key.Properties.KeyPolicy | Resource-based policy must have a Statement property",
      // A condition elsewhere in the policy does not hide the missing Statement.
      "E3512 | ConditionalKey.Properties.KeyPolicy | Resource-based policy must have a Statement property",
      "E3530 | Role.Properties.AssumeRolePolicyDocument.Statement.1 | 'Effect' is a required property in trust "
      "policy statement",
      "E3530 | Role.Properties.AssumeRolePolicyDocument.Statement.1 | 'Principal' is a required property in trust "
      "policy statement",
      "E3530 | Role.Properties.AssumeRolePolicyDocument.Statement.1 | 'Action' or 'NotAction' is a required "
      "property in trust policy statement",
      "E3530 | Role.Properties.AssumeRolePolicyDocument.Statement.2 | 'Principal' is a required property in trust "
      "policy statement",
      "E3530 | NoStatementRole.Properties.AssumeRolePolicyDocument | 'Statement' is a required property",
      "E3513 | Repo.Properties.RepositoryPolicyText | ECR repository policy must have a Statement property",
      "W2511 | BucketPolicy.Properties.PolicyDocument.Version | IAM Policy Version should be updated to "
      "'2012-10-17'",
      // One per branch, each under its own scenario (the pipeline joins them into one without).
      "W2511 | Both.Properties.PolicyDocument.Version | IAM Policy Version should be updated to '2012-10-17'",
      "W2511 | Both.Properties.PolicyDocument.Version | IAM Policy Version should be updated to '2012-10-17'",
      "W2511 | Key.Properties.KeyPolicy.Version | IAM Policy Version should be updated to '2012-10-17'",
      "W2511 | Role.Properties.AssumeRolePolicyDocument.Version | IAM Policy Version should be updated to "
      "'2012-10-17'",
  };
  Lines got;
  // No rule is passed to finding_lines, so findings of all rules come back and F3006 alone is
  // dropped. A finding from any other check of the pass therefore fails the test, which is how
  // Clean and TextPolicy are shown to be silent.
  for (const auto& line : finding_lines(run_native_rule(&rx::eval_extra_resources, POLICIES_FIXTURE)))
    if (!line.starts_with("F3006")) got.push_back(line);
  // Also fixes the order between checks, since the lines are taken as the pass returned them.
  EXPECT_EQ(got, expected);
}

}  // namespace
