package resources

import rego.v1

_provisioned_throughput_messages := {
  "explicit_provisioned": "ProvisionedThroughput is required when BillingMode is 'PROVISIONED'",
  "default_provisioned": "ProvisionedThroughput is required when BillingMode defaults to 'PROVISIONED'"
}

# One finding per scenario the flag holds under.
violation contains with_scenario(
  make_diag_full(
    "E3639", "ERROR", id, "Properties.ProvisionedThroughput", message,
    "Add ProvisionedThroughput or set BillingMode to 'PAY_PER_REQUEST'", ""
  ),
  conditions
) if {
  cfn_rule_active("E3639")
  some id in resources_of_type("AWS::DynamoDB::Table")
  analysis := dynamodb_scenario_analysis(id)
  some key, message in _provisioned_throughput_messages
  analysis[concat("", [key, "_missing_throughput"])] == true
  some conditions in analysis[concat("", [key, "_scenarios"])]
}
