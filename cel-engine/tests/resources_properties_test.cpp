// The property count, duplicate list value and previous-generation instance checks of the
// resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Each test sends a YAML template through eval_extra_resources and compares the rendered lines of
// one rule with an exact list, so a missing, extra, reordered or reworded finding fails it.
// property_lines is the path for this: it runs the pass on the text and keeps only the lines of
// the rule asked for. What other rules say about the same template therefore does not matter to a
// test. No state is shared between calls, since each one starts a run from the text it is given.
Lines property_lines(std::string_view text, std::string_view rule) {
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text), rule);
}

// A custom resource (no schema, so no other check reads it) with `count` properties.
std::string resource_with_properties(std::string_view id, int count) {
  // The separator goes before each entry except the first, so three properties give "P0: 0, P1: 1,
  // P2: 2" and a count of zero leaves the string empty, which still makes a valid empty map.
  std::string props;
  for (int i = 0; i < count; ++i) props += fmt::format("{}P{}: {}", i == 0 ? "" : ", ", i, i);
  // In a fmt string a doubled brace prints one brace, so the run around the last placeholder is a
  // literal map holding props. The two leading spaces put the entry below "Resources:", and the
  // newline at the end lets several entries be joined by plain concatenation.
  return fmt::format("  {}: {{Type: Custom::Thing, Properties: {{{}}}}}\n", id, props);
}

// AWS publishes no limit on the number of a resource's properties: a custom resource with 60
// deploys, so no count is an error.
TEST(ExtraProperties, NoLimitOnThePropertyCount) {
  // Two large maps and an empty one stand in the same template, so neither many properties nor
  // none may give a finding.
  const std::string text = "Resources:\n" + resource_with_properties("Fifty", 50) +
                           resource_with_properties("Sixty", 60) + resource_with_properties("None", 0);
  // The comparison is with an empty list rather than a test for emptiness, so a failure prints the
  // lines that should not be there.
  EXPECT_EQ(property_lines(text, "E3010"), Lines{});
}

// Only two of the eight resources are expected to give a finding; the others each hold a repeated
// or similar value that must stay quiet.
TEST(ExtraProperties, DuplicateListValues) {
  // Why the quiet ones are quiet: 1 and 1.0 do not count as the same value, a Ref among the items
  // keeps the whole list from being reported even though "a" repeats, equal objects are not
  // compared as duplicates, and a property outside the schema is not looked at.
  // RequiresCompatibilities and the Glue Command show that a repeated string alone is not enough
  // either: what the schema says about the property decides.
  constexpr std::string_view text = R"(
Parameters:
  Sg: {Type: String}
Resources:
  Numbers:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [1, 1.0]}
  Fractions:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [1.5, 3, 1.5]}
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
  // A list gives one finding however many values repeat: [a, b, a, b] names only "a", whose second
  // copy comes first. Strings are printed in double quotes and numbers bare, as "a" and 1.5 show.
  const Lines expected = {
      "I3037 | Fractions.Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: 1.5",
      "I3037 | Strings.Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: \"a\"",
  };
  EXPECT_EQ(property_lines(text, "I3037"), expected);
}

// A serverless layer's runtimes are a list its schema names without a type of its own.
TEST(ExtraProperties, DuplicateValuesOfAServerlessLayer) {
  // The Transform line marks this as a serverless template. Both runtimes are plain YAML strings,
  // so the value appears in quotes in the message.
  constexpr std::string_view text = R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Layer:
    Type: AWS::Serverless::LayerVersion
    Properties:
      ContentUri: s3://bucket/layer.zip
      CompatibleRuntimes: [python3.12, python3.12]
)";
  EXPECT_EQ(property_lines(text, "I3037"),
            Lines{"I3037 | Layer.Properties.CompatibleRuntimes | Array property 'CompatibleRuntimes' contains duplicate "
                  "value: \"python3.12\""});
}

