// The ECS checks of the resource-rule pass: all containers non-essential, Fargate with the
// DAEMON strategy, awsvpc host ports that differ from their container ports.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Most resources differ from a reported one in a single detail. OneOptional has one container,
// MixedUnset leaves Essential out once, and StringFalse has the text "false", which does not count
// as false. LowerCase shows that the launch type is compared with its case, and FromParameter has
// no known value. In Ports, 8080 equals "8080" although one is a number and the other a string, a
// mapping without HostPort passes, and 82.5 is not judged. Bridge has unequal ports but the wrong
// network mode for the check.
constexpr std::string_view ECS_FIXTURE = R"(
Parameters:
  Launch: {Type: String}
Resources:
  AllOptional:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
        - {Name: b, Image: x, Essential: false}
  OneOptional:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
  MixedUnset:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: false}
        - {Name: b, Image: x}
  StringFalse:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - {Name: a, Image: x, Essential: "false"}
        - {Name: b, Image: x, Essential: false}
  Daemon:
    Type: AWS::ECS::Service
    Properties: {LaunchType: FARGATE, SchedulingStrategy: DAEMON}
  LowerCase:
    Type: AWS::ECS::Service
    Properties: {LaunchType: fargate, SchedulingStrategy: DAEMON}
  Replica:
    Type: AWS::ECS::Service
    Properties: {LaunchType: FARGATE, SchedulingStrategy: REPLICA}
  FromParameter:
    Type: AWS::ECS::Service
    Properties: {LaunchType: !Ref Launch, SchedulingStrategy: DAEMON}
  Ports:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: awsvpc
      ContainerDefinitions:
        - Name: a
          Image: x
          PortMappings:
            - {HostPort: 8080, ContainerPort: "8080"}
            - {HostPort: 8080, ContainerPort: 80}
            - {ContainerPort: 81}
            - {HostPort: 82.5, ContainerPort: 82}
        - Name: b
          Image: x
        - Name: c
          Image: x
          PortMappings:
            - {HostPort: "9000", ContainerPort: 90}
  Bridge:
    Type: AWS::ECS::TaskDefinition
    Properties:
      NetworkMode: bridge
      ContainerDefinitions:
        - {Name: a, Image: x, PortMappings: [{HostPort: 1, ContainerPort: 2}]}
)";

TEST(ExtraEcs, Fixture) {
  // E3042 points at the resource itself, without a property path. E3053 writes list positions in
  // brackets, as in PortMappings[1], unlike the dotted positions of E3048. The quoted "9000" is
  // printed without its quotes.
  const Lines expected = {
      "E3042 | AllOptional | At least one container definition must have Essential set to true",
      "E3044 | Daemon.Properties.SchedulingStrategy | Fargate launch type does not support DAEMON scheduling strategy",
      "E3053 | Ports.Properties.ContainerDefinitions[0].PortMappings[1].HostPort | HostPort 8080 must equal "
      "ContainerPort 80 when NetworkMode is awsvpc",
      "E3053 | Ports.Properties.ContainerDefinitions[2].PortMappings[0].HostPort | HostPort 9000 must equal "
      "ContainerPort 90 when NetworkMode is awsvpc",
  };
  const auto findings = run_native_rule(&rx::eval_extra_resources, ECS_FIXTURE);
  Lines got;
  // Collects the lines rule by rule, so the test fixes the order within a rule but not the order
  // in which the pass runs the three checks.
  for (const char* rule : {"E3042", "E3044", "E3053"})
    for (auto& line : finding_lines(findings, rule)) got.push_back(std::move(line));
  EXPECT_EQ(got, expected);
  // The suggested fix is not part of the compared lines, so it is read from the findings
  // themselves.
  for (const auto& d : findings) {
    if (d.rule_id == "E3044") {
      EXPECT_EQ(d.suggested_fix.value_or(""), "Use REPLICA scheduling strategy with Fargate");
    }
    if (d.rule_id == "E3053") {
      EXPECT_EQ(d.suggested_fix.value_or(""), "Set HostPort equal to ContainerPort or remove HostPort");
    }
  }
}

}  // namespace
