// Branches read as the template writes them: an Fn::If is judged once at its own place whatever
// function holds it (Fn::Join, Fn::Sub, Fn::Select), a branch no deployment takes is reported
// once and nothing inside it is, findings in the branches of outputs and metadata carry the
// scenario of their branch, and Fn::Select counts the items a branch removes. Each row names
// every finding of its rules, scenario included, and both engines must report exactly that.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine_agreement_support.hpp"

namespace written_branches_test {
namespace {

using formwork::engine_agreement::difference;
using formwork::engine_agreement::run_both;

// "rule | entity | path | scenario | message" of the lines finding_line makes.
std::vector<std::string> scenario_lines(const std::vector<std::string>& lines) {
  const auto field = [](std::string_view line, std::string_view key) {
    const auto at = line.find(" | " + std::string(key) + "=");
    if (at == std::string_view::npos) return std::string_view();
    const auto start = at + key.size() + 4;
    const auto end = line.find(" | ", start);
    return line.substr(start, end == std::string_view::npos ? end : end - start);
  };
  std::vector<std::string> out;
  for (const auto& line : lines) {
    const std::string_view text = line;
    const std::string_view entity = field(text, "entity");
    const auto message = text.find(" | message=");
    out.push_back(fmt::format("{} | {} | {} | {} | {}", text.substr(0, text.find(" | ")),
                              entity.substr(0, entity.find(':')), field(text, "path"), field(text, "scenario"),
                              message == std::string_view::npos ? std::string_view() : text.substr(message + 11)));
  }
  return out;
}

struct Row {
  std::string_view name;
  std::set<std::string> rules;
  std::string_view text;
  std::vector<std::string> expected;  // scenario_lines, in report order
};

constexpr std::string_view kEnvHeader = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test], Default: dev}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
)";

const std::vector<Row> kRows = {
    // Two Fn::If side by side in one text, on conditions that exclude each other: each branch of
    // each is taken in some deployment, whatever the resolved text's nesting looks like.
    {"sibling Fn::If in a joined list and in a substitution map", {"W1028"}, R"(
  Joined:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Join ['-', [!If [IsProd, large, small], !If [IsDev, dev, other]]]
  Substituted:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Sub
        - '${Size}-${Tier}'
        - Size: !If [IsProd, large, small]
          Tier: !If [IsDev, dev, other]
  Nested:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Join ['-', [!If [IsProd, !If [IsDev, both, prod-only], other]]]
)",
     // The neighbour that is truly unreachable: IsDev inside the IsProd branch.
     {"W1028 | Nested | Properties.DisplayName.Fn::Join.1.0.Fn::If.1.Fn::If.1 | - | ['Fn::If', 1] is not "
      "reachable. When setting condition 'IsDev' to True"}},
    {"the resource's own Condition rules a branch out", {"W1028"}, R"(
  Role:
    Type: AWS::IAM::Role
    Condition: IsProd
    Properties:
      AssumeRolePolicyDocument: {Version: '2012-10-17', Statement: [{Effect: Allow, Principal: {Service: ec2.amazonaws.com}, Action: 'sts:AssumeRole'}]}
      RoleName: !If [IsProd, prod-role, !Ref Env]
      Path: !If [IsDev, /dev/, /]
)",
     {"W1028 | Role | Properties.Path.Fn::If.1 | IsProd=true; | ['Fn::If', 1] is not reachable. When setting "
      "condition 'IsDev' to True",
      "W1028 | Role | Properties.RoleName.Fn::If.2 | IsProd=true; | ['Fn::If', 2] is not reachable. When setting "
      "condition 'IsProd' to False from current status True"}},
};

constexpr std::string_view kConstantHeader = R"(
Parameters:
  BucketName: {Type: String}
Conditions:
  Never: !Equals ['script', '']
  DefaultBucket: !Equals [!Ref BucketName, 'aws-quickstart']
Resources:
)";

