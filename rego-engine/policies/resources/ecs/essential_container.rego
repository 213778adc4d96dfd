package resources

import rego.v1

# Folded item by item: each scenario under which the list holds two containers or more, none of
# them other than stated non-essential, gives one finding holding under it.
violation contains with_scenario(
  make_diag("E3042", "ERROR", id, "At least one container definition must have Essential set to true"),
  tally.conditions
) if {
  cfn_rule_active("E3042")
  some id in resources_of_type("AWS::ECS::TaskDefinition")
  some tally in list_tallies(id, "Properties.ContainerDefinitions", "Essential", false, [])
  tally.items >= 2
  tally.others == 0
}
