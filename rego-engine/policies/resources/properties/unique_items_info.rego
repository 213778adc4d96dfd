package resources

import rego.v1

_unique_info_scalar(x) if is_string(x)

_unique_info_scalar(x) if is_number(x)

_unique_info_scalar(x) if is_boolean(x)

# Values compare by type and text; the duplicate is the first value that also occurs earlier in
# the list. Sorting (key, position) pairs puts the occurrences of a value side by side, so the
# search stays O(n log n) on long lists.
_unique_info_key(x) := [type_name(x), sprintf("%v", [x])]

_unique_info_first_duplicate(items) := kept[min(later)] if {
  kept := [x | some x in items; _unique_info_scalar(x)]
  keyed := sort([[_unique_info_key(x), i] | some i, x in kept])
  later := {pair[1] | some n, pair in keyed; n > 0; keyed[n - 1][0] == pair[0]}
  count(later) > 0
}

_unique_info_format(x) := sprintf("\"%s\"", [x]) if is_string(x)

# A number as written, fraction included: 1.5 repeated is shown as 1.5, not 1.
_unique_info_format(x) := sprintf("%v", [x]) if is_number(x)

_unique_info_format(x) := sprintf("%v", [x]) if is_boolean(x)

# The value as written holds a part the model works out (a branch chosen by a condition, an
# item it resolves), at any depth: only a list written out in full is judged, so the check
# does not judge one scenario of a list that deployment chooses.
_unique_info_worked_out(written) if {
  walk(written, [_, v])
  is_object(v)
  some key, _ in v
  is_string(key)
  startswith(key, "__")
}

_unique_info_element_from_intrinsic(name, p, items) if {
  some i, _ in items
  is_from_intrinsic(name, sprintf("Properties.%s.%d", [p, i]))
}

violation contains make_diag_at(
  "I3037", "INFO", name, concat("", ["Properties.", p]),
  sprintf("Array property '%s' contains duplicate value: %s", [p, _unique_info_format(duplicate)])
) if {
  cfn_rule_active("I3037")
  some name, resource in input.resources
  some p, written in resource.properties
  # a value written as a single text, number or boolean resolves to itself, never to a list; a
  # map either settles that it holds no single values or holds a member the model works out
  # ("__...") at its top, which the worked-out test turns away: maps (most values, a Ref or a
  # FindInMap among them) are turned away first, by their kind, before any host call
  not is_object(written)
  not is_string(written)
  not is_number(written)
  not is_boolean(written)
  # the value as written may resolve to a list of single values
  not settles_no_single_values(written)
  # a list holding a worked-out item (a list of Refs) is turned away before the path is built
  not _unique_info_worked_out(written)
  p != "Command"
  # a value an intrinsic function works out (a Ref, a FindInMap ...) is not judged; asked before
  # the schema, as it settles most of the values that get this far
  path := concat("", ["Properties.", p])
  not is_from_intrinsic(name, path)
  # the few values that get this far are looked up in the schema's list as it is: a set of it
  # would cost more to build than the scans it saves
  p in schema_properties(resource.resourceType)
  schema_requires_unique_items(resource.resourceType, p) == false
  items := resolve(name, path)
  is_array(items)
  # a duplicate needs two single values, and two of them equal: values of one key are equal
  singles := [x | some x in items; type_name(x) in {"string", "number", "boolean"}]
  count(singles) > 1
  count({x | some x in singles}) < count(singles)
  duplicate := _unique_info_first_duplicate(items)
  not _unique_info_element_from_intrinsic(name, p, items)
}

# A list that conditions choose (the whole Properties, the list or an item of it under Fn::If):
# each alternative with a repeated single value, under the scenario it holds in. A list that an
# intrinsic function builds is not judged, as written directly: an alternative is exempt where
# its own branches use one.
violation contains with_scenario(
  make_diag_at(
    "I3037", "INFO", name, path,
    sprintf("Array property '%s' contains duplicate value: %s", [p, _unique_info_format(duplicate)])
  ),
  alternative.conditions
) if {
  cfn_rule_active("I3037")
  some name, resource in input.resources
  names := {n | some n in schema_properties(resource.resourceType)}
  some p in conditional_property_names(resource, names)
  p != "Command"
  schema_requires_unique_items(resource.resourceType, p) == false
  path := concat("", ["Properties.", p])
  some alternative in chosen_list_alternatives(name, path)
  duplicate := _unique_info_first_duplicate(alternative.value)
  not built_by_intrinsic_in_a_branch(name, path, alternative.conditions)
}
