package resources

import rego.v1

_aliases_domain_pattern := `^(?:[a-z0-9\*](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$`

# The aliases written as text, each alternative of each item with its conditions; an item that
# only deployment decides (a parameter, a reference) is passed over.
_aliases_items contains [id, i, alias, alternative.conditions] if {
  some id in resources_of_type("AWS::CloudFront::Distribution")
  some i in _list_indexes(id, "Properties.DistributionConfig.Aliases")
  some alternative in value_alternatives(id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]))
  alias := alternative.value
  is_string(alias)
}

violation contains with_scenario(
  make_diag_at(
    "E3013", "ERROR", id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]),
    sprintf("CloudFront alias '%s' is not a valid domain name", [alias])
  ),
  conditions
) if {
  cfn_rule_active("E3013")
  some [id, i, alias, conditions] in _aliases_items
  not regex.match(_aliases_domain_pattern, alias)
}

violation contains with_scenario(
  make_diag_at(
    "E3013", "ERROR", id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]),
    sprintf("CloudFront alias '%s' has wildcard in invalid position", [alias])
  ),
  conditions
) if {
  cfn_rule_active("E3013")
  some [id, i, alias, conditions] in _aliases_items
  contains(alias, ".*.")
}
