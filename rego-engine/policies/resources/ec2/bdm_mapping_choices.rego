package resources

import rego.v1

# Each alternative of each block-device mapping of every resource (the conditions on the way to
# it and inside it decided): its resource, its authored path, its value and the conditions it
# holds under. A value known only at deployment inside a mapping is a marker, present but never
# a name or a volume type.
_ebs_mapping_choices contains [id, path, alternative.value, alternative.conditions] if {
  some [id, base] in _ebs_list_holders
  some i in _list_indexes(id, base)
  path := sprintf("%s.%d", [base, i])
  some alternative in known_alternatives(id, path)
  "value" in object.keys(alternative)
}

_ebs_mapping_choices contains [id, path, alternative.value, alternative.conditions] if {
  some type in _template_types
  location := _ebs_double_wildcard[type]
  some id in resources_of_type(type)
  may_hold_property(id, _ebs_top_property(location.outer_prefix))
  some s in _list_indexes(id, location.outer_prefix)
  lists := sprintf("%s.%d.%s", [location.outer_prefix, s, location.middle_segments])
  some i in _list_indexes(id, lists)
  path := sprintf("%s.%d", [lists, i])
  some alternative in known_alternatives(id, path)
  "value" in object.keys(alternative)
}
