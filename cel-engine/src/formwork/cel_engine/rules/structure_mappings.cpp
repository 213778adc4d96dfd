#include "formwork/cel_engine/rules/structure_steps.hpp"

namespace formwork::cel_engine::rules::structure {

void step_mapping_name_lengths(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_mapping_sizes(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

void step_mapping_formats(const EvalContext&, std::vector<diagnostics::Diagnostic>&) {}

}  // namespace formwork::cel_engine::rules::structure
