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

// `mappings` block-device mappings, each under its own condition: 2^n scenarios of the list.
// Mapping 2 asks for io1 without Iops; mapping 4 sets Iops on gp2.
std::string conditional_mappings(std::size_t n, const std::string& indent) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    std::string ebs = "{VolumeSize: 8}";
    if (i == 2) ebs = "{VolumeType: io1, VolumeSize: 8}";
    if (i == 4) ebs = "{VolumeType: gp2, Iops: 300, VolumeSize: 8}";
    text += indent + "- !If [HasUse" + std::to_string(i) + ", {DeviceName: /dev/sd" +
            std::string(1, static_cast<char>('b' + i)) + ", Ebs: " + ebs + "}, !Ref AWS::NoValue]\n";
  }
  return text;
}

std::string with_switches(std::size_t n, const std::string& resources) {
  return "AWSTemplateFormatVersion: '2010-09-09'\n" + fw_shapes::feature_switches(n) + "Resources:\n" + resources;
}

std::string instance_with_conditional_mappings(std::size_t n) {
  return with_switches(n, "  Instance:\n    Type: AWS::EC2::Instance\n    Properties:\n"
                          "      ImageId: ami-0123456789abcdef0\n      BlockDeviceMappings:\n" +
                              conditional_mappings(n, "        "));
}

// A spot fleet whose 13 launch specifications each stand under their own condition: 2^13
// scenarios of the list, read one mapping at a time.
std::string fleet_with_conditional_specifications() {
  std::string specs;
  for (int i = 0; i < 13; ++i)
    specs += "          - !If [HasUse" + std::to_string(i) +
             ", {ImageId: ami-0123456789abcdef0, InstanceType: t3.micro}, !Ref AWS::NoValue]\n";
  return with_switches(13, "  Fleet:\n    Type: AWS::EC2::SpotFleet\n    Properties:\n"
                           "      SpotFleetRequestConfigData:\n"
                           "        IamFleetRole: arn:aws:iam::123456789012:role/fleet\n"
                           "        TargetCapacity: 1\n        LaunchSpecifications:\n" +
                               specs);
}

// A task definition whose 13 compatibilities each stand under their own condition: the list is
// enumerated as a whole, 2^13 ways.
std::string task_with_conditional_compatibilities() {
  std::string items;
  for (int i = 0; i < 13; ++i) items += "        - !If [HasUse" + std::to_string(i) + ", FARGATE, !Ref AWS::NoValue]\n";
  return "  Task:\n    Type: AWS::ECS::TaskDefinition\n    Properties:\n      ContainerDefinitions: [{Name: a, Image: "
         "nginx}]\n      RequiresCompatibilities:\n" +
         items;
}

TEST(PolicyScenarioBudget, AStoppedQuestionCostsOnlyItsOwnFindings) {
  // The task's compatibility list holds 2^13 scenarios; the other resources are small and faulty.
  // The fleet's specifications, as many, are read one mapping at a time and never stop.
  const std::string text = fleet_with_conditional_specifications() + task_with_conditional_compatibilities() + R"(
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
  EXPECT_TRUE(has_line(lines, "W9052 | Task |",
                       "policy 'resources/ecs/fargate_properties' stopped for resource 'Task' at 4096 condition "
                       "scenarios"))
      << all;
  EXPECT_FALSE(has_line(lines, "W9052 | Fleet |")) << all;
  EXPECT_TRUE(has_line(lines, "E3023 | Faulty | Properties.ResourceRecords.0 |")) << all;
  EXPECT_TRUE(has_line(lines, "E3501 | Queue |")) << all;
  EXPECT_FALSE(has_line(lines, "error:")) << all;
}

TEST(PolicyScenarioBudget, MappingsUnderConditionsOfTheirOwnAreReadOneByOne) {
  // Few conditional mappings are enumerated as whole lists, many are read per mapping; either
  // way each fault is reported once, at the mapping's authored place, and nothing stops.
  const Lines expected = {
      "E3671 | Instance | Properties.BlockDeviceMappings.2.Ebs.Iops | 'Iops' is a required property when "
      "'VolumeType' has a value of 'io1'",
      "W3671 | Instance | Properties.BlockDeviceMappings.4.Ebs.Iops | Iops is ignored when VolumeType is 'gp2'",
  };
  for (std::size_t n : {6u, 7u, 18u}) {
    const Lines lines = policy_lines(instance_with_conditional_mappings(n), {"W9052", "E3671", "W3671"});
    EXPECT_EQ(lines, expected) << n << " mappings";
  }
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
