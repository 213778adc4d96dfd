#include "formwork/validation_engine/cli/command_pipeline.hpp"

#include <string_view>
#include <utility>

#include "formwork/validation_engine/engine/pipeline.hpp"

namespace formwork::validation_engine::cli {

engine::ValidateConfig command_validate_config() {
  engine::ValidateConfig config;
  config.detail_level = COMMAND_DETAIL_LEVEL;
  config.strict = false;
  config.disable_builtin_rules = false;
  config.severity_level = COMMAND_SEVERITY_FLOOR;
  return config;
}

TemplateValidation pipeline_template_validation(const engine::ValidationEngine& engine,
                                                const schema_validator::SchemaValidator& validator) {
  return [&engine, &validator](const std::vector<std::uint8_t>& bytes, const std::string& path)
             -> Result<diagnostics::ValidationReport, std::string> {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto report =
        engine::validate_bytes_with_path(engine, validator, text, command_validate_config(), path);
    if (!report) return make_err(report.error().text());
    return std::move(report).value();
  };
}

Result<AwsCliCommandValidation, engine::ValidationError> validate_aws_cli_command(
    const engine::ValidationEngine& engine, const schema_validator::SchemaValidator& validator,
    const AwsCliCommandContext& request) {
  const ValidatorSchemaFacts facts(validator);
  auto out = validate_aws_cli_command(request, facts, pipeline_template_validation(engine, validator));
  if (!out) return make_err(engine::ValidationError::message(std::move(out).error()));
  return std::move(out).value();
}

}  // namespace formwork::validation_engine::cli
