package resources

import rego.v1

violation contains make_diag_at(
  "E3026", "ERROR", id, "Properties.AutomaticFailoverEnabled",
  "AutomaticFailoverEnabled must be true when NumCacheClusters > 1 and Engine is 'redis'"
) if {
  cfn_rule_active("E3026")
  some id in resources_of_type("AWS::ElastiCache::ReplicationGroup")
  not has_property(id, "Properties.NumNodeGroups")
  not is_dynamic(id, "Properties.AutomaticFailoverEnabled")
  some p in _property_scenarios(id, ["Engine", "NumCacheClusters", "AutomaticFailoverEnabled"])
  p.Engine = "redis"
  clusters := p.NumCacheClusters
  is_number(clusters)
  clusters > 1
  # Stated as false ("false" written as text included); left out, the group deploys as written.
  coerce_to_bool(p.AutomaticFailoverEnabled) == false
}
