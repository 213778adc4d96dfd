package resources

import rego.v1

violation contains make_diag_at("E3059", "ERROR", finding.subnetId, "Properties.CidrBlock", finding.message) if {
  cfn_rule_active("E3059")
  some finding in subnets_outside_vpc_findings()
}
