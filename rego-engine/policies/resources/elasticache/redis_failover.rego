package resources

import rego.v1

# Each scenario of the three settings is judged on its own, and its finding holds under it.
violation contains with_scenario(
  make_diag_at(
    "E3026", "ERROR", id, "Properties.AutomaticFailoverEnabled",
    "AutomaticFailoverEnabled must be true when NumCacheClusters > 1 and Engine is 'redis'"
  ),
  s.conditions
) if {
  cfn_rule_active("E3026")
  some id in resources_of_type("AWS::ElastiCache::ReplicationGroup")
  not has_property(id, "Properties.NumNodeGroups")
  some s in properties_scenarios(id, ["Engine", "NumCacheClusters", "AutomaticFailoverEnabled"])
  _resource_scenario_reachable(id, s.conditions)
  p := s.properties
  p.Engine = "redis"
  clusters := p.NumCacheClusters
  is_number(clusters)
  clusters > 1
  # Stated as false ("false" written as text included); left out, or a value only deployment
  # knows in this scenario (a parameter's Ref, a function), the group deploys as written.
  setting := p.AutomaticFailoverEnabled
  not is_object(setting)
  coerce_to_bool(setting) == false
}
