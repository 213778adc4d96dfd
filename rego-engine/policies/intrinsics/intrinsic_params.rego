package intrinsics

import rego.v1

_getazs_call(node) if {
  is_object(node)
  node["Fn::GetAZs"]
}

# A node below an Fn::GetAZs call is not searched: the search of a value stops at the first
# Fn::GetAZs on each branch.
_getazs_nested(root, path) if {
  some i, _ in path
  i > 0
  _getazs_call(object.get(root, array.slice(path, 0, i), null))
}

_getazs_invalid_regions(value) := {region |
  root := {"value": value}
  walk(value, [path, node])
  is_object(node)
  region := node["Fn::GetAZs"]
  is_string(region)
  region != ""
  not is_valid_region(region)
  not _getazs_nested(root, array.concat(["value"], path))
}

violation contains diag if {
  cfn_rule_active("E1015")
  some id, resource in input.resources
  # properties with no key or string naming Fn::GetAZs hold no call: asked once of the whole
  # block, as it settles nearly every resource, before its values are asked one by one
  holds_text(resource.properties, "Fn::GetAZs")
  some _, value in resource.properties
  # a value with no key or string naming Fn::GetAZs holds no call, and its walk is skipped
  holds_text(value, "Fn::GetAZs")
  # only a map or a list can hold a call
  not is_string(value)
  not is_number(value)
  not is_boolean(value)
  not is_null(value)
  some region in _getazs_invalid_regions(value)
  diag := make_diag("E1015", "ERROR", id, sprintf("Fn::GetAZs parameter '%s' is not a valid region", [region]))
}

violation contains diag if {
  cfn_rule_active("E1016")
  some id, refs in _ref_refs
  some ref in refs
  ref.target = "AWS::StackName"
  contains(ref.sourcePath, "Fn::ImportValue")
  diag := make_diag_at("E1016", "ERROR", id, ref.sourcePath, "Fn::ImportValue cannot use Ref to 'AWS::StackName'")
}
