#pragma once
// The command road over the validation pipeline: a command is judged by the same rule
// engine and schema validator, under fixed settings, as any template.
#include "formwork/common/result.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/validation_engine/cli/command.hpp"
#include "formwork/validation_engine/cli/command_road.hpp"
#include "formwork/validation_engine/cli/schema_facts.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::validation_engine::cli {

// The settings of every command's validation: no include or exclude criteria, no
// pseudo-parameter or parameter overrides, Standard detail, not strict, built-in rules
// on, findings below Warn dropped (and counted as suppressed).
engine::ValidateConfig command_validate_config();

// Validation of template bytes through the pipeline with the command settings.
TemplateValidation pipeline_template_validation(const engine::ValidationEngine& engine,
                                                const schema_validator::SchemaValidator& validator);

// The schema facts of a validator (built-in schemas and its overlays).
class ValidatorSchemaFacts final : public SchemaFacts {
 public:
  explicit ValidatorSchemaFacts(const schema_validator::SchemaValidator& validator)
      : validator_(validator) {}
  bool has_resource_type(std::string_view type_name) const override {
    return validator_.has_resource_type(type_name);
  }
  std::optional<ResourceSchemaMetadata> resource_schema_metadata(
      std::string_view type_name) const override {
    return validator_.resource_schema_metadata(type_name);
  }

 private:
  const schema_validator::SchemaValidator& validator_;
};

// One command validated with the caller's engine and schema validator; the report path is
// "aws-cli://{service}/{operation}" as the caller wrote them.
Result<AwsCliCommandValidation, engine::ValidationError> validate_aws_cli_command(
    const engine::ValidationEngine& engine, const schema_validator::SchemaValidator& validator,
    const AwsCliCommandContext& request);

}  // namespace formwork::validation_engine::cli
