package resources

import rego.v1

violation contains with_scenario(
  make_diag_related(
    "E3060", "ERROR", finding.subnetId, "Properties.CidrBlock", finding.message,
    [{"resource": finding.earlierSubnetId, "message": finding.earlierSubnetMessage}]
  ),
  finding.conditions
) if {
  cfn_rule_active("E3060")
  some finding in overlapping_subnet_findings()
}
