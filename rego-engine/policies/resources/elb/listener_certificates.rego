package resources

import rego.v1

violation contains with_scenario(
  make_diag_at("E3676", "ERROR", id, "Properties.Certificates", sprintf("%s listener requires Certificates", [protocol])),
  listener.conditions
) if {
  cfn_rule_active("E3676")
  some id in resources_of_type("AWS::ElasticLoadBalancingV2::Listener")
  some listener in combined_alternatives([[id, "Properties.Protocol"], [id, "Properties.Certificates"]])
  protocol := listener.alternatives[0].value
  is_string(protocol)
  protocol in data.load_balancer_v2_certificate_protocols
  not listener.alternatives[1].present
}
