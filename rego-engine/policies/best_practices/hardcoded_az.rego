package best_practices

import rego.v1

violation contains with_scenario(
  make_diag_at("W3010", "WARN", id, item.path, sprintf("Avoid hardcoding availability zones '%s'", [item.zone])),
  item.conditions
) if {
  cfn_rule_active("W3010")
  some id, resource in input.resources
  type := resource.resourceType
  # Only the types of the host's zone table are searched, and of most of them only a resource
  # with the property their zone paths start from: the rest are settled from the record.
  top := _az_top_property[type]
  _az_may_hold(top, object.get(resource.properties, top, null))
  some item in hardcoded_azs(id, type)
}

# The property every zone path of a type starts from; "" for a type whose paths go through
# nested properties, which the host follows in full.
_az_top_property := {
  "AWS::AutoScaling::AutoScalingGroup": "AvailabilityZones",
  "AWS::DAX::Cluster": "AvailabilityZones",
  "AWS::DMS::ReplicationInstance": "AvailabilityZone",
  "AWS::EC2::Host": "AvailabilityZone",
  "AWS::EC2::Instance": "AvailabilityZone",
  "AWS::EC2::LaunchTemplate": "",
  "AWS::EC2::SpotFleet": "",
  "AWS::EC2::Subnet": "AvailabilityZone",
  "AWS::EC2::Volume": "AvailabilityZone",
  "AWS::ElasticLoadBalancing::LoadBalancer": "AvailabilityZones",
  "AWS::ElasticLoadBalancingV2::TargetGroup": "Targets",
  "AWS::EMR::Cluster": "",
  "AWS::Glue::Connection": "",
  "AWS::OpsWorks::Instance": "AvailabilityZone",
  "AWS::RDS::DBCluster": "AvailabilityZones",
  "AWS::RDS::DBInstance": "AvailabilityZone",
}

# A null or absent property holds no zone. Asked of the property's value, not of the whole
# properties, which the call would hash.
_az_may_hold("", _)

_az_may_hold(_, value) if value != null
