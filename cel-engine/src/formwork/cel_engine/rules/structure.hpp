#pragma once
// The structure family of native rules: the shape of the template as a whole, its sections,
// the declarations of parameters, outputs, mappings and conditions, the logical IDs and the
// lifecycle policies of resources (`eval_structure`), and the size of the template body with
// the parameters' allowed patterns (`eval_template_size_and_transforms`).
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine::rules::structure {

// Runs the structure checks in their fixed order and returns their findings in the order
// they were made. Never fails.
std::vector<diagnostics::Diagnostic> eval_structure(const EvalContext& ctx);

// The template body size (the bytes the caller passed) against the inline and
// the absolute maximum, then every parameter AllowedPattern the service would reject.
std::vector<diagnostics::Diagnostic> eval_template_size_and_transforms(const EvalContext& ctx);

}  // namespace formwork::cel_engine::rules::structure
