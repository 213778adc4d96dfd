/*
 * Lets the host run the stages separately: parse a template into a model, query that model, and
 * run schema validation on it without a rule engine. Parsing yields a PySemanticModel, whose
 * queries copy data out of the shared model, and PySchemaValidator::validate reads the same model.
 * Every operation defined here runs inside capture_faults, so an exception becomes an ordinary
 * error result.
 */
#include "formwork/bindings_python/schema_objects.hpp"

#include <string_view>
#include <utility>

#include "formwork/bindings_python/engine_objects.hpp"
#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::bindings_python {

Fallible<PySemanticModel> PySemanticModel::parse(std::string_view template_bytes) {
  return capture_faults([&]() -> Fallible<PySemanticModel> {
    auto model = tmm::SemanticModel::parse(template_bytes, tmm::ParseOptions{});
    if (!model) return make_err(ValidationError{model.error().display()});
    return PySemanticModel(std::move(model).value());
  });
}

Fallible<template_model::resolver::OrderedMap<tmm::ResolvedResource>> PySemanticModel::resources() const {
  // The explicit return type makes the lambda copy the field into the result; the same pattern
  // serves parameters and outputs.
  return capture_faults(
      [&]() -> Fallible<template_model::resolver::OrderedMap<tmm::ResolvedResource>> { return model_->resources; });
}

Fallible<template_model::resolver::ParameterTable> PySemanticModel::parameters() const {
  return capture_faults([&]() -> Fallible<template_model::resolver::ParameterTable> { return model_->parameters; });
}

Fallible<template_model::resolver::OrderedMap<tmm::ResolvedOutput>> PySemanticModel::outputs() const {
  return capture_faults(
      [&]() -> Fallible<template_model::resolver::OrderedMap<tmm::ResolvedOutput>> { return model_->outputs; });
}

Fallible<std::vector<std::string>> PySemanticModel::conditions() const {
  return capture_faults([&]() -> Fallible<std::vector<std::string>> {
    std::vector<std::string> names;
    // A template without a condition model gives an empty list, not an error; the test has to come
    // before condition_model() is used.
    if (!model_->condition_model_storage) return names;
    // The names are viewed as string views, so each is copied into a string the caller owns.
    for (std::string_view name : model_->condition_model().names()) names.emplace_back(name);
    return names;
  });
}

Fallible<std::vector<std::string>> PySemanticModel::transforms() const {
  return capture_faults([&]() -> Fallible<std::vector<std::string>> { return model_->transforms(); });
}

Fallible<std::optional<template_model::SourceSpan>> PySemanticModel::source_location(std::string path) const {
  // A path without a span is a success holding an empty optional; an error here can only come from
  // an exception.
  return capture_faults([&]() -> Fallible<std::optional<template_model::SourceSpan>> {
    return tmm::source_location(*model_, path);
  });
}

Fallible<template_model::diagnostic::DiagnosticModel> PySemanticModel::to_diagnostic_model() const {
  return capture_faults([&]() -> Fallible<template_model::diagnostic::DiagnosticModel> {
    return template_model::diagnostic::to_diagnostic_json(*model_);
  });
}

Fallible<PySchemaValidator> PySchemaValidator::create(schema_validator::SchemaValidatorConfig config) {
  return capture_faults([&]() -> Fallible<PySchemaValidator> {
    // Passes the whole configuration on, where the engine objects' validator takes just the
    // additional schemas.
    auto built = schema_validator::SchemaValidator::create(config);
    if (!built) return make_err(ValidationError{built.error().message()});
    return PySchemaValidator(std::make_unique<const schema_validator::SchemaValidator>(std::move(built).value()));
  });
}

Fallible<PySchemaValidationResult> PySchemaValidator::validate(const PySemanticModel& model,
                                                              std::optional<std::string> region) const {
  return capture_faults([&]() -> Fallible<PySchemaValidationResult> {
    // An unknown region is refused before any validation; an absent one passes this check and
    // reaches the validator as absent.
    if (auto error = region_error("region", region)) return make_err(ValidationError{std::move(*error)});
    std::optional<std::string_view> region_view;
    // The view points into the by-value parameter, which lives until this method returns and so
    // outlasts the validate call.
    if (region) region_view = *region;
    auto outcome = validator_->validate(*model.model(), region_view);
    PySchemaValidationResult result;
    result.diagnostics.reserve(outcome.diagnostics.size());
    // Converts the findings one by one in the order received, so the result keeps the validator's
    // order.
    for (const auto& d : outcome.diagnostics) result.diagnostics.push_back(d.to_report(diagnostics::DetailLevel::Standard));
    result.metric = outcome.metric;
    return result;
  });
}

Fallible<std::vector<rules::RuleInfo>> PySchemaValidator::list_rules() const {
  // Calls a static function, so the answer does not depend on how this validator was configured.
  return capture_faults(
      [&]() -> Fallible<std::vector<rules::RuleInfo>> { return schema_validator::SchemaValidator::list_rules(); });
}

}  // namespace formwork::bindings_python
