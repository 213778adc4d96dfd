package resources

import rego.v1

_tiering_minimum_days := {"ARCHIVE_ACCESS": 90, "DEEP_ARCHIVE_ACCESS": 180}

violation contains with_scenario(
  make_diag_full(
    "E3061", "ERROR", bucket,
    sprintf("Properties.IntelligentTieringConfigurations[%d].Tierings[%d].Days", [ci, ti]),
    sprintf("Days %v for %s must be between %d and %d", [days, tier, minimum, 730]),
    sprintf("Set Days between %d and 730", [minimum]), ""
  ),
  tiering.conditions
) if {
  cfn_rule_active("E3061")
  some bucket in resources_of_type("AWS::S3::Bucket")
  some ci in _list_indexes(bucket, "Properties.IntelligentTieringConfigurations")
  tierings := sprintf("Properties.IntelligentTieringConfigurations.%d.Tierings", [ci])
  some ti in _list_indexes(bucket, tierings)
  at := sprintf("%s.%d", [tierings, ti])
  some tiering in combined_alternatives([[bucket, sprintf("%s.Days", [at])], [bucket, sprintf("%s.AccessTier", [at])]])
  tier := tiering.alternatives[1].value
  is_string(tier)
  days := tiering.alternatives[0].value
  is_number(days)
  minimum := _tiering_minimum_days[tier]
  _tiering_out_of_range(days, minimum)
}

_tiering_out_of_range(days, minimum) if days < minimum

_tiering_out_of_range(days, _) if days > 730
