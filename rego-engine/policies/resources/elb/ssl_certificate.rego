package resources

import rego.v1

# Each listener's protocol paired with its certificate, in every branch that can hold.
violation contains with_scenario(
  make_diag_at(
    "E3679", "ERROR", id, sprintf("Properties.Listeners.%d", [i]),
    sprintf("%s listener requires SSLCertificateId", [protocol])
  ),
  pair.conditions
) if {
  cfn_rule_active("E3679")
  some id in resources_of_type("AWS::ElasticLoadBalancing::LoadBalancer")
  some i in _list_indexes(id, "Properties.Listeners")
  listener := sprintf("Properties.Listeners.%d", [i])
  some pair in combined_alternatives([[id, concat("", [listener, ".Protocol"])], [id, concat("", [listener, ".SSLCertificateId"])]])
  not pair.alternatives[1].present
  protocol := pair.alternatives[0].value
  is_string(protocol)
  protocol in data.classic_load_balancer_certificate_protocols
}
