// Model-level checks over intrinsic functions, dynamic references and Fn::If conditions.
// Each step appends its defects to the model's list, in the build's order; the steps not
// yet written leave the list as it is.
#include "formwork/template_model/model/model_build.hpp"

namespace formwork::template_model::model {

// E9101: condition functions nested too deeply.
void ModelBuild::check_condition_function_nesting() {}

// Fn::GetAZs regions and the argument kinds of the intrinsic functions.
void ModelBuild::check_intrinsic_arguments() {}

// With the language-extensions transform: the arguments of Fn::ToJsonString and Fn::Length.
void ModelBuild::check_language_extension_arguments() {}

// Without the language-extensions transform: the functions and forms that need it.
void ModelBuild::check_language_extension_usage() {}

// The CreationPolicy attributes.
void ModelBuild::check_creation_policies() {}

// Dynamic references ("{{resolve:...}}") in template strings.
void ModelBuild::check_dynamic_references() {}

// Condition names used by Fn::If; fills `fn_if_conditions`.
void ModelBuild::check_fn_if_conditions() {}

// Outputs whose value is an Fn::Join with an empty delimiter; fills `output_empty_joins`.
void ModelBuild::collect_output_empty_joins() {}

// Pseudo-parameter names written as plain strings.
void ModelBuild::check_pseudo_parameter_strings() {}

// Parameters embedded in strings.
void ModelBuild::check_embedded_parameters() {}

}  // namespace formwork::template_model::model
