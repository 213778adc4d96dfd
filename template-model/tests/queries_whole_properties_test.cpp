// A whole Properties chosen by Fn::If: the names its branches write, and whether an intrinsic
// function builds a list property in the branch an alternative of it is read under.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/chosen_lists.hpp"
#include "queries_support.hpp"

namespace {

namespace tm = formwork::template_model::model;
using formwork::template_model::resolved_value::ConditionScenario;
using queries_test::build_model;

constexpr std::string_view kWholePropertiesTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [dev, prod]}
  Name: {Type: String}
Conditions:
  C: !Equals [!Ref Env, prod]
  D: !Equals [!Ref Env, dev]
  Never: !Equals [a, b]
Resources:
  Whole:
    Type: AWS::EC2::Instance
    Properties: !If
      - C
      - {ImageId: !Ref Name, SecurityGroupIds: [sg-1, sg-1]}
      - !If [D, {SecurityGroupIds: [sg-1, !Ref Name], SubnetId: s}, {KeyName: k}]
  Pruned:
    Type: AWS::EC2::Instance
    Properties: !If [Never, {Unreachable: 1}, {KeyName: k}]
  Removed:
    Type: AWS::EC2::Instance
    Properties: !If [C, {KeyName: k}, !Ref AWS::NoValue]
  Opaque:
    Type: AWS::EC2::Instance
    Properties: !If [C, {KeyName: k}, !If [D, {ImageId: ami-12345678}, !Ref Name]]
  Written:
    Type: AWS::EC2::Instance
    Properties:
      SecurityGroupIds: !If [C, [sg-1, sg-1], [!Sub 'sg-${Name}']]
)";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + ";";
  return out;
}

TEST(WholeProperties, NamesEveryBranchWrites) {
  const auto m = build_model(kWholePropertiesTemplate);
  ASSERT_TRUE(m);
  struct NameCase {
    std::string_view id;
    std::string names;
  };
  const NameCase cases[] = {
      // Branches that are all objects (or AWS::NoValue) are read property by property: the
      // model keeps one Fn::If per property, and no whole-Properties Fn::If is left.
      {"Whole", ""},
      {"Pruned", ""},
      {"Removed", ""},
      // A branch that is no object keeps the Fn::If whole: each name once, in the order first
      // met, the true branch first, nested branches included; Env allows only dev and prod, so
      // the branch neither C nor D chooses never holds.
      {"Opaque", "KeyName;ImageId;"},
      // Properties written out are not chosen whole.
      {"Written", ""},
      {"Nope", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(joined(tm::chosen_property_names(*m, c.id)), c.names) << c.id;
}

TEST(WholeProperties, IntrinsicsCountOnlyInTheBranchAnAlternativeHoldsUnder) {
  const auto m = build_model(kWholePropertiesTemplate);
  ASSERT_TRUE(m);
  struct IntrinsicCase {
    std::string_view id;
    ConditionScenario scenario;
    bool built;
  };
  const IntrinsicCase cases[] = {
      // Any branch at all for the empty scenario.
      {"Whole", {}, true},
      {"Whole", {{"C", true}}, false},
      {"Whole", {{"C", false}, {"D", true}}, true},
      {"Whole", {{"C", false}}, true},
      {"Written", {}, true},
      {"Written", {{"C", true}}, false},
      {"Written", {{"C", false}}, true},
  };
  for (const IntrinsicCase& c : cases)
    EXPECT_EQ(tm::built_by_intrinsic_in_a_branch(*m, c.id, "Properties.SecurityGroupIds", c.scenario), c.built)
        << c.id << " " << c.scenario.size();
}

}  // namespace
