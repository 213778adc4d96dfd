// Fargate task definition checks of the resource-rule pass: network mode, Cpu, Memory,
// placement constraints and log drivers, each judged only where Fargate applies.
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

// Closes each Cpu finding through cpu_line. The findings are compared as whole strings, so a
// change to the sizes, their quotes or their order in the pass must be repeated here.
constexpr const char* CPU_SIZES =
    "Valid sizes are ['256', '512', '1024', '2048', '4096', '8192', '16384'] CPU units or ['0.25', '0.5', "
    "'1', '2', '4', '8', '16'] vCPU.";

// The caller passes the value as the message shows it, because a number and a string print
// differently: Cpu: 1000 gives 1000, while Cpu: "1000" gives '1000' with the single quotes.
std::string cpu_line(const std::string& id, const std::string& rendered) {
  return "E3048 | " + id + ".Properties.Cpu | Fargate Cpu value " + rendered + " is not valid. " + CPU_SIZES;
}

// The expected lines follow the template resource by resource, and within Modes they go from
// network mode to Cpu, placement constraints and log drivers. Reordering the resources in the
// template therefore means reordering the list too.
TEST(ExtraFargate, RequirementsInOrder) {
  // Three resources must stay silent. Ec2Only does not ask for FARGATE, and Offered accepts both
  // 1024 and "1 vCPU". FargateOnlyWhenC pairs FARGATE with awsvpc when C is true and EC2 with
  // bridge when it is false, so bridge never meets FARGATE. Judging the two properties without
  // their shared condition would report it. An empty PlacementConstraints list is reported in
  // Modes, but the null in QuotedCpu counts as absent.
  constexpr std::string_view yaml = R"(
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Bare:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      ContainerDefinitions: [{Name: a, Image: x}]
  Ec2Only:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [EC2]
      ContainerDefinitions: [{Name: a, Image: x}]
  Modes:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [EC2, FARGATE]
      NetworkMode: !If [C, bridge, host]
      Cpu: 1000
      Memory: "2048"
      PlacementConstraints: []
      ContainerDefinitions:
        - {Name: a, Image: x, LogConfiguration: {LogDriver: syslog}}
        - {Name: b, Image: x, LogConfiguration: {LogDriver: !If [C, journald, awslogs]}}
        - {Name: c, Image: x}
        - {Name: d, Image: x, LogConfiguration: {LogDriver: 5}}
  QuotedCpu:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: awsvpc
      Cpu: "1000"
      Memory: "2048"
      PlacementConstraints: null
  BareFraction:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: awsvpc
      Cpu: "0.25"
      Memory: "512"
  Offered:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: awsvpc
      Cpu: !If [C, 1024, "1 vCPU"]
      Memory: "2048"
  FargateOnlyWhenC:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: !If [C, [FARGATE], [EC2]]
      NetworkMode: !If [C, awsvpc, bridge]
      Cpu: "256"
      Memory: "512"
  ModeOnlyWhenC:
    Type: AWS::ECS::TaskDefinition
    Properties:
      RequiresCompatibilities: [FARGATE]
      NetworkMode: !If [C, awsvpc, !Ref "AWS::NoValue"]
      Cpu: "256"
      Memory: "512"
)";
  // Kept in a variable because the findings are read twice, first as lines and then for their
  // suggested fixes.
  const auto findings = run_native_rule(&rx::eval_extra_resources, yaml);
  // A missing property is reported at Properties, a wrong value at the property itself.
  // ModeOnlyWhenC lands at Properties because AWS::NoValue removes NetworkMode when C is false. In
  // Modes, container 1 is reported for its journald branch and not for awslogs, container 2 has no
  // log configuration, and the number 5 in container 3 is not judged as a driver name.
  const Lines expected = {
      "E3048 | Bare.Properties | Fargate requires NetworkMode to be specified as 'awsvpc'",
      "E3048 | Bare.Properties | Fargate requires Cpu to be specified",
      "E3048 | Bare.Properties | Fargate requires Memory to be specified",
      "E3048 | Modes.Properties.NetworkMode | Fargate requires NetworkMode 'awsvpc', got 'bridge'",
      "E3048 | Modes.Properties.NetworkMode | Fargate requires NetworkMode 'awsvpc', got 'host'",
      cpu_line("Modes", "1000"),
      "E3048 | Modes.Properties.PlacementConstraints | Fargate does not support PlacementConstraints",
      "E3048 | Modes.Properties.ContainerDefinitions.0.LogConfiguration.LogDriver | Fargate does not support log "
      "driver 'syslog'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
      "E3048 | Modes.Properties.ContainerDefinitions.1.LogConfiguration.LogDriver | Fargate does not support log "
      "driver 'journald'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
      cpu_line("QuotedCpu", "'1000'"),
      cpu_line("BareFraction", "'0.25'"),
      "E3048 | ModeOnlyWhenC.Properties | Fargate requires NetworkMode to be specified as 'awsvpc'",
  };
  // Comparing whole vectors makes a missing, extra, repeated or misplaced line fail.
  EXPECT_EQ(finding_lines(findings, "E3048"), expected);
  // The lines compared above hold rule, path and message, so the fixes need a check of their own.
  for (const auto& d : findings) {
    // Without this, a finding of another rule would fall through to the last branch and be held to
    // the PlacementConstraints fix.
    if (d.rule_id != "E3048") continue;
    // An absent fix becomes the empty string, which equals none of the texts below and so fails.
    const std::string fix = d.suggested_fix.value_or("");
    // Catches both wordings, the missing mode and the wrong one, since they share one fix.
    if (d.message.find("NetworkMode") != std::string::npos) {
      EXPECT_EQ(fix, "Set NetworkMode to 'awsvpc'");
    } else if (d.message.find("log driver") != std::string::npos) {
      EXPECT_EQ(fix, "Use 'awslogs', 'splunk', or 'awsfirelens'");
    } else if (d.message.starts_with("Fargate Cpu value")) {
      // Matched by its beginning because the rejected value follows in the message.
      EXPECT_EQ(fix, "Use a valid Fargate Cpu size in CPU units or vCPU");
    } else if (d.message == "Fargate requires Cpu to be specified") {
      EXPECT_EQ(fix, "Set Cpu to a valid Fargate value (256, 512, 1024, 2048, 4096, 8192, or 16384)");
    } else if (d.message == "Fargate requires Memory to be specified") {
      EXPECT_EQ(fix, "Set Memory to a valid Fargate value");
    } else {
      // Takes whatever is left, so a new E3048 message needs its own branch above this one.
      EXPECT_EQ(fix, "Remove PlacementConstraints for Fargate tasks");
    }
  }
}

