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
