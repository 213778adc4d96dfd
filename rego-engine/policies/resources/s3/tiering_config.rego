package resources

import rego.v1

_tiering_minimum_days := {"ARCHIVE_ACCESS": 90, "DEEP_ARCHIVE_ACCESS": 180}

violation contains make_diag_full(
  "E3061", "ERROR", bucket,
  sprintf("Properties.IntelligentTieringConfigurations[%d].Tierings[%d].Days", [ci, ti]),
  sprintf("Days %v for %s must be between %d and %d", [days, tier, minimum, 730]),
  sprintf("Set Days between %d and 730", [minimum]), ""
) if {
  cfn_rule_active("E3061")
  some bucket in resources_of_type("AWS::S3::Bucket")
  configurations := resolve(bucket, "Properties.IntelligentTieringConfigurations")
  is_array(configurations)
  some ci, configuration in configurations
  tierings := object.get(configuration, "Tierings", [])
  is_array(tierings)
  some ti, tiering in tierings
  tier := object.get(tiering, "AccessTier", null)
  is_string(tier)
  days := object.get(tiering, "Days", null)
  is_number(days)
  minimum := _tiering_minimum_days[tier]
  _tiering_out_of_range(days, minimum)
}

_tiering_out_of_range(days, minimum) if days < minimum

_tiering_out_of_range(days, _) if days > 730
