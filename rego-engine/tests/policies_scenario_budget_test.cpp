// A policy question whose resource has more condition scenarios than one question may take is
// stopped for that resource alone and reported with the resource and the policy; the package
// keeps every other finding, of other policies and of the same policy on other resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "../../bench/common/conditional_shapes.hpp"
#include "policies_support.hpp"

namespace rego_policies_test {
namespace {

bool has_line(const Lines& lines, std::string_view start, std::string_view part = "") {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with(start) && line.find(part) != std::string::npos;
  });
}

// An instance whose 18 block-device mappings each stand under their own condition: 2^18
// scenarios of the mapping list.
std::string instance_with_conditional_mappings() {
  std::string text = fw_shapes::feature_switches(18);
  text = "AWSTemplateFormatVersion: '2010-09-09'\n" + text +
         "Resources:\n  Instance:\n    Type: AWS::EC2::Instance\n    Properties:\n"
         "      ImageId: ami-0123456789abcdef0\n      BlockDeviceMappings:\n";
  for (int i = 0; i < 18; ++i)
    text += "        - !If [HasUse" + std::to_string(i) + ", {DeviceName: /dev/sd" + std::string(1, static_cast<char>('b' + i)) +
            ", Ebs: {VolumeSize: 8}}, !Ref AWS::NoValue]\n";
  return text;
}

TEST(PolicyScenarioBudget, AStoppedQuestionCostsOnlyItsOwnFindings) {
  // The instance's mapping list holds 2^18 scenarios; the other resources are small and faulty.
  const std::string text = instance_with_conditional_mappings() + R"(
  Faulty:
    Type: AWS::Route53::RecordSet
    Properties:
      HostedZoneName: example.com.
      Name: f.example.com.
      Type: A
      TTL: '300'
      ResourceRecords: [not-an-address]
  Queue:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders}
)";
  const Lines lines = policy_lines(text, {"W9052", "E3023", "E3501"});
  const std::string all = ::testing::PrintToString(lines);
  EXPECT_TRUE(has_line(lines, "W9052 | Instance |",
                       "policy 'resources/ec2/ebs_iops' stopped for resource 'Instance' at 4096 condition "
                       "scenarios"))
      << all;
  EXPECT_TRUE(has_line(lines, "E3023 | Faulty | Properties.ResourceRecords.0 |")) << all;
  EXPECT_TRUE(has_line(lines, "E3501 | Queue |")) << all;
  EXPECT_FALSE(has_line(lines, "error:")) << all;
}

TEST(PolicyScenarioBudget, AQuestionUnderTheBoundIsAnsweredInFull) {
  // 2^9 scenarios: every record is judged, the bad one in its own branch too.
  std::string text = fw_shapes::route53_record_sets(9);
  text.replace(text.find("'10.0.0.3'"), 10, "'10.0.0.300'");
  const Lines lines = policy_lines(text, {"W9052", "E3023"});
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("E3023 | Record0 |")) << line;
    EXPECT_NE(line.find("'10.0.0.300' is not a valid IPv4 address"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace rego_policies_test
