package resources

import rego.v1

_aliases_domain_pattern := `^(?:[a-z0-9\*](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$`

# The aliases written as text; an item that only deployment decides (a parameter, a reference)
# is passed over.
_aliases_items contains [id, i, alias] if {
  some id in resources_of_type("AWS::CloudFront::Distribution")
  aliases := resolve(id, "Properties.DistributionConfig.Aliases")
  is_array(aliases)
  some i, alias in aliases
  is_string(alias)
  not is_dynamic(id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]))
}

violation contains make_diag_at(
  "E3013", "ERROR", id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]),
  sprintf("CloudFront alias '%s' is not a valid domain name", [alias])
) if {
  cfn_rule_active("E3013")
  some [id, i, alias] in _aliases_items
  not regex.match(_aliases_domain_pattern, alias)
}

violation contains make_diag_at(
  "E3013", "ERROR", id, sprintf("Properties.DistributionConfig.Aliases.%d", [i]),
  sprintf("CloudFront alias '%s' has wildcard in invalid position", [alias])
) if {
  cfn_rule_active("E3013")
  some [id, i, alias] in _aliases_items
  contains(alias, ".*.")
}
