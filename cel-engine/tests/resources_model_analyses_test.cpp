// Checks of the resource-rule pass that report template analyses: subnets outside their VPC,
// shared primary identifiers, "${...}" outside Fn::Sub, estimated string lengths and literal
// availability zones.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "resources_pass_support.hpp"
#include "formwork/template_model/analyses/vpc_cidr.hpp"

namespace {

using extra_test::Lines;
using extra_test::pass_lines;

TEST(ExtraModelAnalyses, SubnetsOutsideTheirVpc) {
  constexpr std::string_view TEXT = R"(
Resources:
  Vpc: {Type: AWS::EC2::VPC, Properties: {CidrBlock: 10.0.0.0/16}}
  Inside: {Type: AWS::EC2::Subnet, Properties: {VpcId: !Ref Vpc, CidrBlock: 10.0.1.0/24}}
  Outside: {Type: AWS::EC2::Subnet, Properties: {VpcId: !Ref Vpc, CidrBlock: 10.1.0.0/24}}
  AlsoOutside: {Type: AWS::EC2::Subnet, Properties: {VpcId: !Ref Vpc, CidrBlock: 192.168.0.0/24}}
)";
  // Exactly the analysis's findings, in its order, at the subnet's CidrBlock.
  native_rule_test::NativeRuleHarness harness(TEXT);
  // The model is read right below, so a template that failed to load has to end the test here.
  ASSERT_TRUE(harness.ok());
  Lines expected;
  // Deriving the lines from the analysis ties the pass to its wording and order without repeating
  // either here.
  for (const auto& f : formwork::template_model::vpc_cidr::subnets_outside_vpc(harness.model()))
    expected.push_back("E3059 | " + f.subnet_id + ".Properties.CidrBlock | " + f.message);
  // Guards the comparison that follows: if the analysis found nothing, an empty expectation would
  // match a pass that reports nothing.
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(pass_lines(TEXT, {"E3059"}), expected);
}

// Buckets conflict when they share a literal name. Other has a name of its own, and Unnamed has no
// name that could clash.
TEST(ExtraModelAnalyses, PrimaryIdentifierConflicts) {
  constexpr std::string_view TEXT = R"(
Resources:
  Zeta: {Type: AWS::S3::Bucket, Properties: {BucketName: shared-name}}
  Alpha: {Type: AWS::S3::Bucket, Properties: {BucketName: shared-name}}
  Other: {Type: AWS::S3::Bucket, Properties: {BucketName: other-name}}
  Unnamed: {Type: AWS::S3::Bucket}
)";
  // Zeta is declared first, yet Alpha is expected first, so the findings come in order of logical
  // id and not of declaration.
  const auto lines = pass_lines(TEXT, {"E3019"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("E3019 | Alpha.Properties.BucketName | ")) << lines[0];
  // The prefix "E3019 | " is eight characters long. The comparison below searches from offset 8 to
  // skip that first separator and find the one before the message.
  EXPECT_TRUE(lines[1].starts_with("E3019 | Zeta.Properties.BucketName | ")) << lines[1];
  // One message for the whole conflict.
  EXPECT_EQ(lines[0].substr(lines[0].find(" | ", 8)), lines[1].substr(lines[1].find(" | ", 8)));
}

// Every resource of a conflict gets a finding with the conflict's message, so the message
// names a bounded number of them: the findings' text grows with the resources, not with their
// square, and every finding is reported.
TEST(ExtraModelAnalyses, PrimaryIdentifierFindingTextGrowsWithTheResources) {
  // Returns the total size of all conflict messages for a given number of buckets that share one
  // name, checking the findings on the way.
  const auto message_bytes = [](std::size_t buckets) {
    std::string text = "Resources:\n";
    // Counting from 10000 keeps every id at the same length, so text order equals numeric order
    // and id length does not distort the measured sizes.
    for (std::size_t i = 0; i < buckets; ++i)
      text += "  BucketWithALongerLogicalName" + std::to_string(10000 + i) +
              ": {Type: AWS::S3::Bucket, Properties: {BucketName: same}}\n";
    const auto findings = extra_test::pass_findings(text, {"E3019"});
    // EXPECT is used because ASSERT cannot leave a function that returns a value. The code after
    // it therefore has to cope with a wrong or empty list.
    EXPECT_EQ(findings.size(), buckets);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].resource_logical_id(), "BucketWithALongerLogicalName" + std::to_string(10000 + i));
      EXPECT_EQ(findings[i].message, findings[0].message);
      bytes += findings[i].message.size();
    }
    // Ten resources are named and the rest are counted: 300 buckets end in " and 290 more". The
    // emptiness test comes first so that element 0 is read only if it exists.
    EXPECT_TRUE(findings.empty() || findings[0].message.ends_with(fmt::format(" and {} more", buckets - 10)));
    return bytes;
  };
  // Message length barely depends on the count, as " and 1190 more" is one character longer than "
  // and 290 more". The total thus grows slightly more than fourfold, and the factor 5 below leaves
  // room for that.
  const std::size_t small = message_bytes(300);
  const std::size_t large = message_bytes(1200);
  EXPECT_LT(large, 5 * small);  // 4 times the resources: 16 times the text if each message named them all
}

