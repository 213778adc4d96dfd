package resources

import rego.v1

violation contains with_scenario(
  make_diag_at(
    "E3706", "ERROR", id, "Properties.MaxSize",
    sprintf("%s is less than the minimum of %d", [render_value(max_size), min_size])
  ),
  sizes.conditions
) if {
  cfn_rule_active("E3706")
  some id in resources_of_type("AWS::AutoScaling::AutoScalingGroup")
  some sizes in combined_alternatives([[id, "Properties.MinSize"], [id, "Properties.MaxSize"]])
  min_size := coerce_to_integer(sizes.alternatives[0].value)
  max_size := sizes.alternatives[1].value
  min_size > coerce_to_integer(max_size)
}

violation contains with_scenario(
  make_diag_at("E3676", "ERROR", id, "Properties.Certificates", sprintf("%s listener requires Certificates", [protocol])),
  listener.conditions
) if {
  cfn_rule_active("E3676")
  some id in resources_of_type("AWS::ElasticLoadBalancingV2::Listener")
  some listener in combined_alternatives([[id, "Properties.Protocol"], [id, "Properties.Certificates"]])
  protocol := listener.alternatives[0].value
  is_string(protocol)
  protocol in data.load_balancer_v2_certificate_protocols
  not listener.alternatives[1].present
}

violation contains with_scenario(
  make_diag_at(
    "E3663", "ERROR", id, "Properties.Environment.Variables",
    sprintf("Environment variable '%s' is a Lambda reserved key", [key])
  ),
  alternative.conditions
) if {
  cfn_rule_active("E3663")
  some id in resources_of_type("AWS::Lambda::Function")
  # Each reserved name is asked for where it would sit, so every branch that sets it is read,
  # whatever else the branch holds.
  may_hold_property(id, "Environment")
  some key in data.lambda_reserved_environment_keys
  some alternative in value_alternatives(id, sprintf("Properties.Environment.Variables.%s", [key]))
  alternative.present
}

# Per image scenario, the first excluded property it sets, under that scenario.
violation contains with_scenario(
  make_diag_at(
    "E3685", "ERROR", id, sprintf("Properties.%s", [present[0]]),
    "Container image functions cannot specify Handler, Runtime, or Layers properties"
  ),
  s.conditions
) if {
  cfn_rule_active("E3685")
  some id in resources_of_type("AWS::Lambda::Function")
  some s in properties_scenarios(id, array.concat(["PackageType"], data.lambda_image_excluded_properties))
  _resource_scenario_reachable(id, s.conditions)
  p := s.properties
  p.PackageType = "Image"
  present := [name |
    some name in data.lambda_image_excluded_properties
    object.get(p, name, null) != null
  ]
  count(present) > 0
}

_task10_rest_api_defined(id) if {
  some name in ["Body", "BodyS3Location", "Name"]
  has_property(id, sprintf("Properties.%s", [name]))
}

violation contains make_diag_at(
  "E3660", "ERROR", id, "Properties.Name",
  "'Name' is required when 'Body' or 'BodyS3Location' is not provided"
) if {
  cfn_rule_active("E3660")
  some id in resources_of_type("AWS::ApiGateway::RestApi")
  not _task10_rest_api_defined(id)
}

violation contains with_scenario(
  make_diag_at(
    "E3704", "ERROR", id, "Properties.TransitEncryptionEnabled",
    "TransitEncryptionEnabled must be explicitly set when Engine is 'valkey'"
  ),
  group.conditions
) if {
  cfn_rule_active("E3704")
  some id in resources_of_type("AWS::ElastiCache::ReplicationGroup")
  some group in combined_alternatives([[id, "Properties.Engine"], [id, "Properties.TransitEncryptionEnabled"]])
  group.alternatives[0].value == "valkey"
  not group.alternatives[1].present
}

_alb_subnet_minimum_messages := {
  "Subnets": "Application load balancer requires at least 2 subnets",
  "SubnetMappings": "Application load balancer requires at least 2 subnet mappings"
}

# A balancer is an application one when its Type is "application" or left out.
_task10_application_type(type) if not type.present

_task10_application_type(type) if type.value == "application"

# Each list folded item by item together with the Type: a scenario under which the balancer is an
# application one and the list holds fewer than two items gives one finding holding under it.
violation contains with_scenario(
  make_diag_at("E3680", "ERROR", id, sprintf("Properties.%s", [property]), message),
  tally.conditions
) if {
  cfn_rule_active("E3680")
  some id in resources_of_type("AWS::ElasticLoadBalancingV2::LoadBalancer")
  some property, message in _alb_subnet_minimum_messages
  some tally in list_tallies(id, sprintf("Properties.%s", [property]), "", null, ["Properties.Type"])
  tally.items < 2
  _task10_application_type(tally.alternatives[0])
}
