#include "formwork/diagnostics/builder.hpp"

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::diagnostics {

Diagnostic RegisteredDiagnostic::build() && {
  const rules::RuleDefinition* rule = rules::lookup_rule(rule_id_);
  if (rule == nullptr) {
    throw InternalFault(fmt::format("Rule '{}' not found in RULE_REGISTRY", rule_id_));
  }
  Diagnostic d;
  d.severity = rule->severity();
  d.category = std::string(rules::category_name(rule->category));
  d.rule_description = std::string(rule->description);
  d.source = rule->origin;
  d.rule_id = std::move(rule_id_);
  d.message = std::move(message_);
  d.entity = std::move(entity_);
  d.property_path = std::move(property_path_);
  d.suggested_fix = std::move(suggested_fix_);
  d.related_resources = std::move(related_resources_);
  d.condition_scenario = std::move(condition_scenario_);
  d.location = location_;
  d.phase = phase_;
  return d;
}

Diagnostic diagnostic_from_parse_defect(const template_model::ParseDefect& defect) {
  RegisteredDiagnostic b(defect.rule_id, defect.message);
  if (defect.resource && !defect.resource->empty()) {
    b.entity(Entity{*defect.resource, EntityType::Resource, std::nullopt});
  }
  if (defect.property_path && !defect.property_path->empty())
    b.property_path(*defect.property_path);
  // Any known coordinate keeps the span; only the all-max span means "no location".
  if (!defect.span.is_none()) b.location(defect.span);
  if (defect.phase) {
    b.phase(*defect.phase == template_model::DefectPhase::Lint ? Phase::Lint : Phase::Parse);
  }
  return std::move(b).build();
}

}  // namespace formwork::diagnostics
