#pragma once
// Running structure steps over an inline template, with the findings rendered as
// "rule | path | message" lines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "native_rule_support.hpp"

namespace structure_test {

namespace ce = formwork::cel_engine;
using Lines = std::vector<std::string>;
using Findings = std::vector<formwork::diagnostics::Diagnostic>;
using Step = void (*)(const ce::EvalContext&, Findings&);

// The findings of `steps`, run in the given order over one template.
inline Findings run_steps_findings(std::string_view text, const std::vector<Step>& steps) {
  const native_rule_test::NativeRuleHarness harness(text);
  Findings out;
  if (!harness.ok()) return out;
  const ce::EvalContext ctx = harness.context();
  for (Step s : steps) s(ctx, out);
  return out;
}

inline Lines run_steps(std::string_view text, const std::vector<Step>& steps) {
  return native_rule_test::finding_lines(run_steps_findings(text, steps));
}

// Every step of the declaration rules, in the structure function's order.
inline const std::vector<Step>& all_declaration_steps() {
  namespace st = ce::rules::structure;
  static const std::vector<Step> steps = {
      st::step_parameter_names,         st::step_output_names,          st::step_mapping_name_lengths,
      st::step_output_values,           st::step_mapping_sizes,         st::step_mapping_formats,
      st::step_unreferenced_parameters, st::step_unreferenced_mappings, st::step_unreferenced_conditions,
      st::step_parameter_allowed_values, st::step_output_references,    st::step_parameter_numbers,
      st::step_output_export_names,     st::step_image_id_parameters,   st::step_password_parameters,
      st::step_parameter_default_constraints};
  return steps;
}

}  // namespace structure_test
