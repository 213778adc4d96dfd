package resources

import rego.v1

_alb_subnet_minimum_messages := {
  "Subnets": "Application load balancer requires at least 2 subnets",
  "SubnetMappings": "Application load balancer requires at least 2 subnet mappings"
}

# A balancer is an application one when its Type is "application" or left out.
_alb_application_type(type) if not type.present

_alb_application_type(type) if type.value == "application"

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
  _alb_application_type(tally.alternatives[0])
}
