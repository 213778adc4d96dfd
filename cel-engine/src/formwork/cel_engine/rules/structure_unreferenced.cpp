#include "formwork/cel_engine/rules/structure_steps.hpp"

namespace formwork::cel_engine::rules::structure {

void step_unreferenced_parameters(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_unreferenced_mappings(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_unreferenced_conditions(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

}  // namespace formwork::cel_engine::rules::structure
