// The structure checks on resources: logical IDs (format, length, a name shared with a
// parameter), serverless types without their transform, and lifecycle policy values judged
// per condition scenario with the accepted values of the resource's type.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/structure.hpp"
#include "native_rule_support.hpp"

namespace {

using native_rule_test::run_native_rule;
namespace structure = formwork::cel_engine::rules::structure;

// Runs the complete structure rule on a template and keeps the findings that concern resources, in
// the order they were reported. Other findings the rule may raise for the same text are dropped,
// so the templates below can stay minimal, but a rule id that is not in the set can never show up
// in a test result. One large template covers the lifecycle policies, and a parameterized table
// covers logical IDs and serverless types with one short template per case.
std::vector<std::string> resource_lines(std::string_view text) {
  // Built once and shared by later calls. std::less<> lets count accept whatever string-like type
  // rule_id has without converting it to std::string first.
  static const std::set<std::string, std::less<>> rules{"F3007", "F0006", "F3016", "F0018", "E3038", "I3012"};
  std::vector<std::string> out;
  for (const auto& d : run_native_rule(&structure::eval_structure, text)) {
    if (rules.count(d.rule_id) != 0) out.push_back(native_rule_test::finding_line(d));
  }
  return out;
}

TEST(StructureResources, LifecyclePoliciesFixture) {
  // The resources differ in type because the accepted values depend on it: Snapshot is fine for
  // the DocDB cluster but not for the Lambda function. RetainExceptOnCreate is fine as a
  // DeletionPolicy, as in Kept, but not as an UpdateReplacePolicy, as in Function.
  const std::string text = R"(
Parameters:
  Env: {Type: String}
  Policy: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Cluster:
    Type: AWS::DocDB::DBCluster
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: Snapshot
  Function:
    Type: AWS::Lambda::Function
    DeletionPolicy: Snapshot
    UpdateReplacePolicy: RetainExceptOnCreate
  Kept:
    Type: AWS::SNS::Topic
    DeletionPolicy: RetainExceptOnCreate
    UpdateReplacePolicy: Retain
  Flag:
    Type: AWS::SNS::Topic
    DeletionPolicy: true
  Listed:
    Type: AWS::RDS::DBInstance
    UpdateReplacePolicy: [Retain]
  Shaped:
    Type: AWS::SNS::Topic
    DeletionPolicy: {Keep: true}
  ByRef:
    Type: AWS::SNS::Topic
    DeletionPolicy: !Ref Policy
  Lower:
    Type: AWS::SNS::Topic
    DeletionPolicy: delete
  Either:
    Type: AWS::SNS::Topic
    DeletionPolicy: !If [IsProd, Keep, Drop]
)";
  // A text value is quoted in the message, while a boolean, list or object is named by its kind.
  // The comparison respects case, so 'delete' fails. Either gives two findings, one for each
  // branch of its Fn::If. ByRef gives none, since the value behind a parameter without a default
  // is not known from the template.
  const std::vector<std::string> expected{
      "F3016 | Function.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got "
      "'Snapshot'",
      "F0018 | Function.UpdateReplacePolicy | UpdateReplacePolicy must be one of Delete, Retain, got "
      "'RetainExceptOnCreate'",
      "F3016 | Flag.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got a "
      "boolean",
      "F0018 | Listed.UpdateReplacePolicy | UpdateReplacePolicy must be one of Delete, Retain, Snapshot, got a list",
      "F3016 | Shaped.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got an "
      "object",
      "F3016 | Lower.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'delete'",
      "F3016 | Either.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'Keep'",
      "F3016 | Either.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'Drop'",
  };
  EXPECT_EQ(resource_lines(text), expected);
}

// The name becomes part of the generated test name, so it must be unique in the table and consist
// of letters, digits and underscores, as GoogleTest requires.
struct ResourceCase {
  std::string name;
  std::string text;
  std::vector<std::string> expected;
};