// The Image of container b changes with C, so its syslog driver is met in two different versions
// of the container and must still give one line.
TEST(ExtraFargate, NumericFractionAndRepeatsAcrossScenarios) {
  // JSON keeps 0.25 a number, which the Cpu check does not read; the same container and
  // driver reached in two scenarios is reported once. The mode is reported under each scenario
  // that gives it (C true, C false), which the report joins into one finding without a scenario.
  constexpr std::string_view json = R"({
  "Conditions": {"C": {"Fn::Equals": [{"Ref": "AWS::Region"}, "us-east-1"]}},
  "Resources": {
    "Task": {
      "Type": "AWS::ECS::TaskDefinition",
      "Properties": {
        "RequiresCompatibilities": ["FARGATE"],
        "NetworkMode": {"Fn::If": ["C", "bridge", "bridge"]},
        "Cpu": 0.25,
        "Memory": {"Fn::If": ["C", "512", "1024"]},
        "ContainerDefinitions": [
          {"Name": "a", "Image": "x", "LogConfiguration": {"LogDriver": "syslog"}},
          {"Name": "b", "Image": {"Fn::If": ["C", "x", "y"]}, "LogConfiguration": {"LogDriver": "syslog"}}
        ]
      }
    }
  }
})";
  // The two identical mode lines are intended: the branches of NetworkMode hold the same text, and
  // these findings are not merged at this stage. Memory gives no line with either 512 or 1024.
  const Lines expected = {
      "E3048 | Task.Properties.NetworkMode | Fargate requires NetworkMode 'awsvpc', got 'bridge'",
      "E3048 | Task.Properties.NetworkMode | Fargate requires NetworkMode 'awsvpc', got 'bridge'",
      "E3048 | Task.Properties.ContainerDefinitions.0.LogConfiguration.LogDriver | Fargate does not support log "
      "driver 'syslog'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
      "E3048 | Task.Properties.ContainerDefinitions.1.LogConfiguration.LogDriver | Fargate does not support log "
      "driver 'syslog'. Supported drivers: ['awslogs', 'splunk', 'awsfirelens']",
  };
  EXPECT_EQ(finding_lines(run_native_rule(&rx::eval_extra_resources, json), "E3048"), expected);
}

}  // namespace
