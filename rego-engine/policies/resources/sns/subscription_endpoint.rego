package resources

import rego.v1

_subscription_expected := {
  "sqs": ["AWS::SQS::Queue", "an SQS Queue"],
  "lambda": ["AWS::Lambda::Function", "a Lambda Function"],
}

violation contains with_scenario(
  make_diag_at(
    "W3694", "WARN", subscription, "Properties.Endpoint",
    sprintf("Endpoint references '%s' (type '%s') but Protocol '%s' expects %s", [target, tt, protocol, expected[1]])
  ),
  joined
) if {
  cfn_rule_active("W3694")
  some subscription in resources_of_type("AWS::SNS::Subscription")
  some [target, endpoint_conditions] in _reference_alternatives(subscription, "Properties.Endpoint")
  tt := get_resource(target).resourceType
  some alternative in value_alternatives(subscription, "Properties.Protocol")
  _scenario_conditions_compatible(subscription, endpoint_conditions, alternative.conditions)
  joined := object.union(endpoint_conditions, alternative.conditions)
  protocol := alternative.value
  expected := _subscription_expected[protocol]
  tt != expected[0]
}