// Old and current types are mixed, so the test fails both when a row of the table is lost and when
// a current type such as t2.micro, m5.large or db.r5.large is reported.
TEST(ExtraProperties, PreviousGenerationInstances) {
  // FromParameter refers to a parameter whose default is m1.small, yet no finding is expected for
  // it: the check reads a literal value and does not follow a Ref to its default.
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
  Launch: {Type: AWS::AutoScaling::LaunchConfiguration, Properties: {ImageId: ami-12345678, InstanceType: m2.xlarge}}
  Reservation:
    Type: AWS::EC2::CapacityReservation
    Properties: {InstanceType: r3.large, InstancePlatform: Linux/UNIX, InstanceCount: 1, AvailabilityZone: us-east-1a}
  Host: {Type: AWS::EC2::Host, Properties: {InstanceType: c1.medium, AvailabilityZone: us-east-1a}}
  Global:
    Type: AWS::ElastiCache::GlobalReplicationGroup
    Properties: {CacheNodeType: cache.m3.medium, Members: []}
  Fleet:
    Type: AWS::EC2::EC2Fleet
    Properties: {FleetLaunchTemplateOverridesRequest: {InstanceType: i2.xlarge}}
  Spot:
    Type: AWS::EC2::SpotFleet
    Properties: {SpotFleetLaunchSpecification: {InstanceType: hs1.8xlarge}}
  SpotRequest:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: r
        TargetCapacity: 1
        LaunchSpecifications: [{ImageId: ami-12345678, InstanceType: m1.small}]
  Search:
    Type: AWS::OpenSearchService::Domain
    Properties: {ClusterConfig: {InstanceType: m3.medium.search}}
  Legacy:
    Type: AWS::Elasticsearch::Domain
    Properties: {ElasticsearchClusterConfig: {InstanceType: r3.large.elasticsearch}}
  Graph: {Type: AWS::Neptune::DBInstance, Properties: {DBInstanceClass: db.r3.large}}
)";
  // Rows in table order, resources in template order within a row. Each row names one
  // property below Properties, with no list in between: a SpotFleet is looked at under
  // SpotFleetLaunchSpecification, so the launch specifications of a request are not, and a
  // type without a row (a Neptune instance) gives nothing.
  const std::string tail = "' - consider upgrading";
  // Launch, Reservation and Host come before M1 and T1 although the template has them later,
  // because the order of the rows wins over the order of the resources. The value is printed
  // whole, with its "db." or "cache." prefix or its ".search" or ".elasticsearch" suffix. Each
  // literal leaves the quote around the type open, and tail closes it.
  const Lines expected = {
      "I3100 | Launch.Properties.InstanceType | Previous generation instance type 'm2.xlarge" + tail,
      "I3100 | Reservation.Properties.InstanceType | Previous generation instance type 'r3.large" + tail,
      "I3100 | Host.Properties.InstanceType | Previous generation instance type 'c1.medium" + tail,
      "I3100 | M1.Properties.InstanceType | Previous generation instance type 'm1.small" + tail,
      "I3100 | T1.Properties.InstanceType | Previous generation instance type 't1.micro" + tail,
      "I3100 | Db.Properties.DBInstanceClass | Previous generation instance type 'db.m3.medium" + tail,
      "I3100 | Global.Properties.CacheNodeType | Previous generation instance type 'cache.m3.medium" + tail,
      "I3100 | Fleet.Properties.FleetLaunchTemplateOverridesRequest.InstanceType | Previous generation instance "
      "type 'i2.xlarge" + tail,
      "I3100 | Template.Properties.LaunchTemplateData.InstanceType | Previous generation instance type 'c3.large" +
          tail,
      "I3100 | Spot.Properties.SpotFleetLaunchSpecification.InstanceType | Previous generation instance type "
      "'hs1.8xlarge" + tail,
      "I3100 | Search.Properties.ClusterConfig.InstanceType | Previous generation instance type 'm3.medium.search" +
          tail,
      "I3100 | Legacy.Properties.ElasticsearchClusterConfig.InstanceType | Previous generation instance type "
      "'r3.large.elasticsearch" + tail,
  };
  // This exact comparison also supports the loop below, which would pass without checking anything
  // if the pass gave no I3100 finding.
  EXPECT_EQ(property_lines(text, "I3100"), expected);
  // The rendered lines do not carry the suggested fix, so the pass runs a second time and the
  // findings themselves are read.
  for (const auto& d : run_native_rule(&rx::eval_extra_resources, text))
    if (d.rule_id == "I3100") {
      // With value_or an absent fix becomes an empty string and fails the comparison, instead of
      // an empty optional being read.
      EXPECT_EQ(d.suggested_fix.value_or(""), "Upgrade to a current generation instance type");
    }
}

}  // namespace