// The same text is a finding as a plain string and accepted under Fn::Sub, where the variable is
// really replaced.
TEST(ExtraModelAnalyses, EmbeddedParameters) {
  constexpr std::string_view TEXT = R"(
Parameters:
  Env: {Type: String, Default: dev}
Resources:
  Literal: {Type: AWS::SNS::Topic, Properties: {TopicName: "app-${Env}"}}
  Substituted: {Type: AWS::SNS::Topic, Properties: {TopicName: !Sub "app-${Env}"}}
)";
  // The line ends with the rule's suggestion after "fix:", which this helper includes in what it
  // compares.
  const Lines expected = {
      "E1029 | Literal.Properties.TopicName | Found an embedded parameter '${Env}' outside of an 'Fn::Sub' at "
      "Properties.TopicName | fix: Wrap the string with Fn::Sub",
  };
  EXPECT_EQ(pass_lines(TEXT, {"E1029"}), expected);
}

TEST(ExtraModelAnalyses, EstimatedStringLengths) {
  // A log group's KmsKeyId is at most 256 characters, its LogGroupName 1 to 512. Literal
  // strings are the schema's to judge; values with alternatives are estimated here.
  const std::string longer(300, 'a');
  const std::string shorter(290, 'b');
  const std::string text = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Long:
    Type: AWS::Logs::LogGroup
    Properties:
      KmsKeyId: !If [IsProd, ")" + longer + R"(", ")" + shorter + R"("]
  Empty:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: !If [IsProd, "", ""]
  Fine:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: !If [IsProd, "", group]
      KmsKeyId: !If [IsProd, ")" + longer + R"(", key]
  Literal:
    Type: AWS::Logs::LogGroup
    Properties:
      KmsKeyId: ")" + longer + R"("
)";
  // A finding needs every alternative to break the limit. Long has 300 and 290, both over 256, and
  // the smaller is named. Both branches of Empty have length 0, below the minimum of 1. Fine is
  // silent because one branch fits each time: 'group' with 5 characters for the name, 'key' with 3
  // for the key id. Literal has 300 characters but no alternatives.
  const Lines expected = {
      "W9006 | Long.Properties.KmsKeyId | String length 290 exceeds maximum 256 for property 'KmsKeyId'",
      "W9006 | Empty.Properties.LogGroupName | String length 0 is below minimum 1 for property 'LogGroupName'",
  };
  EXPECT_EQ(pass_lines(text, {"W9006"}), expected);
}

// Zones are found at different depths: directly on a subnet, inside nested lists of a fleet, and
// as elements of a list. Picked chooses its zone through Fn::GetAZs and is not reported.
TEST(ExtraModelAnalyses, HardcodedAvailabilityZones) {
  constexpr std::string_view TEXT = R"(
Resources:
  Subnet: {Type: AWS::EC2::Subnet, Properties: {VpcId: vpc-1, CidrBlock: 10.0.0.0/24, AvailabilityZone: us-east-1a}}
  Picked:
    Type: AWS::EC2::Subnet
    Properties: {VpcId: vpc-1, CidrBlock: 10.0.1.0/24, AvailabilityZone: !Select [0, !GetAZs ""]}
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: "arn:aws:iam::123456789012:role/fleet"
        TargetCapacity: 1
        LaunchSpecifications:
          - {ImageId: ami-12345678, InstanceType: t3.micro, Placement: {AvailabilityZone: eu-west-1b}}
        LaunchTemplateConfigs:
          - LaunchTemplateSpecification: {LaunchTemplateId: lt-1, Version: "1"}
            Overrides: [{AvailabilityZone: eu-west-1c}]
  Group:
    Type: AWS::AutoScaling::AutoScalingGroup
    Properties: {MinSize: "1", MaxSize: "1", AvailabilityZones: [us-west-2a, us-west-2b]}
)";
  // Each literal in a list is its own finding, with its index counted from zero in the place. The
  // order is not that of the template, where Subnet comes first and Group last; it agrees with the
  // resource type names, AutoScaling before EC2 SpotFleet before EC2 Subnet.
  const Lines expected = {
      "W3010 | Group.Properties.AvailabilityZones.0 | Avoid hardcoding availability zones 'us-west-2a'",
      "W3010 | Group.Properties.AvailabilityZones.1 | Avoid hardcoding availability zones 'us-west-2b'",
      "W3010 | Fleet.Properties.SpotFleetRequestConfigData.LaunchSpecifications.0.Placement.AvailabilityZone | "
      "Avoid hardcoding availability zones 'eu-west-1b'",
      "W3010 | Fleet.Properties.SpotFleetRequestConfigData.LaunchTemplateConfigs.0.Overrides.0.AvailabilityZone | "
      "Avoid hardcoding availability zones 'eu-west-1c'",
      "W3010 | Subnet.Properties.AvailabilityZone | Avoid hardcoding availability zones 'us-east-1a'",
  };
  EXPECT_EQ(pass_lines(TEXT, {"W3010"}), expected);
}

}  // namespace
