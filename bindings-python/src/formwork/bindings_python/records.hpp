#pragma once
// The host's own records: the per-call settings of a validation, the result of a schema
// validation alone and the error of every fallible operation.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/diagnostics/output.hpp"
#include "formwork/rules/filter.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"

namespace formwork::bindings_python {

// The settings of one `validate_template` call as the host sends them. Absent fields take
// the pipeline's defaults (Detailed, Info, false, false).
struct ValidateConfig {
  rules::RuleFilterConfig include;
  rules::RuleFilterConfig exclude;
  std::optional<diagnostics::DetailLevel> detail_level;
  std::optional<rules::Severity> severity_level;
  std::map<std::string, std::string, std::less<>> parameter_overrides;
  template_model::model::PseudoParameterOverrides pseudo_parameter_overrides;
  std::optional<bool> strict;
  std::optional<bool> disable_builtin_rules;
};

// Schema findings at the Standard level and the time spent finding them.
struct PySchemaValidationResult {
  std::vector<diagnostics::output::Diagnostic> diagnostics;
  diagnostics::PhaseMetric metric;
};

// The error of every fallible operation; its one variant is `Engine`.
struct ValidationError {
  std::string msg;
};

}  // namespace formwork::bindings_python
