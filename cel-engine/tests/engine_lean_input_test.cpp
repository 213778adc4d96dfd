// The built-in rules read no member that the lean rule-input document leaves out: over every
// sample template, and over fixtures where the left-out members are not empty (properties,
// incoming references, DependsOn, deletion policies, ForEach expansions, cycles, template
// rules), the whole registry finds the same with the lean document as with the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "native_rule_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ve = formwork::validation_engine::engine;

// The registry's finding lines over one template with the full and with the lean document.
struct LeanInputRuns {
  std::vector<std::string> full;
  std::vector<std::string> lean;
  bool built = false;
};

LeanInputRuns lean_input_runs(std::string_view text) {
  LeanInputRuns runs;
  auto model = tmm::SemanticModel::parse(text, tmm::ParseOptions{});
  if (!model) return runs;
  runs.built = true;
  const auto registry = ce::NativeRuleRegistry::create();
  for (bool lean : {false, true}) {
    auto input = ve::semantic_model_to_input_json(**model, lean);
    if (!input) {
      ADD_FAILURE() << "rule-input document failed: " << input.error().text();
      return runs;
    }
    const ce::EvalContext context{*model, *input, std::nullopt, native_rule_test::real_cached_data()};
    (lean ? runs.lean : runs.full) = native_rule_test::finding_lines(registry.run(context));
  }
  return runs;
}

struct LeanInputCase {
  const char* name;
  const char* text;
  std::vector<std::string> rule_ids;  // rules the fixture must set off
};

const LeanInputCase kLeanInputCases[] = {
    {"references both ways, DependsOn and policies", R"(
Parameters:
  Env: {Type: String}
  Unused: {Type: String}
  Shown: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    DeletionPolicy: Retain
    UpdateReplacePolicy: Retain
    Properties:
      BucketName: !Sub "${Env}-bucket"
  Topic:
    Type: AWS::SNS::Topic
    Condition: IsProd
    DependsOn: Bucket
    Properties:
      TopicName: !GetAtt Bucket.Arn
Outputs:
  Arn:
    Value: !GetAtt Bucket.Arn
  Missing:
    Value: !GetAtt Nowhere.Arn
  Name:
    Value: !Sub "${Bucket.NoSuchAttribute}"
  Echo:
    Value: !Ref Shown
)"},
    {"a reference cycle", R"(
Resources:
  A:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !GetAtt B.TopicName
  B:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !GetAtt A.TopicName
)"},
    {"ForEach expansion and template rules", R"(
Transform: AWS::LanguageExtensions
Parameters:
  Names: {Type: CommaDelimitedList}
Rules:
  NamesGiven:
    Assertions:
      - Assert: !Not [!Equals [!Join ["", !Ref Names], ""]]
Resources:
  Fn::ForEach::Topics:
    - Name
    - !Ref Names
    - Topic${Name}:
        Type: AWS::SNS::Topic
        Properties:
          TopicName: !Ref Name
)"},
    {"rules that read property values", R"(
Conditions:
  IsProd: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    Properties:
      Engine: mysql
      DBInstanceClass: db.t3.micro
      AllocatedStorage: "20"
      MasterUsername: admin
      MasterUserPassword: hardcoded-secret
      Tags:
        - Value: no-key
  Group:
    Type: AWS::EC2::SecurityGroup
    Properties:
      GroupDescription: inverted ports
      SecurityGroupIngress:
        - {IpProtocol: tcp, FromPort: 90, ToPort: 80, CidrIp: 10.0.0.0/8}
  Stack:
    Type: AWS::CloudFormation::Stack
    Properties:
      TemplateURL: https://example.com/t.yaml
      Parameters:
        Zones: {"Fn::GetAZs": "mars-north-1", "Other": 1}
        Branch: !If [IsProd, {Nested: {"Fn::GetAZs": "venus-east-2", "X": 2}}, !Ref "AWS::NoValue"]
)", {"W2501", "E1015", "E3003", "E3024", "I3013", "E9002"}},
};

TEST(EngineLeanInput, FixturesFindTheSame) {
  for (const auto& c : kLeanInputCases) {
    SCOPED_TRACE(c.name);
    const auto runs = lean_input_runs(c.text);
    ASSERT_TRUE(runs.built);
    EXPECT_EQ(runs.lean, runs.full);
    for (const auto& id : c.rule_ids) {
      EXPECT_TRUE(std::any_of(runs.lean.begin(), runs.lean.end(), [&](const std::string& line) {
        return line.starts_with(id + " ");
      })) << id;
    }
  }
}

TEST(EngineLeanInput, SampleTemplatesFindTheSame) {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() != ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::size_t compared = 0;
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SCOPED_TRACE(path.string());
    const auto runs = lean_input_runs(ss.str());
    if (!runs.built) continue;
    ++compared;
    EXPECT_EQ(runs.lean, runs.full);
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
