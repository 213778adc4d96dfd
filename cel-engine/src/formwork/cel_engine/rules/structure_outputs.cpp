#include "formwork/cel_engine/rules/structure_steps.hpp"

namespace formwork::cel_engine::rules::structure {

void step_output_names(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_output_values(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_output_references(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_output_export_names(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

}  // namespace formwork::cel_engine::rules::structure
