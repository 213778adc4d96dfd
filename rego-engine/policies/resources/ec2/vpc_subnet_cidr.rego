package resources

import rego.v1

violation contains with_scenario(
  make_diag_at("E3059", "ERROR", finding.subnetId, "Properties.CidrBlock", finding.message),
  finding.conditions
) if {
  cfn_rule_active("E3059")
  some finding in subnets_outside_vpc_findings()
}
