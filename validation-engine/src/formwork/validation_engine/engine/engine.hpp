#pragma once
// The interface every rule engine implements, the per-call configuration the pipeline and
// the engines read, the engines' construction records and the pipeline's error.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/diagnostics/metrics.hpp"
#include "formwork/rules/external_rule_source.hpp"
#include "formwork/rules/filter.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::validation_engine {

// One caller rule file, already read (the type every engine and the Guard rule set take).
using rules::ExternalRuleSource;

// Selects an engine; Composite is the default.
enum class EngineType : std::uint8_t { Rego, Cel, Composite };
inline constexpr EngineType DEFAULT_ENGINE_TYPE = EngineType::Composite;

}  // namespace formwork::validation_engine

namespace formwork::validation_engine::engine {

using Model = template_model::model::SemanticModel;
using ModelHandle = std::shared_ptr<const Model>;
using diagnostics::Diagnostic;
using diagnostics::DetailLevel;
using diagnostics::PhaseMetric;
using rules::RuleInfo;
using rules::RuleMetadataEntry;
// Rule identifier to its metadata, ordered by identifier.
using RuleMetadataMap = std::map<std::string, RuleMetadataEntry>;

// The configuration of one validation call. The pipeline owns it for the call; engines
// read it. The region of `pseudo_parameter_overrides` is the call's region everywhere.
struct ValidateConfig {
  rules::FilterConfig filter;
  template_model::model::PseudoParameterOverrides pseudo_parameter_overrides;
  template_model::resolver::ParameterOverrides parameter_overrides;
  DetailLevel detail_level = DetailLevel::Detailed;
  bool strict = false;                 // warnings become errors
  bool disable_builtin_rules = false;  // run only the caller's rules
  rules::Severity severity_level = rules::Severity::Info;  // findings below it are dropped
};

// The pipeline's error: a message, or the parse error of a template. Its text is the
// message itself, or the parse error's own text ("line:column: message" when both are known).
class ValidationError {
 public:
  static ValidationError message(std::string text) { return ValidationError(std::move(text)); }
  static ValidationError parse(template_model::ParseError error) { return ValidationError(std::move(error)); }

  std::string text() const;
  bool is_parse_error() const { return std::holds_alternative<template_model::ParseError>(v_); }
  const template_model::ParseError* parse_error() const { return std::get_if<template_model::ParseError>(&v_); }

 private:
  explicit ValidationError(std::string text) : v_(std::move(text)) {}
  explicit ValidationError(template_model::ParseError error) : v_(std::move(error)) {}
  std::variant<std::string, template_model::ParseError> v_;
};

using RuleFindings = Result<std::vector<Diagnostic>, ValidationError>;

// A rule engine as the pipeline sees it. Immutable after construction apart from caches it
// guards itself; every operation may be called from several threads at once.
class ValidationEngine {
 public:
  virtual ~ValidationEngine() = default;

  // A static name: "cel", "rego", "composite".
  virtual std::string_view engine_name() const = 0;
  // The findings of the engine's built-in rules (unless disabled by the configuration), the
  // caller's rules and the caller's Guard rules, or the error that ends the validation.
  virtual RuleFindings evaluate_rules(const ModelHandle& model, const ValidateConfig& config) const = 0;
  // Every rule the engine knows: build_rule_list over the two metadata maps.
  virtual std::vector<RuleInfo> list_rules() const;
  // The engine's built-in rules.
  virtual const RuleMetadataMap& rule_metadata() const = 0;
  // The caller's rules, built anew on every call.
  virtual RuleMetadataMap external_rule_metadata() const = 0;
  // The time the engine's construction took.
  virtual const PhaseMetric& init_metric() const = 0;
};

// One RuleInfo per entry of the built-in map, then per entry of the caller map, sorted
// stably by identifier as bytes. An identifier in both maps is listed twice, built-in first.
std::vector<RuleInfo> build_rule_list(const RuleMetadataMap& builtin, const RuleMetadataMap& external);

// The text of a fault caught at the API boundary: the exception's own text, or the text
// thrown as such (a constant or an owned string); "Panic payload was not a string" for
// anything else and for no payload at all.
std::string panic_message(const std::exception_ptr& payload);

}  // namespace formwork::validation_engine::engine
