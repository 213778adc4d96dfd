#pragma once
// The road of one template from its bytes to its report: parse, schema validation, the
// engine's rules, the pipeline's own findings, then completion, filters, order and counts.
#include <string>
#include <string_view>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::schema_validator {
class SchemaValidator;
}  // namespace formwork::schema_validator

namespace formwork::validation_engine::engine {

using diagnostics::ValidationReport;
using ReportResult = Result<ValidationReport, ValidationError>;

// The version every report carries, and its two provenance tags.
inline constexpr std::string_view REPORT_VERSION = "1.12.1";
inline constexpr std::string_view TOLLARD_VERSION = "https://github.com/tollard-dev/tollard@1.57.0";
inline constexpr std::string_view RESOURCE_SCHEMA_VERSION =
    "https://github.com/tollard-dev/enhanced-resource-schemas@2026-09-24T18:11:38Z";

// The single entry of the pipeline. Fails only for an include filter pattern that does not
// compile and for an error of the engine's rule evaluation; a template that cannot be read
// (or is over the size limit) gives a report with one F1101 finding and status Error.
ReportResult validate_bytes_with_path(const ValidationEngine& engine,
                                      const schema_validator::SchemaValidator& validator,
                                      std::string_view bytes, ValidateConfig config, std::string file_path);

// Everything after the parse, for a built model and the milliseconds its build took.
ReportResult validate(const ValidationEngine& engine, const schema_validator::SchemaValidator& validator,
                      ModelHandle model, double model_build_ms, ValidateConfig config, std::string file_path);

}  // namespace formwork::validation_engine::engine
