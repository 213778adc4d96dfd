// EBS IOPS in block device mappings, and the ElastiCache and RDS cluster settings checked by
// the resource-rule pass.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "resources_pass_support.hpp"

namespace {

using extra_test::Lines;
using extra_test::pass_lines;

// An instance whose first block device mapping has the Ebs block `ebs`.
std::string instance_with(std::string_view ebs) {
  return fmt::format(R"(
Parameters:
  Iops: {{Type: Number, Default: 50}}
Resources:
  Vm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {{DeviceName: /dev/sda1, Ebs: {}}}
)",
                     ebs);
}

TEST(ExtraVolumesClusters, EbsIopsBounds) {
  const std::string at = "E3671 | Vm.Properties.BlockDeviceMappings.0.Ebs.Iops | ";
  struct Case {
    std::string_view ebs;
    Lines expected;
  };
  const Case cases[] = {
      {"{VolumeType: io1, Iops: 50}", {at + "50 is less than the minimum of 100"}},
      {"{VolumeType: io1, Iops: 100}", {}},
      {"{VolumeType: io2, Iops: 256000}", {}},
      {"{VolumeType: io2, Iops: 256001}", {at + "256001 is greater than the maximum of 256000"}},
      {"{VolumeType: gp3}", {}},
      {"{VolumeType: gp3, Iops: 80000}", {}},
      {"{VolumeType: gp3, Iops: \"80001\"}", {at + "80001 is greater than the maximum of 80000"}},
      {"{VolumeType: io1}", {at + "'Iops' is a required property when 'VolumeType' has a value of 'io1'"}},
      {"{VolumeType: io2, Iops: null}", {at + "'Iops' is a required property when 'VolumeType' has a value of 'io2'"}},
      {"{VolumeType: io1, Iops: !Ref Iops}", {}},
      {"{VolumeType: io1, Iops: fast}", {}},
      {"{VolumeType: IO1}", {}},
      {"{VolumeType: gp2, Iops: 1}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pass_lines(instance_with(c.ebs), {"E3671"}), c.expected) << c.ebs;
}

TEST(ExtraVolumesClusters, EbsIopsWalks) {
  constexpr std::string_view TEXT = R"(
Resources:
  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: "arn:aws:iam::123456789012:role/fleet"
        TargetCapacity: 1
        LaunchSpecifications:
          - {ImageId: ami-12345678, InstanceType: t3.micro}
          - ImageId: ami-12345678
            InstanceType: t3.micro
            BlockDeviceMappings: [{DeviceName: /dev/sda1, Ebs: {VolumeType: io1}}]
  Template:
    Type: AWS::EC2::LaunchTemplate
    Properties:
      LaunchTemplateData:
        BlockDeviceMappings:
          - {DeviceName: /dev/sdb, VirtualName: ephemeral0}
          - {DeviceName: /dev/sda1, Ebs: {VolumeType: gp3, Iops: 1000}}
  Mixed:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/sda1, Ebs: {VolumeType: io1}}
        - {DeviceName: /dev/sdb, Ebs: {VolumeType: gp3, SnapshotId: !Ref Template}}
)";
  // The reference in Mixed's second mapping leaves its first mapping to be judged.
  const Lines expected = {
      "E3671 | Mixed.Properties.BlockDeviceMappings.0.Ebs.Iops | 'Iops' is a required property when 'VolumeType' "
      "has a value of 'io1'",
      "E3671 | Template.Properties.LaunchTemplateData.BlockDeviceMappings.1.Ebs.Iops | 1000 is less than the minimum "
      "of 3000",
      "E3671 | Fleet.Properties.SpotFleetRequestConfigData.LaunchSpecifications.1.BlockDeviceMappings.0.Ebs.Iops | "
      "'Iops' is a required property when 'VolumeType' has a value of 'io1'",
  };
  EXPECT_EQ(pass_lines(TEXT, {"E3671"}), expected);
}

