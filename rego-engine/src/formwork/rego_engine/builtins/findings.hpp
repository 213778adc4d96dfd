#pragma once
// The builtins that make finding objects, and the rule-activity test the built-in policies
// open every rule with.
#include <string_view>

#include "formwork/rego_engine/builtins/conventions.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::rego_engine::builtins {

// False only when the current validation suppresses the rule identifier everywhere; true
// outside any validation.
bool rule_active(std::string_view rule_id);
// cfn_rule_active(rule_id): rule_active(rule_id); true for a non-string argument.
NativeResult cfn_rule_active(const Captured& captured, const Args& args);
// make_diag(rule_id, severity, resource, message)
NativeResult make_diag(const ModelCall<4>& call);
// listing_charge(rule_id, parts): charges the byte length of the message the string parts make
// to the rule's listing budget of this validation; false once it is spent (true outside one).
NativeResult listing_charge(const Captured& captured, const Args& args);
// make_diag_at(rule_id, severity, resource, path, message)
NativeResult make_diag_at(const ModelCall<5>& call);
// make_diag_full(rule_id, severity, resource, path, message, suggested_fix, documentation_url)
NativeResult make_diag_full(const ModelCall<7>& call);
// make_diag_related(rule_id, severity, resource, path, message, related)
NativeResult make_diag_related(const ModelCall<5>& call);

// The members every finding object carries, in the order the finding builtins write them.
Json finding_object(std::string_view rule_id, std::string_view severity, std::string_view resource,
                    std::string_view path, std::string_view message);
// Adds the four span members, only when the model places the finding.
void put_found_span(Json& out, const template_model::SourceSpan& span);

}  // namespace formwork::rego_engine::builtins
