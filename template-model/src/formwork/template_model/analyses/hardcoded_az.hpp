#pragma once
// Hard-coded availability zones: the table of the properties that hold zones, the
// zone-name pattern and the finding text. The search over a resource's resolved
// properties builds on these.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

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

// One literal zone found by `find`: the dotted property path from "Properties" (list
// members as decimal indexes), the zone text and the scenario of the branch it is written in.
struct HardcodedAz {
  std::string path;
  std::string zone;
  resolved_value::ConditionScenario scenario;
  friend bool operator==(const HardcodedAz&, const HardcodedAz&) = default;
};

// One value the path can take: the value (null where absent), the scenario that chooses it, and
// whether an intrinsic function produced it.
struct AzAlternative {
  resolver::ResolvedValuePtr value;
  resolved_value::ConditionScenario scenario;
  bool from_intrinsic = false;
};

// The three model queries the search asks, each with a logical id and a dotted property
// path. The semantic model answers them; tests may answer them from a fixture.
class AzQueries {
 public:
  virtual ~AzQueries() = default;
  // Whether the value at the path, or at a path enclosing it, came from an intrinsic function.
  virtual bool is_from_intrinsic(std::string_view logical_id, std::string_view path) const = 0;
  // The value at the path, also inside stored lists and maps; null when there is none.
  virtual resolver::ResolvedValuePtr resolve_deep(std::string_view logical_id, std::string_view path) const = 0;
  // The stored value of the top-level property the path names; null when there is none.
  virtual resolver::ResolvedValuePtr resolve(std::string_view logical_id, std::string_view path) const = 0;
  // Every value the path can take, each with its scenario. By default the one stored value.
  virtual std::vector<AzAlternative> alternatives(std::string_view logical_id, std::string_view path) const;
  // The number of members the list at the path has in any of its alternatives. By default the
  // length of the one stored list (0 for anything else).
  virtual std::size_t list_positions(std::string_view logical_id, std::string_view path) const;
};

// Every place among the resource type's availability-zone properties where a zone is
// written out literally, once per branch that writes it: rows in table order, list members in
// index order. Values that an intrinsic function produced are never reported.
std::vector<HardcodedAz> find(const AzQueries& model, std::string_view logical_id, std::string_view resource_type);

}  // namespace formwork::template_model::hardcoded_az
