#pragma once
// Hard-coded availability zones: the table of the properties that hold zones, the
// zone-name pattern and the finding text. The search over a resource's resolved
// properties builds on these.
#include <array>
#include <string>
#include <string_view>

namespace formwork::template_model::hardcoded_az {

// One place where a resource type holds availability zones. In `path`, "." separates
// segments; a last segment "*" stands for each member of the list reached so far; "{}"
// stands for each member of that list, the walk going on with the following segments.
struct AzPropertyRow {
  std::string_view resource_type;
  std::string_view path;
};

// Searched in this order.
inline constexpr std::array<AzPropertyRow, 17> AZ_PROPERTY_TABLE = {{
    {"AWS::AutoScaling::AutoScalingGroup", "AvailabilityZones.*"},
    {"AWS::DAX::Cluster", "AvailabilityZones.*"},
    {"AWS::DMS::ReplicationInstance", "AvailabilityZone"},
    {"AWS::EC2::Host", "AvailabilityZone"},
    {"AWS::EC2::Instance", "AvailabilityZone"},
    {"AWS::EC2::LaunchTemplate", "LaunchTemplateData.Placement.AvailabilityZone"},
    {"AWS::EC2::SpotFleet", "SpotFleetRequestConfigData.LaunchSpecifications.{}.Placement.AvailabilityZone"},
    {"AWS::EC2::SpotFleet", "SpotFleetRequestConfigData.LaunchTemplateConfigs.{}.Overrides.{}.AvailabilityZone"},
    {"AWS::EC2::Subnet", "AvailabilityZone"},
    {"AWS::EC2::Volume", "AvailabilityZone"},
    {"AWS::ElasticLoadBalancing::LoadBalancer", "AvailabilityZones.*"},
    {"AWS::ElasticLoadBalancingV2::TargetGroup", "Targets.{}.AvailabilityZone"},
    {"AWS::EMR::Cluster", "Instances.Placement.AvailabilityZone"},
    {"AWS::Glue::Connection", "ConnectionInput.PhysicalConnectionRequirements.AvailabilityZone"},
    {"AWS::OpsWorks::Instance", "AvailabilityZone"},
    {"AWS::RDS::DBCluster", "AvailabilityZones.*"},
    {"AWS::RDS::DBInstance", "AvailabilityZone"},
}};

inline constexpr std::string_view AVAILABILITY_ZONE_PATTERN = "^[a-z]{2}(-[a-z]+)+-[0-9][a-z]$";

// True when the whole text has the shape of a zone name (us-east-1a). The compiled
// pattern is built once per process.
bool is_zone_name(std::string_view text);

// "Avoid hardcoding availability zones '{}'".
std::string message(std::string_view zone);

}  // namespace formwork::template_model::hardcoded_az
