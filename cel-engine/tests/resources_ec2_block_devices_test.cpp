// Block device mapping checks of the resource-rule pass: Iops ignored by the volume type,
// instance-store device names, VirtualName beside Ebs, and the per-branch fallback.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using formwork::Json;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Runs the pass once and collects the lines rule by rule. The result follows the order of the
// given ids first and the order of the findings second: with E3715 before W3698, all E3715 lines
// come first, wherever their mappings stand. Findings of rules that are not asked for are left
// out, so an unexpected one of those goes unnoticed here.
Lines block_device_lines(std::string_view yaml, std::initializer_list<const char*> rules) {
  const auto findings = run_native_rule(&rx::eval_extra_resources, yaml);
  Lines out;
  for (const char* rule : rules)
    for (auto& line : finding_lines(findings, rule)) out.push_back(std::move(line));
  return out;
}

TEST(ExtraBlockDevices, IopsIgnoredByVolumeType) {
  // Of the eight mappings of Instance only the first and the last are reported. gp3 and io1 take
  // Iops, GP2 in capitals is not recognised as gp2, a missing VolumeType is not judged, and st1
  // without Iops or sc1 with a null Iops has nothing to ignore. Template and Fleet place the same
  // mappings deeper, and the first launch specification of Fleet has none at all.
  constexpr std::string_view yaml = R"(
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: gp2, Iops: 3000}}
        - {DeviceName: /dev/b, Ebs: {VolumeType: gp3, Iops: 3000}}
        - {DeviceName: /dev/c, Ebs: {VolumeType: io1, Iops: 3000}}
        - {DeviceName: /dev/d, Ebs: {VolumeType: GP2, Iops: 3000}}
        - {DeviceName: /dev/e, Ebs: {Iops: 3000}}
        - {DeviceName: /dev/f, Ebs: {VolumeType: st1}}
        - {DeviceName: /dev/g, Ebs: {VolumeType: sc1, Iops: null}}
        - {DeviceName: /dev/h, Ebs: {VolumeType: sc1, Iops: 250}}
  Template:
    Type: AWS::EC2::LaunchTemplate
    Properties:
      LaunchTemplateData:
        BlockDeviceMappings:
          - {DeviceName: /dev/a, Ebs: {VolumeType: standard, Iops: 100}}
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: r
        TargetCapacity: 1
        LaunchSpecifications:
          - {ImageId: ami-12345678, InstanceType: m5.large}
          - ImageId: ami-12345678
            InstanceType: m5.large
            BlockDeviceMappings:
              - {DeviceName: /dev/a, Ebs: {VolumeType: gp3, Iops: 3000}}
              - {DeviceName: /dev/b, Ebs: {VolumeType: standard, Iops: 100}}
              - {DeviceName: /dev/c, VirtualName: ephemeral24}
)";
  // Indexes in the paths are zero-based positions in the template, so /dev/h, the eighth mapping,
  // is number 7. For Fleet there are two of them: LaunchSpecifications.1 is the second
  // specification and BlockDeviceMappings.1 its second mapping, /dev/b. A specification without
  // mappings still counts in the numbering.
  EXPECT_EQ(block_device_lines(yaml, {"W3671", "E3715"}),
            (Lines{
                "W3671 | Instance.Properties.BlockDeviceMappings.0.Ebs.Iops | Iops is ignored when VolumeType is 'gp2'",
                "W3671 | Instance.Properties.BlockDeviceMappings.7.Ebs.Iops | Iops is ignored when VolumeType is 'sc1'",
                "W3671 | Template.Properties.LaunchTemplateData.BlockDeviceMappings.0.Ebs.Iops | Iops is ignored when "
                "VolumeType is 'standard'",
                "W3671 | Fleet.Properties.SpotFleetRequestConfigData.LaunchSpecifications.1.BlockDeviceMappings.1.Ebs."
                "Iops | Iops is ignored when VolumeType is 'standard'",
                "E3715 | Fleet.Properties.SpotFleetRequestConfigData.LaunchSpecifications.1.BlockDeviceMappings.2."
                "VirtualName | 'ephemeral24' is not a valid ephemeral device name. Expected format is 'ephemeralN' "
                "where N is 0-23",
            }));
}

