package resources

import rego.v1

violation contains with_scenario(
  make_diag_full(
    "E3022", "ERROR", item.resourceId, "Properties.SubnetId", item.message,
    "Associate each subnet with exactly one route table", ""
  ),
  item.conditions
) if {
  cfn_rule_active("E3022")
  some item in duplicate_subnet_route_table_associations()
}
