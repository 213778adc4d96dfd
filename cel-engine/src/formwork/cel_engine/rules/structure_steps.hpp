#pragma once
// Steps of the structure rule function that judge the template's declarations: parameter
// names, types, defaults and uses; output names, values, references and export names;
// mapping names, sizes and key formats; and declarations nothing refers to. The structure
// function calls them in its fixed order; each appends its findings to `out` and never fails.
#include <string_view>
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"

namespace re2 {
class RE2;
}

namespace formwork::cel_engine {
struct EvalContext;
}

namespace formwork::cel_engine::rules::structure {

// The process-wide patterns of the structure rules, compiled once on first use:
// a plain decimal number; a mapping's top-level key.
const re2::RE2& num_re();
const re2::RE2& mapping_top_key_re();
// True when the text is not empty and every byte is an ASCII letter or digit: what the pattern
// "^[a-zA-Z0-9]+$" matches, answered without the pattern engine.
bool is_alphanumeric(std::string_view text);

// Parameter names and types.
void step_parameter_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Output names.
void step_output_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Mapping name lengths.
void step_mapping_name_lengths(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Outputs without a value.
void step_output_values(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Mapping sizes (top-level keys, attributes per key).
void step_mapping_sizes(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Mapping name, key and attribute formats.
void step_mapping_formats(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Parameters nothing refers to.
void step_unreferenced_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Mappings no Fn::FindInMap names.
void step_unreferenced_mappings(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Conditions nothing uses.
void step_unreferenced_conditions(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Parameter defaults among the allowed values.
void step_parameter_allowed_values(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// References made by outputs.
void step_output_references(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Numbers of Number parameters.
void step_parameter_numbers(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Empty export names.
void step_output_export_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Parameters that feed image ids without an image-id type.
void step_image_id_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Password-like parameters that do not hide their value.
void step_password_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);
// Parameter defaults within the parameter's own constraints.
void step_parameter_default_constraints(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out);

}  // namespace formwork::cel_engine::rules::structure
