#pragma once
// Native rules on retention periods left to their defaults, deprecated resource types, and
// security group ingress rules that open sensitive ports to the whole internet. Each reads
// its EvalContext only and never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::cel_engine::rules::best_practices {

// Resources whose retention properties are absent or may be null.
std::vector<diagnostics::Diagnostic> eval_retention_period_rules(const EvalContext& ctx);
// Resources of a type the reference data marks as deprecated.
std::vector<diagnostics::Diagnostic> eval_deprecated_resource_types(const EvalContext& ctx);
// Ingress rules of security groups and of stand-alone ingress resources open to any
// address that reach a sensitive port.
std::vector<diagnostics::Diagnostic> eval_sensitive_port_rules(const EvalContext& ctx);

// Appends the findings of one ingress rule at `rule_path` (a dotted property path).
void check_sg_rule(std::vector<diagnostics::Diagnostic>& out, const Model& model, std::string_view logical_id,
                   std::string_view rule_path, const std::vector<std::uint16_t>& sensitive_ports);

// One alternative of a rule member (as the ingress checks read it) coerced to text or to a
// signed integer; none when it is absent, not known before deployment, or does not coerce.
std::optional<std::string> alternative_str(const template_model::resolver::ResolvedValuePtr& value);
std::optional<std::int64_t> alternative_i64(const template_model::resolver::ResolvedValuePtr& value);

}  // namespace formwork::cel_engine::rules::best_practices
