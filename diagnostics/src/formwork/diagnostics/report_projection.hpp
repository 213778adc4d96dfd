#pragma once
// The export of a report that is handed on: the same shape as ValidationReport::to_report,
// with the report's texts taken rather than copied.
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::diagnostics {

// As report.to_report(level); `report` is left valid but unspecified.
output::ValidationReport take_report(ValidationReport&& report, DetailLevel level);

}  // namespace formwork::diagnostics