TEST(ExtraVolumesClusters, ReplicationGroupsAndClusters) {
  constexpr std::string_view TEXT = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Interval: {Type: Number}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  ValkeyOpen:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: valkey}
  ValkeyOff:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: valkey, TransitEncryptionEnabled: false}
  ValkeyCapital:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: Valkey}
  RedisNoFailover:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2}
  RedisFailoverText:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 3, AutomaticFailoverEnabled: "true"}
  RedisFailover:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2, AutomaticFailoverEnabled: true}
  RedisOne:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 1}
  RedisGroups:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: 2, NumNodeGroups: 2}
  RedisCountText:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: redis, NumCacheClusters: "3"}
  RedisCapital:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties: {ReplicationGroupDescription: d, Engine: Redis, NumCacheClusters: 2}
  RedisConditional:
    Type: AWS::ElastiCache::ReplicationGroup
    Properties:
      ReplicationGroupDescription: d
      Engine: redis
      NumCacheClusters: 2
      AutomaticFailoverEnabled: !If [IsProd, true, false]
  RoleZero:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MonitoringRoleArn: "arn:aws:iam::123456789012:role/m", MonitoringInterval: 0}
  RoleNoInterval:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MonitoringRoleArn: "arn:aws:iam::123456789012:role/m"}
  IntervalNoRole:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MonitoringInterval: "60"}
  UnknownIntervalNoRole:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MonitoringInterval: !Ref Interval}
  Both:
    Type: AWS::RDS::DBCluster
    Properties: {Engine: aurora-mysql, MonitoringRoleArn: "arn:aws:iam::123456789012:role/m", MonitoringInterval: 60}
)";
  const Lines expected = {
      "E3704 | ValkeyOpen.Properties.TransitEncryptionEnabled | TransitEncryptionEnabled must be explicitly set when "
      "Engine is 'valkey'",
      "E3689 | RoleZero.Properties.MonitoringInterval | MonitoringRoleArn and a MonitoringInterval greater than 0 "
      "must be specified together",
      "E3689 | RoleNoInterval.Properties | MonitoringRoleArn and a MonitoringInterval greater than 0 must be "
      "specified together",
      "E3689 | IntervalNoRole.Properties | MonitoringRoleArn and a MonitoringInterval greater than 0 must be "
      "specified together",
      // Failover left out (the service default) and "true" written as text deploy as written.
      // false when IsProd does not hold
      "E3026 | RedisConditional.Properties.AutomaticFailoverEnabled | AutomaticFailoverEnabled must be true when "
      "NumCacheClusters > 1 and Engine is 'redis'",
  };
  EXPECT_EQ(pass_lines(TEXT, {"E3704", "E3689", "E3026"}), expected);
}

// Mapping lists in which some value is known only at deployment: the known mappings are
// judged, and an unknown Iops is never a fault. A volume type chosen from a mapping is judged
// by its first candidate, a type the volume does take in some deployment.
TEST(ExtraVolumesClusters, EbsIopsInListsWithUnknownValues) {
  constexpr std::string_view HEAD = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Size: {Type: Number}
  Ami: {Type: AWS::EC2::Image::Id}
Mappings:
  Volumes:
    prod: {Type: io1}
    dev: {Type: gp3}
Resources:
  Other: {Type: AWS::EC2::Volume, Properties: {AvailabilityZone: us-east-1a, Size: 8}}
)";
  struct Case {
    std::string_view resource;
    Lines expected;
  };
  const std::string at = "E3671 | Vm.Properties.BlockDeviceMappings.0.Ebs.Iops | ";
  const std::string fleet_at =
      "E3671 | Fleet.Properties.SpotFleetRequestConfigData.LaunchSpecifications.0.BlockDeviceMappings.0.Ebs.Iops | ";
  const Case cases[] = {
      {R"(  Vm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: io2, Iops: 300000}}
        - {DeviceName: /dev/b, Ebs: {VolumeType: gp3, VolumeSize: !Ref Size}}
)",
       {at + "300000 is greater than the maximum of 256000"}},
      {R"(  Vm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: io1, Iops: !Ref Size}}
        - {DeviceName: /dev/b, Ebs: {SnapshotId: !Ref Other}}
)",
       {}},
      {R"(  Vm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: !FindInMap [Volumes, !Ref Env, Type]}}
        - {DeviceName: /dev/b, Ebs: {SnapshotId: !Ref Other}}
)",
       {at + "'Iops' is a required property when 'VolumeType' has a value of 'io1'"}},
      {R"(  Vm:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-12345678
      BlockDeviceMappings:
        - {DeviceName: /dev/a, Ebs: {VolumeType: io1, Iops: "{{resolve:ssm:/iops}}"}}
        - {DeviceName: /dev/b, Ebs: {SnapshotId: !Ref Other}}
)",
       {}},
      {R"(  Fleet:
    Type: AWS::EC2::SpotFleet
    Properties:
      SpotFleetRequestConfigData:
        IamFleetRole: "arn:aws:iam::123456789012:role/fleet"
        TargetCapacity: 1
        LaunchSpecifications:
          - ImageId: !Ref Ami
            InstanceType: t3.micro
            BlockDeviceMappings: [{DeviceName: /dev/sda1, Ebs: {VolumeType: io1}}]
)",
       {fleet_at + "'Iops' is a required property when 'VolumeType' has a value of 'io1'"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pass_lines(std::string(HEAD) + std::string(c.resource), {"E3671"}), c.expected) << c.resource;
}

}  // namespace
