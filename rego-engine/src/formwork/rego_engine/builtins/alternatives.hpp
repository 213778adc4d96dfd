#pragma once
// The builtins that give a policy the alternatives of conditional values, read by the model's
// one reader of them (value_alternatives.hpp), and the one that attaches the scenario of an
// alternative to a finding. Each alternative is an object:
//   {"conditions": {name: truth, ...}, "present": bool, "value": v, "ref": target, "kind": k,
//    "candidate": c}
// where "value" is there only for a value every part of which is known before deployment,
// "ref" only for a reference (to a parameter, a resource or a pseudo parameter; "ref_kind" is
// "Ref" or "GetAtt" for those two forms, "ref_attr" the attribute of a GetAtt), and "kind" only for
// a literal, list or object ("object", "array", "string", "number", "boolean"; a list or object
// some of whose parts are not known included), and "candidate" only for a parameter with
// allowed values (its first literal one). value_alternatives also gives "intrinsic": whether
// the alternative is written as an intrinsic function (a Ref included) in its branch, so a
// policy that exempts such a value written directly exempts it in a branch too.
#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::rego_engine::builtins {

// A scenario as {name: truth, ...}.
Json conditions_json(const template_model::resolved_value::ConditionScenario& scenario);
// One alternative's value as above, without "conditions".
Json alternative_json(const template_model::resolver::ResolvedValuePtr& value);

// value_alternatives(logical_id, path): the reachable alternatives of the value at the path.
NativeResult value_alternatives(const ModelCall<2>& call);
// combined_alternatives([[logical_id, path], ...]): the combinations of the paths' alternatives
// that can hold together, each {"conditions": {...}, "alternatives": [one object per path, as
// above without its own "conditions"]}.
NativeResult combined_alternatives(const ModelCall<0>& call);
// with_scenario(finding, conditions): the finding holding under the conditions (unchanged for
// an empty object).
NativeResult with_scenario(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
