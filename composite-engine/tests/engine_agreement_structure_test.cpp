// The engines agree on the structure rules: over the CEL engine's own structure fixtures and
// a table of further templates, each engine standalone reports the same findings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_agreement_fixtures.hpp"
#include "engine_agreement_support.hpp"

namespace {

using namespace formwork::engine_agreement;

const std::string kTopic = "Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n";

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// `n` entries of a section, each a small valid declaration.
std::string section_of(std::string_view section, std::size_t n) {
  std::string text = std::string(section) + ":\n";
  for (std::size_t i = 0; i < n; ++i) {
    if (section == "Parameters") text += fmt::format("  P{}:\n    Type: String\n", i);
    if (section == "Outputs") text += fmt::format("  O{}:\n    Value: x\n", i);
    if (section == "Mappings") text += fmt::format("  M{}:\n    k: {{v: 1}}\n", i);
    if (section == "Conditions") text += fmt::format("  C{}: !Equals [a, b]\n", i);
  }
  return text;
}

std::string padded_to(std::size_t size) {
  std::string text = kTopic + "#";
  text.append(size - text.size() - 1, 'x');
  return text + "\n";
}

std::vector<Fixture> structure_table() {
  std::vector<Fixture> cases = {
      {"no resources", "Description: d\n"},
      {"empty resources", "Resources: {}\n"},
      {"bad version and section", "AWSTemplateFormatVersion: '2010-9-9'\nExtra: 1\n" + kTopic},
      {"every section", "AWSTemplateFormatVersion: '2010-09-09'\nDescription: d\nMetadata: {}\nParameters: {}\n"
                        "Rules: {}\nMappings: {}\nConditions: {}\nTransform: []\nOutputs: {}\nGlobals: {}\n" + kTopic},
      {"description 921", "Description: " + repeat("a", 921) + "\n" + kTopic},
      {"description 922", "Description: " + repeat("a", 922) + "\n" + kTopic},
      {"description 1000 wide characters", "Description: " + repeat("\xE2\x82\xAC", 1000) + "\n" + kTopic},
      {"description 1025", "Description: " + repeat("a", 1025) + "\n" + kTopic},
      {"logical ids", "Resources:\n  my-topic: {Type: AWS::SNS::Topic}\n  " + repeat("T", 201) +
                          ": {Type: AWS::SNS::Topic}\n  Fn::Transform: {Type: AWS::SNS::Topic}\n"},
      {"loop without language extensions",
       "Resources:\n  Fn::ForEach::Topics:\n    - N\n    - [A, B]\n    - T${N}:\n        Type: AWS::SNS::Topic\n"},
      {"serverless without its transform", "Resources:\n  Fn:\n    Type: AWS::Serverless::Function\n"},
      {"body 51200", padded_to(51200)},
      {"body 51201", padded_to(51201)},
      {"body 460801", padded_to(460801)},
      {"body 1048576", padded_to(1048576)},
      {"body 1048577", padded_to(1048577)},
      {"mapping keys",
       "Mappings:\n  Regions:\n    us-east-1:\n      ami-id: x\n      Ami: y\n    bad_key:\n      A: z\n  bad-name:\n"
       "    a: {b: c}\n" + kTopic},
      {"names", "Parameters:\n  bad_name:\n    Type: String\n  " + repeat("p", 230) + ":\n    Type: String\n  " +
                    repeat("q", 256) + ":\n    Type: String\n  Topic:\n    Type: String\nOutputs:\n  Bad-Name:\n"
                    "    Value: x\n  " + repeat("o", 256) + ":\n    Value: x\n  NoValue:\n    Export: {Name: ''}\n" +
                    kTopic},
      {"output references",
       "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n  Queue:\n    Type: AWS::SQS::Queue\nOutputs:\n"
       "  A:\n    Value: !GetAtt Bucket.Nope\n  B:\n    Value: !GetAtt Ghost.Arn\n  C:\n    Value: !Sub '${Nowhere}'\n"
       "  D:\n    Value: !Join ['', [!GetAtt Queue.QueueName, x]]\n"},
      {"parameter types",
       "Parameters:\n  A:\n    Type: List<AWS::Foo::Bar>\n  B:\n    Type: AWS::SSM::Parameter::Value<List<AWS::Foo::Bar>>\n"
       "  C:\n    Type: AWS::Foo::Bar\n  D:\n    Type: List<AWS::Foo>\n  E:\n    Type: List<>\n  F:\n"
       "    Type: AWS::SSM::Parameter::Value<List<AWS::EC2::Image::Id>>\n  G:\n    Type: List<List<List<AWS::A::B>>>\n"
       + kTopic},
      {"numbers",
       "Parameters:\n  A:\n    Type: Number\n    Default: '1.50'\n  B:\n    Type: Number\n    Default: '1.'\n"
       "  C:\n    Type: Number\n    Default: '+1'\n    AllowedValues: ['+1', '2', x]\n  D:\n    Type: Number\n"
       "    Default: 5\n    MinValue: 6\n    MaxValue: 4\n" + kTopic},
      {"defaults",
       "Parameters:\n  Good:\n    Type: CommaDelimitedList\n    Default: 'a, b'\n    AllowedValues: [a, b]\n"
       "  Bad:\n    Type: CommaDelimitedList\n    Default: 'a, c'\n    AllowedValues: [a, b]\n  One:\n    Type: String\n"
       "    Default: z\n    AllowedValues: [x, y]\n  Short:\n    Type: String\n    Default: ab\n    MinLength: 3\n"
       "    MaxLength: 1\n  Pat:\n    Type: String\n    Default: abc\n    AllowedPattern: '[0-9]+'\n  ListPat:\n"
       "    Type: CommaDelimitedList\n    Default: 'a,1'\n    AllowedPattern: '[0-9]+'\n  Broken:\n    Type: String\n"
       "    AllowedPattern: '[a-'\n  DbPassword:\n    Type: String\n  MySecret:\n    Type: String\n    NoEcho: true\n"
       + kTopic},
      {"image id parameters",
       "Parameters:\n  Ami:\n    Type: String\n  Good:\n    Type: AWS::EC2::Image::Id\nResources:\n  A:\n"
       "    Type: AWS::EC2::Instance\n    Properties: {ImageId: !Ref Ami}\n  B:\n    Type: AWS::EC2::Instance\n"
       "    Properties: {ImageId: !Ref Good}\n"},
      {"lifecycle policies",
       "Parameters:\n  Env:\n    Type: String\nConditions:\n  Prod: !Equals [!Ref Env, prod]\nResources:\n  Db:\n"
       "    Type: AWS::RDS::DBInstance\n    DeletionPolicy: Snapshot\n    UpdateReplacePolicy: Snapshot\n"
       "    Properties: {DBInstanceClass: db.t3.micro, Engine: mysql, AllocatedStorage: '20'}\n  Queue:\n"
       "    Type: AWS::SQS::Queue\n    DeletionPolicy: Snapshot\n    UpdateReplacePolicy: RetainExceptOnCreate\n"
       "  Q2:\n    Type: AWS::SQS::Queue\n    DeletionPolicy: !If [Prod, Retain, Keep]\n  Q3:\n"
       "    Type: AWS::SQS::Queue\n    DeletionPolicy: [Retain]\n    UpdateReplacePolicy: 5\n  Q4:\n"
       "    Type: AWS::SQS::Queue\n    DeletionPolicy: !Ref Env\n"},
      {"unused declarations",
       "Parameters:\n  Used:\n    Type: String\n  Idle:\n    Type: String\nConditions:\n  Inner: !Equals [a, b]\n"
       "  Outer: !Condition Inner\nMappings:\n  M:\n    a: {b: c}\n" + kTopic +
       "Outputs:\n  O:\n    Value: !Sub '${Used}-x'\n"},
      {"unused with a transform", "Transform: AWS::Serverless-2016-10-31\nParameters:\n  Idle:\n    Type: String\n" +
                                      kTopic},
      {"parameter bounds and passwords", R"(Parameters:
  Dec:
    Type: Number
    Default: '1.5'
    MinValue: 2
    MaxValue: 1
  Wide:
    Type: String
    Default: "€€"
    MinLength: 3
    MaxLength: 1
  Neg:
    Type: Number
    Default: '-3'
    MinValue: -2
  Str:
    Type: String
    Default: 5
    AllowedValues: [5, 6]
  NumList:
    Type: List<Number>
    Default: "1,2"
    AllowedValues: ["1"]
  AdminPassPhrase:
    Type: String
    NoEcho: false
  SecretKey:
    Type: CommaDelimitedList
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Sub "${Dec}${Wide}${Neg}${Str}${NumList}${AdminPassPhrase}${SecretKey}"
)"},
      {"conditions, lifecycle values and output positions", R"(Parameters:
  Env:
    Type: String
Conditions:
  A: !Equals [!Ref Env, a]
  B: !Equals [!Ref Env, b]
  Self: !And [!Condition Self, !Equals [a, a]]
  C: !Or [!Condition A, !Equals [x, y]]
Mappings:
  M1:
    a: {b: c}
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Condition: B
    DeletionPolicy: !If [C, Delete, Bogus]
    UpdateReplacePolicy: !Ref Env
    Properties:
      TopicName: !FindInMap [M1, a, b]
  Db:
    Type: AWS::RDS::DBCluster
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: Snapshot
    Properties: {Engine: aurora-mysql}
  Q:
    Type: AWS::SQS::Queue
    DeletionPolicy: {Fn::Sub: x}
    UpdateReplacePolicy: true
Outputs:
  O1:
    Value: !GetAtt Topic.TopicName
  O2:
    Value: !If [C, !GetAtt Db.Endpoint.Port, x]
  O3:
    Value: !Join [",", [!GetAtt Db.Endpoint.Port]]
  O4:
    Value: !Select [0, [!GetAtt Db.Endpoint.Port]]
  O5:
    Value: !Sub "${Db.Endpoint.Port}"
  O6:
    Value: !GetAtt Db.Endpoint.Port
  O7:
    Value: !GetAtt Q.Nope.Deeper
)"},
      {"whole-number defaults", R"(Parameters:
  Plus:
    Type: Number
    Default: '+1'
    MinValue: 2
  Zeros:
    Type: Number
    Default: '007'
    MaxValue: 5
  Big:
    Type: Number
    Default: '99999999999999999999'
    MaxValue: 5
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !Sub "${Plus}${Zeros}${Big}"
)"},
      {"unused with empty conditions", "Parameters:\n  Idle:\n    Type: String\nConditions: {}\n" + kTopic},
  };
  for (const char* section : {"Parameters", "Outputs", "Mappings", "Conditions"}) {
    for (std::size_t n : {180, 181, 200, 201}) {
      cases.push_back({fmt::format("{} {}", section, n), section_of(section, n) + kTopic});
    }
  }
  std::string many = "Resources:\n";
  for (int i = 0; i < 501; ++i) many += fmt::format("  T{}: {{Type: AWS::SNS::Topic}}\n", i);
  cases.push_back({"501 resources", many});
  return cases;
}

TEST(EngineAgreementStructure, FixturesAgree) {
  const auto ids = package_rule_ids("structure");
  ASSERT_FALSE(ids.empty());
  auto fixtures = raw_string_templates({
      "cel-engine/tests/structure_frame_test.cpp",
      "cel-engine/tests/structure_input_shape_test.cpp",
      "cel-engine/tests/structure_mappings_test.cpp",
      "cel-engine/tests/structure_outputs_test.cpp",
      "cel-engine/tests/structure_parameters_test.cpp",
      "cel-engine/tests/structure_resources_test.cpp",
      "cel-engine/tests/structure_size_test.cpp",
      "cel-engine/tests/structure_unreferenced_test.cpp",
  });
  for (auto& f : structure_table()) fixtures.push_back(std::move(f));
  std::size_t reported = 0;
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.origin);
    const auto both = run_both(f.text, ids);
    EXPECT_EQ(both.cel, both.rego) << difference(both.cel, both.rego);
    reported += both.cel.size();
  }
  std::printf("compared %zu templates for %zu rules: %zu (template, rule) pairs, %zu findings by each engine\n",
              fixtures.size(), ids.size(), fixtures.size() * ids.size(), reported);
  // The fixtures exercise the rules, not only their silence.
  EXPECT_GT(reported, 50U);
}

}  // namespace