const std::vector<Row> kConstantRows = {
    // The branch of a condition that never holds is reported at its own Fn::If, naming that
    // condition; the Fn::If inside it is never judged, and nothing read inside it is reported.
    {"a constant-false condition around another Fn::If", {"W1028", "W3045", "W8003"}, R"(
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !If [Never, !If [DefaultBucket, default-a, default-b], custom-queue]
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: !If [Never, LogDeliveryWrite, !Ref AWS::NoValue]
  Deprecated:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: !If [DefaultBucket, LogDeliveryWrite, !Ref AWS::NoValue]
)",
     {"W1028 | Bucket | Properties.AccessControl.Fn::If.1 | - | ['Fn::If', 1] is not reachable. When setting "
      "condition 'Never' to True",
      "W1028 | Queue | Properties.QueueName.Fn::If.1 | - | ['Fn::If', 1] is not reachable. When setting condition "
      "'Never' to True",
      "W3045 | Deprecated | Properties.AccessControl | DefaultBucket=true; | AccessControl property is deprecated. "
      "Use bucket policies instead",
      "W8003 | Never | Conditions/Never | - | Fn::Equals in condition 'Never' will always return False"}},
};

constexpr std::string_view kHasPHeader = R"(
Parameters:
  P: {Type: String, Default: ''}
Conditions:
  HasP: !Not [!Equals [!Ref P, '']]
Resources:
)";

const std::vector<Row> kHasPRows = {
    {"outputs and metadata hold their branch's scenario", {"F0040", "F6101", "I1022"}, R"(
  Topic:
    Type: AWS::SNS::Topic
    Metadata:
      Note: !If [HasP, !Join ['', ['a', !Ref P]], 'b']
    Properties:
      TopicName: !If [HasP, !Join ['', ['a', !Ref P]], 'b']
Outputs:
  ListOut:
    Value: !If [HasP, [a, b], 'x']
  JoinOut:
    Value: !If [HasP, !Join ['', ['a', !Ref P]], 'b']
  MaybeOut:
    Value: !If [HasP, !Ref Topic, !Ref AWS::NoValue]
  AlwaysOut:
    Value: !Ref Topic
)",
     {"F0040 | MaybeOut | Outputs/MaybeOut | HasP=false; | Output 'MaybeOut' is missing required 'Value' property",
      "F6101 | ListOut | Outputs/ListOut/Value/Fn::If/1 | HasP=true; | Output 'ListOut' value must be a string, not a "
      "list",
      "I1022 | JoinOut | Outputs/JoinOut/Value.Fn::If.1.Fn::Join | HasP=true; | Prefer using Fn::Sub over Fn::Join "
      "with an empty delimiter",
      "I1022 | Topic | Metadata.Note.Fn::If.1.Fn::Join | HasP=true; | Prefer using Fn::Sub over Fn::Join with an "
      "empty delimiter",
      "I1022 | Topic | Properties.TopicName.Fn::If.1.Fn::Join | HasP=true; | Prefer using Fn::Sub over Fn::Join "
      "with an empty delimiter"}},
    {"paths through substitution maps and selected lists", {"F1020", "I1022"}, R"(
  SubVar:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Sub
        - 'x-${Block}'
        - Block: !If [HasP, !Join ['', ['a', !Ref P]], '']
  SubVarRef:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Sub
        - 'x-${V}'
        - V: !If [HasP, !Ref Missing, 'a']
  SelectItem:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: !Select [0, [!If [HasP, !Join ['', ['a', !Ref P]], 'b']]]
)",
     {"F1020 | SubVarRef | Properties.DisplayName.Fn::Sub.1.V.Fn::If.1 | HasP=true; | *",
      "I1022 | SelectItem | Properties.DisplayName.Fn::Select.1.0.Fn::If.1.Fn::Join | HasP=true; | Prefer using "
      "Fn::Sub over Fn::Join with an empty delimiter",
      "I1022 | SubVar | Properties.DisplayName.Fn::Sub.1.Block.Fn::If.1.Fn::Join | HasP=true; | Prefer using "
      "Fn::Sub over Fn::Join with an empty delimiter"}},
};

