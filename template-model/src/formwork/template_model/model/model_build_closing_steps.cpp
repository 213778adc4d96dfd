// Steps over the Conditions and Rules sections, the SAM transform and the closing checks.
// Each runs at its fixed place in the build (see ModelBuild::run); the steps not yet
// written change nothing.
#include "formwork/template_model/model/model_build.hpp"

namespace formwork::template_model::model {

// Phase 1: the shape of every entry of the Conditions section (defects set aside in
// `condition_shape_defects_`).
void ModelBuild::check_condition_shapes() {}

// Phase 2: every entry of the Rules section, resolved under "__rule__" + name.
void ModelBuild::resolve_rules_entries() {}

// Fn::Equals whose answer is fixed.
void ModelBuild::check_constant_equals() {}

// Undefined conditions named by resources.
void ModelBuild::check_undefined_resource_conditions() {}

// Undefined conditions named by outputs.
void ModelBuild::check_undefined_output_conditions() {}

// Undefined conditions named inside conditions.
void ModelBuild::check_undefined_condition_references() {}

// Circular and equivalent conditions.
void ModelBuild::check_circular_and_equivalent_conditions() {}

// `metadata_json`.
void ModelBuild::read_metadata() {}

// `rules_json`, `template_rules` and the rule conditions registered in the condition model.
void ModelBuild::read_rules_section() {}

// The checks of the Rules section.
void ModelBuild::check_rules_section() {}

// `sam_globals` and their merge into `resources` (may add properties and spans).
void ModelBuild::merge_sam_globals() {}

// Under the SAM transform: `sam_implicit_resources`.
void ModelBuild::collect_sam_implicit_resources() {}

// Under the SAM transform: `globals_param_refs`.
void ModelBuild::collect_globals_param_refs() {}

// Under the SAM transform: the predicted transform errors.
void ModelBuild::check_sam_transform_errors() {}

// `is_cdk`.
void ModelBuild::detect_cdk() {}

// References made by outputs.
void ModelBuild::check_output_references() {}

}  // namespace formwork::template_model::model
