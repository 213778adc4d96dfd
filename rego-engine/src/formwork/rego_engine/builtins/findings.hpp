#pragma once
// The builtins that make finding objects, and the rule-activity test the built-in policies
// open every rule with.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// cfn_rule_active(rule_id): false only when the current validation suppresses the identifier
// everywhere; true for a non-string argument and outside any validation.
NativeResult cfn_rule_active(const Captured& captured, const Args& args);
// make_diag(rule_id, severity, resource, message)
NativeResult make_diag(const Captured& captured, const Args& args);
// make_diag_at(rule_id, severity, resource, path, message)
NativeResult make_diag_at(const Captured& captured, const Args& args);
// make_diag_full(rule_id, severity, resource, path, message, suggested_fix, documentation_url)
NativeResult make_diag_full(const Captured& captured, const Args& args);
// make_diag_related(rule_id, severity, resource, path, message, related)
NativeResult make_diag_related(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
