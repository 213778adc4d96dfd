/*
 * Builds the three engine objects and runs their operations. Construction goes through
 * build_object, which makes the schema validator first and then the engine over it. A template
 * validation checks the call's configuration, translates it for the pipeline, runs the pipeline
 * and projects the report. Expected failures come back as a ValidationError with the failing
 * layer's text, while exceptions are caught by capture_faults and get the internal-error prefix.
 */
#include "formwork/bindings_python/engine_objects.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/composite_engine/composite_engine.hpp"
#include "formwork/diagnostics/report_projection.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/validation_engine/cli/command_pipeline.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"

namespace formwork::bindings_python {

namespace {

using schema_validator::SchemaValidator;
using schema_validator::SchemaValidatorConfig;
using ValidatorPtr = std::unique_ptr<const SchemaValidator>;

// The validator of an engine object: the record's additional schemas, or none.
Fallible<ValidatorPtr> build_validator(const std::optional<SchemaValidatorConfig>& config) {
  // Only the additional schemas are carried over; whatever else the record sets is left at the
  // defaults of a fresh configuration.
  SchemaValidatorConfig own;
  if (config) own.additional_schemas = config->additional_schemas;
  auto built = SchemaValidator::create(own);
  if (!built) return make_err(ValidationError{built.error().message()});
  return ValidatorPtr(std::make_unique<const SchemaValidator>(std::move(built).value()));
}

// Builds the validator, then the engine over it with `make(config, validator)`, which
// returns the engine as a unique pointer or its construction message.
template <class Object, class Config, class Make>
Fallible<Object> build_object(Config config, Make make) {
  // The lambda captures by reference, which is sound because capture_faults runs it before
  // returning.
  return capture_faults([&]() -> Fallible<Object> {
    // Must come before the engine, which is built against a reference to this validator, and
    // before config is moved from.
    auto validator = build_validator(config.schema_validator_config);
    if (!validator) return make_err(std::move(validator).error());
    // The first dereference opens the result, the second the unique pointer.
    auto engine = make(std::move(config), **validator);
    if (!engine) return make_err(ValidationError{std::move(engine).error()});
    // Moving the unique pointer hands over ownership but leaves the validator at its address, so a
    // reference the engine kept to it stays good.
    return Object(std::move(engine).value(), std::move(validator).value());
  });
}

using EnginePtr = std::unique_ptr<const ve::ValidationEngine>;

// Whether `text` is a service prefix ("AWS::EC2"): two non-empty names joined by "::". A
// service filter holding anything else could match no finding.
bool is_service_prefix(std::string_view text) {
  // For "AWS::EC2" the separator is at 3, 5 is below the length 8 and no second "::" follows, so
  // it passes. "AWS::" fails because 5 is not below 5, "::EC2" because the separator is at 0, and
  // "AWS::EC2::Instance" because of the second separator.
  const auto first = text.find("::");
  return first != std::string_view::npos && first != 0 && first + 2 < text.size() &&
         text.find("::", first + 2) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> region_error(std::string_view field, const std::optional<std::string>& region) {
  // An absent region is acceptable; an empty string that is present still has to pass the lookup.
  if (!region || template_model::regions::is_known_region(*region)) return std::nullopt;
  return fmt::format("{}: '{}' is not a known region (such as 'us-east-1')", field, *region);
}

std::optional<std::string> config_error(const ValidateConfig& config) {
  // Checks include before exclude and the region last, and reports only the first problem found.
  // The filters are paired by pointer so that they are not copied. A first include entry "ec2"
  // yields "config.include.services[0].service: 'ec2' is not a service prefix ...".
  for (const auto& [name, filter] : {std::pair<std::string_view, const rules::RuleFilterConfig*>{"include", &config.include},
                                     std::pair<std::string_view, const rules::RuleFilterConfig*>{"exclude", &config.exclude}}) {
    for (std::size_t i = 0; i < filter->services.size(); ++i) {
      const std::string& service = filter->services[i].service;
      if (!is_service_prefix(service)) {
        return fmt::format("config.{}.services[{}].service: '{}' is not a service prefix (such as 'AWS::EC2')", name,
                           i, service);
      }
    }
  }
  return region_error("config.pseudo_parameter_overrides.region", config.pseudo_parameter_overrides.region);
}

// Does no checking of its own; validate_template runs config_error first. The caller's record is
// copied from, not consumed, and an explicit false for a flag ends up the same as an absent one.
ve::ValidateConfig to_core(const ValidateConfig& config) {
  ve::ValidateConfig core;
  core.filter = rules::FilterConfig(config.include, config.exclude);
  core.pseudo_parameter_overrides = config.pseudo_parameter_overrides;
  core.parameter_overrides = config.parameter_overrides;
  core.detail_level = config.detail_level.value_or(diagnostics::DetailLevel::Detailed);
  core.strict = config.strict.value_or(false);
  core.disable_builtin_rules = config.disable_builtin_rules.value_or(false);
  core.severity_level = config.severity_level.value_or(rules::Severity::Info);
  return core;
}

std::size_t encoded_size_hint(const diagnostics::output::ValidationReport& report) {
  // A fixed part plus 512 bytes per finding: 10 findings give 1024 + 5120 = 6144. It is an
  // estimate, not a bound, so the encoder must still be able to grow.
  return 1024 + 512 * report.diagnostics.size();
}

// Called by capture_faults from inside its catch block, where the current exception is still
// available.
ValidationError internal_fault_error(const std::exception_ptr& fault) {
  return ValidationError{"Internal validation error: " + ve::panic_message(fault)};
}

Fallible<diagnostics::output::ValidationReport> EngineObject::validate_template(std::string_view template_bytes,
                                                                               ValidateConfig config,
                                                                               std::string file_path) const {
  return capture_faults([&]() -> Fallible<diagnostics::output::ValidationReport> {
    // Rejected before the pipeline starts, so a bad filter or region costs no validation work.
    if (auto error = config_error(config)) return make_err(ValidationError{std::move(*error)});
    ve::ValidateConfig core = to_core(config);
    // Saved now because core is moved into the pipeline below, and the projection at the end still
    // needs the level.
    const auto level = core.detail_level;
    auto report = ve::validate_bytes_with_path(*engine_, *validator_, template_bytes, std::move(core),
                                               std::move(file_path));
    if (!report) return make_err(ValidationError{report.error().text()});
    // The report is moved into the projection, so it must not be read after this line.
    return diagnostics::take_report(std::move(*report), level);
  });
}

Fallible<validation_engine::cli::AwsCliCommandValidation> EngineObject::validate_aws_cli_command(
    validation_engine::cli::AwsCliCommandContext request) const {
  // Two kinds of failure leave here: an error the command pipeline returns keeps its own text, and
  // a thrown exception gets the internal-error prefix.
  return capture_faults([&]() -> Fallible<validation_engine::cli::AwsCliCommandValidation> {
    auto outcome = validation_engine::cli::validate_aws_cli_command(*engine_, *validator_, request);
    if (!outcome) return make_err(ValidationError{outcome.error().text()});
    return std::move(outcome).value();
  });
}

Fallible<std::vector<rules::RuleInfo>> EngineObject::list_rules() const {
  // The engine's list has no error path of its own, so this call fails only when something throws.
  return capture_faults([&]() -> Fallible<std::vector<rules::RuleInfo>> { return engine_->list_rules(); });
}

Fallible<PyCelEngine> PyCelEngine::create(validation_engine::EngineConfig config) {
  // The lambda names its return type because its two returns, an error and a pointer, would not
  // deduce to one type.
  return build_object<PyCelEngine>(std::move(config), [](validation_engine::EngineConfig c, const SchemaValidator& v)
                                       -> Result<EnginePtr, std::string> {
    auto e = cel_engine::CelEngine::new_with_schema_validator(std::move(c), v);
    if (!e) return make_err(std::move(e).error());
    // The engine arrives by value and is moved to the heap, since the object holds it through a
    // base-class pointer.
    return EnginePtr(std::make_unique<const cel_engine::CelEngine>(std::move(e).value()));
  });
}

Fallible<PyRegoEngine> PyRegoEngine::create(validation_engine::EngineConfig config) {
  return build_object<PyRegoEngine>(std::move(config), [](validation_engine::EngineConfig c, const SchemaValidator& v)
                                        -> Result<EnginePtr, std::string> {
    auto e = rego_engine::RegoEngine::new_with_schema_validator(std::move(c), v);
    if (!e) return make_err(std::move(e).error());
    // Unlike the other two engines, this one's factory result converts straight to the engine
    // pointer, so no new heap object is made here.
    return EnginePtr(std::move(e).value());
  });
}

// Takes its own configuration type; build_object is generic over it and needs only its
// schema_validator_config field.
Fallible<PyCompositeEngine> PyCompositeEngine::create(validation_engine::CompositeEngineConfig config) {
  return build_object<PyCompositeEngine>(
      std::move(config),
      [](validation_engine::CompositeEngineConfig c, const SchemaValidator& v) -> Result<EnginePtr, std::string> {
        auto e = composite_engine::CompositeEngine::new_with_schema_validator(std::move(c), v);
        if (!e) return make_err(std::move(e).error());
        return EnginePtr(std::make_unique<const composite_engine::CompositeEngine>(std::move(e).value()));
      });
}

}  // namespace formwork::bindings_python
