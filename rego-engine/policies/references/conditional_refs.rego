package references

import rego.v1

# The Fn::If conditions around the reference, with the source's own condition, force the
# target's condition true. A piece "!C" stands for the false branch of C.
_reference_guarded(ref, source_condition, target_condition) if {
  some piece in split(object.get(ref, "conditionContext", ""), ",")
  piece != ""
  not startswith(piece, "!")
  conjunction_implies(source_condition, piece, target_condition)
}

_reference_guarded(ref, source_condition, target_condition) if {
  some piece in split(object.get(ref, "conditionContext", ""), ",")
  startswith(piece, "!")
  not is_satisfiable(_guard_assignment(trim_prefix(piece, "!"), source_condition, target_condition))
}

# All the Fn::If conditions around the reference together, with the source's own condition
# true, cannot hold with the target's condition false: the branch holds only where every guard
# does, so the parameters' allowed values may rule the target's absence out only together.
_reference_guarded(ref, source_condition, target_condition) if {
  guards := _context_guards(object.get(ref, "conditionContext", ""))
  count(guards) > 1
  choices := array.concat([_context_choice(piece) | some piece in guards], _source_choice(source_condition, target_condition))
  _choices_cannot_hold(choices)
}

_context_guards(context) := [piece | some piece in split(context, ","); trim_prefix(piece, "!") != ""]

# A guard as a [name, truth] pair.
_context_choice(piece) := [trim_prefix(piece, "!"), false] if startswith(piece, "!")

_context_choice(piece) := [piece, true] if not startswith(piece, "!")

# The target's condition false and the source's true.
_source_choice(null, target_condition) := [[target_condition, false]]

_source_choice(source_condition, target_condition) := [[target_condition, false], [source_condition, true]] if {
  source_condition != null
}

# A condition set both ways cannot hold; otherwise the solver answers.
_choices_cannot_hold(choices) if _choices_disagree(choices)

_choices_cannot_hold(choices) if {
  not _choices_disagree(choices)
  not is_satisfiable({name: value | some [name, value] in choices})
}

_choices_disagree(choices) if {
  some [name, value] in choices
  some [other, other_value] in choices
  name == other
  value != other_value
}

_guard_assignment(guard, null, target_condition) := object.union({guard: false}, {target_condition: false})

_guard_assignment(guard, source_condition, target_condition) := object.union(
  object.union({guard: false}, {target_condition: false}),
  {source_condition: true}
) if source_condition != null

# Some resource has a condition of its own, asked once per validation: a template without one
# has no conditional target, so its references need not be read.
_has_conditional_target if {
  some _, resource in input.resources
  resource.condition != null
}

violation contains make_diag_full(
  "W1001", "WARN", id, ref.sourcePath,
  sprintf("Reference to '%s' which is conditional on '%s' - target may not exist", [ref.target, target_condition]),
  "Add a Condition to the referencing resource that implies the target's condition", ""
) if {
  cfn_rule_active("W1001")
  _has_conditional_target
  some id, resource in input.resources
  some ref in resource.outgoingRefs
  ref.kind in {"Ref", "GetAtt"}
  # The target's condition read from its record, the same the model answers for the resource:
  # neither a host call nor a function call per reference.
  target_condition := input.resources[ref.target].condition
  target_condition != null
  source_condition := resource_condition(id)
  not condition_implies(source_condition, target_condition)
  not _reference_guarded(ref, source_condition, target_condition)
}

violation contains make_diag_full(
  "W1001", "WARN", "", edge.sourcePath,
  sprintf("Reference to '%s' which is conditional on '%s' - target may not exist", [edge.target, target_condition]),
  "Add a Condition to the output that implies the target's condition", ""
) if {
  cfn_rule_active("W1001")
  _has_conditional_target
  some edge in input.edges
  edge.kind in {"Ref", "GetAtt"}
  startswith(edge.source, "__output__")
  target_condition := input.resources[edge.target].condition
  target_condition != null
  output := object.get(object.get(input, "outputs", {}), substring(edge.source, 10, -1), {})
  output_condition := object.get(output, "condition", null)
  not condition_implies(output_condition, target_condition)
  not _reference_guarded(edge, output_condition, target_condition)
}
