// The property count, duplicate list value and previous-generation instance checks of the
// resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/resources_extra.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

Lines lines_of(std::string_view text, std::string_view rule) {
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text), rule);
}

// A custom resource (no schema, so no other check reads it) with `count` properties.
std::string resource_with_properties(std::string_view id, int count) {
  std::string props;
  for (int i = 0; i < count; ++i) props += fmt::format("{}P{}: {}", i == 0 ? "" : ", ", i, i);
  return fmt::format("  {}: {{Type: Custom::Thing, Properties: {{{}}}}}\n", id, props);
}

TEST(ExtraProperties, PropertyCount) {
  const std::string text = "Resources:\n" + resource_with_properties("Fifty", 50) +
                           resource_with_properties("FiftyOne", 51) + resource_with_properties("None", 0);
  const Lines expected = {"E3010 | FiftyOne | Resource has 51 properties, maximum is 50"};
  EXPECT_EQ(lines_of(text, "E3010"), expected);
}

TEST(ExtraProperties, DuplicateListValues) {
  constexpr std::string_view text = R"(
Parameters:
  Sg: {Type: String}
Resources:
  Numbers:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [1, 1.0]}
  Strings:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, b, a, b]}
  WithRef:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, a, !Ref Sg]}
  Objects:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, Tags: [{Key: k, Value: v}, {Key: k, Value: v}]}
  Unique:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: [EC2, EC2]}
  Unknown:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, NotInSchema: [a, a]}
  Command:
    Type: AWS::Glue::Job
    Properties: {Role: r, Command: [a, a]}
)";
  const Lines expected = {
      "I3037 | Strings.Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: \"a\"",
  };
  EXPECT_EQ(lines_of(text, "I3037"), expected);
}

TEST(ExtraProperties, PreviousGenerationInstances) {
  constexpr std::string_view text = R"(
Parameters:
  Type: {Type: String, Default: m1.small}
Resources:
  M1: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: m1.small}}
  T1: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: t1.micro}}
  T2: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: t2.micro}}
  M5: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: m5.large}}
  FromParameter: {Type: AWS::EC2::Instance, Properties: {ImageId: ami-12345678, InstanceType: !Ref Type}}
  Db: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, DBInstanceClass: db.m3.medium}}
  DbNew: {Type: AWS::RDS::DBInstance, Properties: {Engine: mysql, DBInstanceClass: db.r5.large}}
  Template:
    Type: AWS::EC2::LaunchTemplate
    Properties: {LaunchTemplateData: {InstanceType: c3.large}}
)";
  // Rows in table order, resources in template order within a row.
  const std::string tail = "' - consider upgrading";
  const Lines expected = {
      "I3100 | M1.Properties.InstanceType | Previous generation instance type 'm1.small" + tail,
      "I3100 | T1.Properties.InstanceType | Previous generation instance type 't1.micro" + tail,
      "I3100 | Template.Properties.LaunchTemplateData.InstanceType | Previous generation instance type 'c3.large" +
          tail,
      "I3100 | Db.Properties.DBInstanceClass | Previous generation instance type 'db.m3.medium" + tail,
  };
  EXPECT_EQ(lines_of(text, "I3100"), expected);
  for (const auto& d : run_native_rule(&rx::eval_extra_resources, text))
    if (d.rule_id == "I3100") {
      EXPECT_EQ(d.suggested_fix.value_or(""), "Upgrade to a current generation instance type");
    }
}

}  // namespace
