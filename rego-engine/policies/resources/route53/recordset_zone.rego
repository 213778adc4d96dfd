package resources

import rego.v1

# DNS names compare without regard to letter case, so "App.Zone.Test" lies in "zone.test".
_record_name_in_zone(name, zone) if endswith(lower(name), lower(zone))

# With one trailing dot taken off each; a name equal to the zone name ends with it too.
_record_name_in_zone(name, zone) if endswith(trim_suffix(lower(name), "."), trim_suffix(lower(zone), "."))

violation contains with_scenario(
  make_diag_at(
    "E3041", "ERROR", id, "Properties.Name",
    sprintf("RecordSet Name '%s' is not a subdomain of HostedZoneName '%s'", [name, zone])
  ),
  record.conditions
) if {
  cfn_rule_active("E3041")
  some id in resources_of_type("AWS::Route53::RecordSet")
  some record in combined_alternatives([[id, "Properties.Name"], [id, "Properties.HostedZoneName"]])
  name := record.alternatives[0].value
  zone := record.alternatives[1].value
  is_string(name)
  is_string(zone)
  not _record_name_in_zone(name, zone)
}
