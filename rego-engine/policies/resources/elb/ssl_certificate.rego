package resources

import rego.v1

# Each listener at its authored position, once per way the conditions choose it.
violation contains with_scenario(make_diag_at(
  "E3679", "ERROR", id, sprintf("Properties.Listeners.%d", [i]),
  sprintf("%s listener requires SSLCertificateId", [protocol])
), alternative.conditions) if {
  cfn_rule_active("E3679")
  some id in resources_of_type("AWS::ElasticLoadBalancing::LoadBalancer")
  n := most_list_items(id, "Properties.Listeners")
  n > 0
  some i in numbers.range(0, n - 1)
  some alternative in known_alternatives(id, sprintf("Properties.Listeners.%d", [i]))
  listener := object.get(alternative, "value", null)
  is_object(listener)
  protocol := object.get(listener, "Protocol", "")
  protocol in data.classic_load_balancer_certificate_protocols
  not "SSLCertificateId" in object.keys(listener)
}
