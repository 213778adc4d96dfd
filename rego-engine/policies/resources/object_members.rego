package resources

import rego.v1

# The conditions under which the value at the path is an object (whether or not its parts are
# known) that sets none of the members `keys` (a branch that removes a member included; an
# object written out in full sets a member it names, even as null): one object of conditions
# per combination of the values that can hold together.
_object_without_members(id, path, keys) := {pair.conditions |
  reads := array.concat([[id, path]], [[id, sprintf("%s.%s", [path, key])] | some key in keys])
  some pair in combined_alternatives(reads)
  pair.alternatives[0].kind == "object"
  _object_members_unset(pair.alternatives, keys)
}

_object_members_unset(alternatives, keys) if {
  written := alternatives[0].value
  count([key | some key in keys; key in object.keys(written)]) == 0
}

_object_members_unset(alternatives, _) if {
  not "value" in object.keys(alternatives[0])
  count([1 | some i, alternative in alternatives; i > 0; alternative.present]) == 0
}

# The authored indexes of the list at the path, in every alternative of it.
_list_indexes(id, path) := numbers.range(0, n - 1) if {
  n := most_list_items(id, path)
  n > 0
}
