#pragma once
// The stages of a validation one at a time: a parsed template the host can query, and a
// schema validator that runs schema validation alone on it. Both are immutable once built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formwork/bindings_python/engine_objects.hpp"
#include "formwork/bindings_python/records.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::bindings_python {

namespace tmm = template_model::model;

// One parsed template, shared read-only with every other holder of the model. Every query
// returns an independent copy of the model's own record.
class PySemanticModel {
 public:
  // The model of the template under the default pseudo parameters and no parameter
  // overrides. Defects inside a readable template are part of the model; only a text over
  // the size limit or one that cannot be read at all is an error (the parse error's text).
  static Fallible<PySemanticModel> parse(std::string_view template_bytes);

  Fallible<template_model::resolver::OrderedMap<tmm::ResolvedResource>> resources() const;
  Fallible<template_model::resolver::ParameterTable> parameters() const;
  Fallible<template_model::resolver::OrderedMap<tmm::ResolvedOutput>> outputs() const;
  Fallible<std::vector<std::string>> conditions() const;
  Fallible<std::vector<std::string>> transforms() const;
  // The span recorded for exactly this '/'-separated path (for example
  // "Resources/Bucket/Properties/BucketName"); absent when the path has none of its own.
  Fallible<std::optional<template_model::SourceSpan>> source_location(std::string path) const;
  Fallible<template_model::diagnostic::DiagnosticModel> to_diagnostic_model() const;
  std::optional<std::string> description() const { return model_->description(); }
  std::optional<std::string> format_version() const { return model_->format_version(); }

  const std::shared_ptr<const tmm::SemanticModel>& model() const { return model_; }

 private:
  explicit PySemanticModel(std::shared_ptr<const tmm::SemanticModel> model) : model_(std::move(model)) {}
  std::shared_ptr<const tmm::SemanticModel> model_;
};

// Schema validation alone: findings at the Standard level, in the validator's order,
// neither filtered nor sorted.
class PySchemaValidator {
 public:
  static Fallible<PySchemaValidator> create(schema_validator::SchemaValidatorConfig config);

  // `region` absent validates region-scoped values without a region (no default here).
  Fallible<PySchemaValidationResult> validate(const PySemanticModel& model, std::optional<std::string> region) const;
  // The schema rules in their fixed listing order, whatever the overlays.
  Fallible<std::vector<rules::RuleInfo>> list_rules() const;
  // Compiled schemas held, built-in and overlay types together.
  std::uint32_t schema_count() const { return validator_->schema_count(); }

  const schema_validator::SchemaValidator& validator() const { return *validator_; }

 private:
  explicit PySchemaValidator(std::unique_ptr<const schema_validator::SchemaValidator> validator)
      : validator_(std::move(validator)) {}
  std::unique_ptr<const schema_validator::SchemaValidator> validator_;
};

}  // namespace formwork::bindings_python
