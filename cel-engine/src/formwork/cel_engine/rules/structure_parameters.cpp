#include "formwork/cel_engine/rules/structure_steps.hpp"

namespace formwork::cel_engine::rules::structure {

void step_parameter_names(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_parameter_allowed_values(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_parameter_numbers(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_image_id_parameters(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_password_parameters(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_parameter_default_constraints(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

}  // namespace formwork::cel_engine::rules::structure