TEST(ExtraBlockDevices, VirtualNames) {
  // The check is called directly below, so this template only supplies a valid model; the resource
  // id R does not exist in it.
  NativeRuleHarness harness("Resources: {}\n");
  ASSERT_TRUE(harness.ok());
  struct Case {
    const char* mapping;
    const char* rule;  // nullptr: no finding
  };
  // The number must be 0 to 23 without a leading zero, so 23 passes while 24 and 01 do not. The
  // name is matched in full and by case: a trailing newline or a capital E fails it. A non-null
  // Ebs gives W3698 whatever VirtualName holds, even the number 3, and replaces E3715 for a bad
  // name. A null Ebs counts as absent. Without Ebs, a VirtualName that is not text is not judged,
  // and neither is an entry that is not a mapping.
  const Case cases[] = {
      {R"({"VirtualName": "ephemeral0"})", nullptr},
      {R"({"VirtualName": "ephemeral9"})", nullptr},
      {R"({"VirtualName": "ephemeral19"})", nullptr},
      {R"({"VirtualName": "ephemeral23"})", nullptr},
      {R"({"VirtualName": "ephemeral24"})", "E3715"},
      {R"({"VirtualName": "ephemeral-1"})", "E3715"},
      {R"({"VirtualName": "ephemeral01"})", "E3715"},
      {R"({"VirtualName": "Ephemeral0"})", "E3715"},
      {R"({"VirtualName": "ephemeral0\n"})", "E3715"},
      {R"({"VirtualName": "ephemeral24", "Ebs": {}})", "W3698"},
      {R"({"VirtualName": 3, "Ebs": {}})", "W3698"},
      {R"({"VirtualName": 3, "Ebs": null})", nullptr},
      {R"({"VirtualName": "scratch", "Ebs": null})", "E3715"},
      {R"({"VirtualName": 3})", nullptr},
      {R"({"Ebs": {"VolumeSize": 8}})", nullptr},
      {R"("not a mapping")", nullptr},
  };
  for (const Case& c : cases) {
    rx::Findings out;
    // The mapping is passed as a list of one, which is why the path checked below has index 0
    // after the given prefix Properties.M.
    rx::check_bdm_virtualname_ignored(out, harness.model(), "R", {Json::parse(c.mapping)}, "Properties.M");
    if (c.rule == nullptr) {
      EXPECT_TRUE(out.empty()) << c.mapping;
      continue;
    }
    // This must stop the test on a mismatch, because the lines below read out[0]. Exactly one
    // finding also shows that E3715 and W3698 are not both made for the same mapping.
    ASSERT_EQ(out.size(), 1u) << c.mapping;
    EXPECT_EQ(out[0].rule_id, c.rule) << c.mapping;
    EXPECT_EQ(out[0].property_path.value_or(""), "Properties.M.0.VirtualName");
  }
}

TEST(ExtraBlockDevices, ConditionalListFallback) {
  // Both branches of the condition hold faults, at overlapping indexes: scratch and tmp stand at 0
  // and 2 of the true branch, other and swap at 0 and 1 of the false one. A check that looked at
  // only one branch would miss some of them.
  constexpr std::string_view yaml = R"(
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings: !If
        - C
        - - {DeviceName: /dev/a, VirtualName: scratch}
          - {DeviceName: /dev/b, VirtualName: ephemeral0}
          - {DeviceName: /dev/c, VirtualName: tmp, Ebs: null}
        - - {DeviceName: /dev/a, VirtualName: other, Ebs: {VolumeSize: 8}}
          - {DeviceName: /dev/b, VirtualName: swap}
)";
  // An index counts within its own branch, so the path does not tell which branch is meant: index
  // 0 is scratch under E3715 but other under W3698. The E3715 lines come in index order across the
  // branches, which puts swap, at 1, between scratch at 0 and tmp at 2.
  EXPECT_EQ(block_device_lines(yaml, {"E3715", "W3698"}),
            (Lines{"E3715 | Instance.Properties.BlockDeviceMappings.0.VirtualName | 'scratch' is not a valid ephemeral "
                   "device name. Expected format is 'ephemeralN' where N is 0-23",
                   "E3715 | Instance.Properties.BlockDeviceMappings.1.VirtualName | 'swap' is not a valid ephemeral "
                   "device name. Expected format is 'ephemeralN' where N is 0-23",
                   "E3715 | Instance.Properties.BlockDeviceMappings.2.VirtualName | 'tmp' is not a valid ephemeral "
                   "device name. Expected format is 'ephemeralN' where N is 0-23",
                   // The false branch names a device that also has Ebs.
                   "W3698 | Instance.Properties.BlockDeviceMappings.0.VirtualName | VirtualName is ignored when Ebs is "
                   "specified"}));
}

// A reference inside one mapping leaves the list a list: every mapping of it is judged.
TEST(ExtraBlockDevices, ListHoldingAReference) {
  // The first mapping has a reference in KmsKeyId, which has no bearing on Iops, so it must still
  // be reported. In the last two the reference is the very value to be judged, the VirtualName or
  // the VolumeType, and no finding is expected because the text is not known.
  constexpr std::string_view yaml = R"(
Parameters:
  Name: {Type: String}
Resources:
  Key: {Type: AWS::KMS::Key, Properties: {KeyPolicy: {Version: "2012-10-17", Statement: []}}}
  Instance:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: gp2, Iops: 300, KmsKeyId: !Ref Key, Encrypted: true}}
        - {DeviceName: /dev/b, VirtualName: ephemeral0, Ebs: {VolumeSize: 8}}
        - {DeviceName: /dev/c, VirtualName: scratch}
        - {DeviceName: /dev/d, VirtualName: !Ref Name}
        - {DeviceName: /dev/e, Ebs: {VolumeType: !Ref Name, Iops: 300}}
)";
  // The three ids are asked for in the order of the mappings at fault, so the lines happen to run
  // from index 0 to 2.
  EXPECT_EQ(block_device_lines(yaml, {"W3671", "W3698", "E3715"}),
            (Lines{"W3671 | Instance.Properties.BlockDeviceMappings.0.Ebs.Iops | Iops is ignored when VolumeType is "
                   "'gp2'",
                   "W3698 | Instance.Properties.BlockDeviceMappings.1.VirtualName | VirtualName is ignored when Ebs is "
                   "specified",
                   "E3715 | Instance.Properties.BlockDeviceMappings.2.VirtualName | 'scratch' is not a valid ephemeral "
                   "device name. Expected format is 'ephemeralN' where N is 0-23"}));
}

}  // namespace