constexpr std::string_view kFlagHeader = R"(
Parameters:
  Flag: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  Names: {Type: CommaDelimitedList}
Conditions:
  C: !Equals [!Ref Flag, 'true']
Resources:
)";

const std::vector<Row> kFlagRows = {
    // Where C is false the first item is removed and BadType is selected.
    {"a selected item after an item a branch removes", {"F3003", "W3030"}, R"(
  R:
    Type: AWS::SSM::Parameter
    Properties:
      Value: v
      Type: !Select [0, [!If [C, String, !Ref AWS::NoValue], BadType]]
  Fixed:
    Type: AWS::SSM::Parameter
    Properties:
      Value: v
      Type: !Select [1, [!If [C, String, StringList], Wrong]]
)",
     {"W3030 | Fixed | Properties.Type | - | *", "W3030 | R | Properties.Type | C=false; | *"}},
    {"an empty-delimiter join simple in one branch only", {"I1022"}, R"(
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Join ['', ['topic-', !If [C, !Join [',', !Ref Names], !Ref Flag]]]
  Plain:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Join ['', ['topic-', !If [C, a, !Ref Flag]]]
)",
     {"I1022 | Plain | Properties.TopicName.Fn::Join | - | Prefer using Fn::Sub over Fn::Join with an empty delimiter",
      "I1022 | Topic | Properties.TopicName.Fn::Join | C=false; | Prefer using Fn::Sub over Fn::Join with an empty "
      "delimiter"}},
    // StorageEncrypted is 'true' wherever C holds; only where it does not is it left out.
    {"encryption left out in one branch", {"W9008"}, R"(
  Db:
    Type: AWS::RDS::DBInstance
    Properties:
      DBInstanceClass: db.t3.micro
      Engine: postgres
      AllocatedStorage: '20'
      MasterUsername: admin1
      ManageMasterUserPassword: true
      StorageEncrypted: !If [C, !Ref Flag, !Ref AWS::NoValue]
  Always:
    Type: AWS::RDS::DBInstance
    Properties:
      DBInstanceClass: db.t3.micro
      Engine: postgres
      AllocatedStorage: '20'
      MasterUsername: admin1
      ManageMasterUserPassword: true
)",
     {"W9008 | Always | Properties.StorageEncrypted | - | RDS instance should have StorageEncrypted set to true",
      "W9008 | Db | Properties.StorageEncrypted | C=false; | RDS instance should have StorageEncrypted set to true"}},
};

// Messages that list every valid name are not compared ("*" in a row).
std::vector<std::string> masked(std::vector<std::string> lines, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i) {
    if (!expected[i].ends_with(" | *")) continue;
    lines[i] = lines[i].substr(0, lines[i].rfind(" | ")) + " | *";
  }
  return lines;
}

void expect_rows(std::string_view header, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const auto both = run_both(std::string(header) + std::string(row.text), row.rules);
    EXPECT_TRUE(both.cel == both.rego) << difference(both.cel, both.rego);
    EXPECT_EQ(masked(scenario_lines(both.cel), row.expected), row.expected);
  }
}

TEST(EngineAgreementWrittenBranches, FnIfJudgedWhereTheTemplateWritesIt) { expect_rows(kEnvHeader, kRows); }

TEST(EngineAgreementWrittenBranches, BranchesNoDeploymentTakes) { expect_rows(kConstantHeader, kConstantRows); }

TEST(EngineAgreementWrittenBranches, OutputsMetadataAndPathsCarryTheirBranch) { expect_rows(kHasPHeader, kHasPRows); }

TEST(EngineAgreementWrittenBranches, ItemsAndValuesChosenPerBranch) { expect_rows(kFlagHeader, kFlagRows); }

}  // namespace
}  // namespace written_branches_test
