// The builtins that read references and list items inside Fn::If branches: the branch of a
// reference, whether a branch rules out a parameter's default, the item count of a list that
// conditions choose, the branches of a resource's uses of a mapping, the scenarios of a member
// written as null, and the scenarios of each resource of a primary-identifier conflict.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "builtins_support.hpp"
#include "formwork/rego_engine/evaluation_context.hpp"

namespace rego_builtins_test {
namespace {

constexpr const char* kBranchBuiltinsTemplate = R"(Parameters:
  Name: {Type: String, Default: ''}
Conditions:
  HasName: !Not [!Equals [!Ref Name, '']]
Resources:
  G1:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: !If [HasName, !Ref Name, one]
      Tags: [{Key: k, Value: v}, !If [HasName, {Value: w}, !Ref AWS::NoValue]]
  G2:
    Type: AWS::Logs::LogGroup
    Condition: HasName
    Properties:
      LogGroupName: !Ref Name
  G3:
    Type: AWS::SNS::Topic
    Condition: HasName
    Properties:
      TopicName: !If [HasName, !Ref AWS::NoValue, !Sub plain]
  G4:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !If [HasName, !FindInMap [Missing, a, b], !FindInMap [Missing, c, d]]
      DisplayName: !If [HasName, !FindInMap [Other, a, b], x]
      DeliveryPolicy: !If [HasName, {http: null}, {http: {}}]
  G5:
    Type: AWS::SNS::Topic
    Condition: HasName
    Properties:
      TopicName: !If [HasName, x, !FindInMap [Missing, a, b]]
      DisplayName: !FindInMap [Other, a, b]
)";

struct BranchBuiltinCase {
  const char* expr;
  const char* want;
};

TEST(BranchBuiltins, Table) {
  const auto model = build_model(kBranchBuiltinsTemplate);
  ASSERT_NE(model, nullptr);
  auto in = interpreter_with_builtins();
  re::EvaluationScope scope({std::nullopt, model, std::make_shared<const re::SuppressedSet>()});
  const BranchBuiltinCase cases[] = {
      {R"(reference_branch("G1", "Properties.LogGroupName.Fn::If.1", "HasName"))",
       R"({"conditions":{"HasName":true},"path":"Properties.LogGroupName"})"},
      {R"(reference_branch("G1", "Properties.LogGroupName", ""))", R"({"conditions":{},"path":"Properties.LogGroupName"})"},
      // Both branches of one condition, or a branch the resource's Condition rules out.
      {R"(reference_branch("G1", "Properties.X.Fn::If.1.Fn::If.2", "HasName,!HasName"))", "undefined"},
      {R"(reference_branch("G2", "Properties.X.Fn::If.2", "!HasName"))", "undefined"},
      {R"(reference_branch("G1", 1, ""))", "error: 1:6: reference_branch: not a string"},
      // The conditions of a path's branch steps, read from the Fn::If values on the way.
      {R"(source_path_branch("G1", "Properties.Tags.1.Fn::If.1.Value"))",
       R"({"conditions":{"HasName":true},"path":"Properties.Tags.1.Value"})"},
      {R"(source_path_branch("G1", "Properties.LogGroupName.Fn::If.2"))",
       R"({"conditions":{"HasName":false},"path":"Properties.LogGroupName"})"},
      {R"(source_path_branch("G1", "Properties.LogGroupName"))", R"({"conditions":{},"path":"Properties.LogGroupName"})"},
      {R"(source_path_branch("G2", "Properties.LogGroupName.Fn::If.2"))", R"({"conditions":{},"path":"Properties.LogGroupName"})"},
      // A branch the resource's Condition rules out.
      {R"(source_path_branch("G3", "Properties.TopicName.Fn::If.2.Fn::Sub"))", "undefined"},
      {R"(source_path_branch("G3", "Properties.TopicName.Fn::If.1"))",
       R"({"conditions":{"HasName":true},"path":"Properties.TopicName"})"},
      // HasName compares Name with its default: where it holds, the default is never the value.
      {R"(parameter_default_ruled_out("G1", "Name", {"HasName": true}))", "true"},
      {R"(parameter_default_ruled_out("G1", "Name", {"HasName": false}))", "false"},
      {R"(parameter_default_ruled_out("G2", "Name", {}))", "true"},
      {R"(parameter_default_ruled_out("G1", "Name", {}))", "false"},
      {R"(parameter_default_ruled_out("G1", "Nobody", {"HasName": true}))", "false"},
      {R"(most_list_items("G1", "Properties.Tags"))", "2"},
      {R"(most_list_items("G1", "Properties.LogGroupName"))", "0"},
      // The branches of a resource's uses of a mapping: one per set of branches, none where
      // the resource's Condition rules the branch out, undefined for a mapping it never uses.
      {R"(mapping_use_branches("G4", "Missing"))",
       R"([{"conditions":{"HasName":true},"path":"Properties.TopicName"},)"
       R"({"conditions":{"HasName":false},"path":"Properties.TopicName"}])"},
      {R"(mapping_use_branches("G4", "Other"))", R"([{"conditions":{"HasName":true},"path":"Properties.DisplayName"}])"},
      {R"(mapping_use_branches("G5", "Missing"))", "[]"},
      {R"(mapping_use_branches("G5", "Other"))", R"([{"conditions":{},"path":"Properties.DisplayName"}])"},
      {R"(mapping_use_branches("G4", "Nowhere"))", "undefined"},
      // A member written as null in the object a branch chooses.
      {R"(null_member_scenarios("G4", "Properties.DeliveryPolicy.http"))", R"([{"HasName":true}])"},
      {R"(null_member_scenarios("G4", "Properties.TopicName.http"))", "[]"},
      {R"(primary_identifier_conflicts("AWS::Logs::LogGroup", ["LogGroupName"])[0].scenarios)",
       R"({"G1":[{"HasName":true}],"G2":[{"HasName":true}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(in, c.expr), c.want) << c.expr;
}

}  // namespace
}  // namespace rego_builtins_test
