#pragma once
// The builtins that let a policy judge every way a resource can be deployed: the condition
// scenarios of its properties, the authored node behind a value in one scenario, whether a
// value stays unresolved in some scenario; and, for the builtins that read one whole, a value
// with its Fn::If structure kept.
#include <cstddef>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// The condition scenarios one policy question may take for one resource. A question whose
// value has more is stopped for that resource: the builtin answers undefined and the stop is
// recorded, so the engine reports it instead of the package failing as a whole.
inline constexpr std::size_t POLICY_QUESTION_SCENARIO_LIMIT = 4'096;

// properties_scenarios(logical_id, names): one object per scenario of the named properties
NativeResult properties_scenarios(const ModelCall<1>& call);
// scenario_source_path(logical_id, path, conditions)
NativeResult scenario_source_path(const ModelCall<2>& call);
// has_unresolved_scenario(logical_id, path); true outside a validation
NativeResult has_unresolved_scenario(const ModelCall<2>& call);

// The value with each Fn::If kept as {"Fn::If": [condition, if true, if false]} inside lists
// and maps; everything else in its static form.
Json resolved_to_json_preserving_conditionals(const ResolvedValue& value);

}  // namespace formwork::rego_engine::builtins
