package resources

import rego.v1

violation contains make_diag_at(
  "E3679", "ERROR", id, sprintf("Properties.Listeners.%d", [item.index]),
  sprintf("%s listener requires SSLCertificateId", [protocol])
) if {
  cfn_rule_active("E3679")
  some id in resources_of_type("AWS::ElasticLoadBalancing::LoadBalancer")
  some item in flatten_list(id, "Properties.Listeners")
  is_object(item.value)
  protocol := object.get(item.value, "Protocol", "")
  protocol in data.classic_load_balancer_certificate_protocols
  not "SSLCertificateId" in object.keys(item.value)
}