class StructureResourceTable : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(StructureResourceTable, Findings) { EXPECT_EQ(resource_lines(GetParam().text), GetParam().expected); }

// Returns one complete line with its indent and line feed, so it can be appended directly after
// "Resources:\n". The id is written unquoted; cases whose key needs quotes spell out the YAML
// themselves.
std::string topic(std::string_view id) { return "  " + std::string(id) + ": {Type: AWS::SNS::Topic}\n"; }

// The two lengths enclose the point where the notice begins: 200 bytes gives no finding and 201
// gives I3012.
const std::string ID_200(200, 'A');
const std::string ID_201(201, 'A');

// Escapes are resolved at two levels. In TrailingLineFeed the C++ text holds a backslash and an n,
// which the YAML parser turns into a real line feed inside the quoted key, and the expected line
// contains that line feed. In NonAsciiLetter the bytes C3 A9 are the UTF-8 form of one letter. The
// transform decides two of the pairs: the same loop key or serverless type is reported without it
// and accepted with it.
INSTANTIATE_TEST_SUITE_P(
    Table, StructureResourceTable,
    ::testing::Values(
        ResourceCase{"ParameterAndResourceShareAName",
                     "Parameters:\n  Bucket: {Type: String}\nResources:\n" + topic("Bucket"),
                     {"F3007 | Bucket | 'Bucket' is used as both a parameter and resource logical ID"}},
        ResourceCase{"Hyphen",
                     "Resources:\n" + topic("My-Topic"),
                     {"F0006 | My-Topic | Logical ID 'My-Topic' must be alphanumeric (A-Za-z0-9)"}},
        ResourceCase{"TrailingLineFeed",
                     "Resources:\n  \"Topic\\n\": {Type: AWS::SNS::Topic}\n",
                     {"F0006 | Topic\n | Logical ID 'Topic\n' must be alphanumeric (A-Za-z0-9)"}},
        ResourceCase{"NonAsciiLetter",
                     "Resources:\n" + topic("T\xC3\xA9"),
                     {"F0006 | T\xC3\xA9 | Logical ID 'T\xC3\xA9' must be alphanumeric (A-Za-z0-9)"}},
        ResourceCase{"ForEachKeyWithoutLanguageExtensions",
                     "Resources:\n  \"Fn::ForEach::Topics\": {Type: AWS::SNS::Topic}\n",
                     {"F0006 | Fn::ForEach::Topics | Logical ID 'Fn::ForEach::Topics' must be alphanumeric "
                      "(A-Za-z0-9)"}},
        // Under the transform a loop key is expanded (or rejected by the model), never a logical ID.
        ResourceCase{"ForEachKeyUnderLanguageExtensions",
                     "Transform: AWS::LanguageExtensions\nResources:\n"
                     "  \"Fn::ForEach::Topics\": {Type: AWS::SNS::Topic}\n",
                     {}},
        ResourceCase{"TransformKeyIsNeverReported", "Resources:\n  \"Fn::Transform\": {Type: AWS::SNS::Topic}\n", {}},
        ResourceCase{"ServerlessWithoutTransform",
                     "Resources:\n  Fn: {Type: AWS::Serverless::Function}\n",
                     {"E3038 | Fn | Resource type 'AWS::Serverless::Function' requires the "
                      "AWS::Serverless-2016-10-31 transform"}},
        ResourceCase{"ServerlessWithTransform",
                     "Transform: AWS::Serverless-2016-10-31\nResources:\n  Fn: {Type: AWS::Serverless::Function}\n",
                     {}},
        ResourceCase{"LogicalIdOf200Bytes", "Resources:\n" + topic(ID_200), {}},
        ResourceCase{"LogicalIdOf201Bytes",
                     "Resources:\n" + topic(ID_201),
                     {"I3012 | " + ID_201 + " | Logical ID '" + ID_201 +
                      "' is 201 characters - approaching the 256 character limit"}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
