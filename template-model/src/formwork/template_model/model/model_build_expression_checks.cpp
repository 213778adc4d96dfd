// Model-level checks over intrinsic functions, dynamic references and Fn::If conditions.
// Each step appends its defects to the model's list, in the build's order; the steps not
// yet written leave the list as it is.
#include "formwork/template_model/model/model_build.hpp"

#include "formwork/template_model/checks/model_checks.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::model {

// E9101: condition functions nested too deeply.
void ModelBuild::check_condition_function_nesting() { checks::check_condition_nesting(m_); }

// Fn::GetAZs regions and the argument kinds of the intrinsic functions.
void ModelBuild::check_intrinsic_arguments() { checks::check_regions_and_argument_kinds(m_); }

// With the language-extensions transform: the arguments of Fn::ToJsonString and Fn::Length.
void ModelBuild::check_language_extension_arguments() { checks::check_json_string_and_length_arguments(m_); }

// Without the language-extensions transform: the functions and forms that need it.
void ModelBuild::check_language_extension_usage() { checks::check_transform_required(m_); }

// The CreationPolicy attributes.
void ModelBuild::check_creation_policies() { checks::check_creation_policies(m_); }

// Dynamic references ("{{resolve:...}}") in template strings.
void ModelBuild::check_dynamic_references() { checks::check_dynamic_references(m_); }

// Condition names used by Fn::If; fills `fn_if_conditions`.
void ModelBuild::check_fn_if_conditions() { checks::check_fn_if_conditions(m_); }

// Outputs whose value is an Fn::Join with an empty delimiter, and the outputs' Fn::Select
// indexes out of range; fills `output_empty_joins` and `output_select_indexes`.
void ModelBuild::collect_output_empty_joins() { checks::collect_output_empty_joins(m_, *resolver_); }

// Pseudo-parameter names written as plain strings.
void ModelBuild::check_pseudo_parameter_strings() { checks::check_pseudo_parameter_strings(m_, *resolver_); }

// Parameters embedded in strings.
void ModelBuild::check_embedded_parameters() { checks::check_embedded_parameters(m_, *resolver_); }

}  // namespace formwork::template_model::model
