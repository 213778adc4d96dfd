// Steps over the Conditions and Rules sections, the SAM transform and the closing checks.
// Each runs at its fixed place in the build (see ModelBuild::run).
#include "formwork/template_model/model/model_build.hpp"

#include "formwork/template_model/checks/closing.hpp"
#include "formwork/template_model/checks/condition_checks.hpp"
#include "formwork/template_model/checks/rules_section.hpp"

namespace formwork::template_model::model {

// Phase 1: the shape of every entry of the Conditions section (defects set aside in
// `condition_shape_defects_`).
void ModelBuild::check_condition_shapes() { checks::check_condition_shapes(m_.ir, condition_shape_defects_); }

// Phase 2: every entry of the Rules section, resolved under "__rule__" + name.
void ModelBuild::resolve_rules_entries() { checks::resolve_rule_expressions(m_.ir, *resolver_); }

// Fn::Equals whose answer is fixed.
void ModelBuild::check_constant_equals() { checks::check_constant_equals(m_.condition_model(), m_.ir.spans, m_.defects); }

// Undefined conditions named by resources.
void ModelBuild::check_undefined_resource_conditions() { checks::check_undefined_resource_conditions(m_, m_.defects); }

// Undefined conditions named by outputs.
void ModelBuild::check_undefined_output_conditions() { checks::check_undefined_output_conditions(m_, m_.defects); }

// Undefined conditions named inside conditions.
void ModelBuild::check_undefined_condition_references() {
  checks::check_condition_references(m_.condition_model(), m_.ir.spans, m_.defects);
}

// Circular and equivalent conditions.
void ModelBuild::check_circular_and_equivalent_conditions() {
  checks::check_condition_cycles(m_.condition_model(), m_.ir.spans, m_.defects);
  checks::check_equivalent_conditions(m_.condition_model(), m_.ir.spans, m_.defects);
}

// `metadata_json`.
void ModelBuild::read_metadata() { m_.metadata_json = checks::section_json(m_.ir, m_.ir.metadata); }

// `rules_json`, `template_rules` and the rule conditions registered in the condition model.
void ModelBuild::read_rules_section() { checks::read_rules_section(m_); }

// The checks of the Rules section.
void ModelBuild::check_rules_section() { checks::check_rules_section(m_.ir, m_.rules_json, m_.defects); }

// `sam_globals` and their merge into `resources` (may add properties and spans).
void ModelBuild::merge_sam_globals() { checks::merge_sam_globals(m_); }

// Under the SAM transform: `sam_implicit_resources`.
void ModelBuild::collect_sam_implicit_resources() { m_.sam_implicit_resources = checks::collect_sam_implicit_resources(m_); }

// Under the SAM transform: `globals_param_refs`.
void ModelBuild::collect_globals_param_refs() { m_.globals_param_refs = checks::collect_globals_param_refs(m_.ir); }

// Under the SAM transform: the predicted transform errors.
void ModelBuild::check_sam_transform_errors() {
  auto errors = checks::sam_transform_errors(m_);
  m_.defects.insert(m_.defects.end(), std::make_move_iterator(errors.begin()), std::make_move_iterator(errors.end()));
}

// `is_cdk`.
void ModelBuild::detect_cdk() { m_.is_cdk = checks::detect_cdk(m_); }

// References made by outputs.
void ModelBuild::check_output_references() { checks::check_output_references(m_, *resolver_, m_.defects); }

}  // namespace formwork::template_model::model
