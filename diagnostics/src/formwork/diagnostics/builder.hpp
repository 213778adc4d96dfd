#pragma once
// The builder of built-in findings, and the conversion of parse defects.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/diagnostics/parse_defect.hpp"

namespace formwork::diagnostics {

// Makes the Diagnostic of a built-in rule: the caller gives the rule id, the
// message and the optional parts; build() adds severity, category, description
// and origin from the rule registry.
//
//   auto d = RegisteredDiagnostic("E3012", msg).entity(e).location(span).build();
//
// Each setter replaces its part (a second call wins). On a temporary a setter
// returns the builder by value; on a named builder it changes it in place.
class RegisteredDiagnostic {
 public:
  RegisteredDiagnostic(std::string rule_id, std::string message)
      : rule_id_(std::move(rule_id)), message_(std::move(message)) {}

#define FW_BUILDER_SETTER(name, type)                   \
  RegisteredDiagnostic& name(type v)& {                 \
    name##_ = std::move(v);                             \
    return *this;                                       \
  }                                                     \
  RegisteredDiagnostic name(type v)&& {                 \
    name##_ = std::move(v);                             \
    return std::move(*this);                            \
  }
  FW_BUILDER_SETTER(entity, Entity)
  FW_BUILDER_SETTER(property_path, std::string)
  FW_BUILDER_SETTER(suggested_fix, std::string)
  FW_BUILDER_SETTER(related_resources, std::vector<RelatedResource>)
  // Takes an optional: an absent scenario clears an earlier one.
  FW_BUILDER_SETTER(condition_scenario, std::optional<ScenarioMap>)
  FW_BUILDER_SETTER(location, SourceSpan)
  FW_BUILDER_SETTER(phase, Phase)
#undef FW_BUILDER_SETTER

  // Consumes the builder. An id that is not in the rule registry (ids are compared
  // byte for byte) throws InternalFault "Rule '{}' not found in RULE_REGISTRY".
  Diagnostic build() &&;

 private:
  std::string rule_id_;
  std::string message_;
  std::optional<Entity> entity_;
  std::optional<std::string> property_path_;
  std::optional<std::string> suggested_fix_;
  std::optional<std::vector<RelatedResource>> related_resources_;
  std::optional<ScenarioMap> condition_scenario_;
  std::optional<SourceSpan> location_;
  std::optional<Phase> phase_;
};

// The finding of a parse defect: a non-empty resource becomes a Resource entity
// (no resource type), a non-empty property path is kept, a span with any known
// value becomes the location, the defect phase maps to Parse or Lint. Built like
// any built-in finding, so an unregistered rule id is the same internal fault.
Diagnostic diagnostic_from_parse_defect(const template_model::ParseDefect& defect);

}  // namespace formwork::diagnostics
