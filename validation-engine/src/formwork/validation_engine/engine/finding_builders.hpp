#pragma once
// The builders of built-in findings about resources: the rule's registered severity,
// category, description and origin, the resource as entity, the reported property path, and
// the source span the model holds for the offending node (or its nearest ancestor with one).
#include <optional>
#include <string_view>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::validation_engine {

// A finding of a registered rule about `logical_id` (empty: no entity) and `property_path`
// (relative to the resource, "."-separated; empty: none), located by `source_path`:
//   - with a logical id, the span of Resources/<id>/<source path> ("." or "/" between
//     segments) or of its nearest ancestor that has one, up to the Resources section;
//   - without one, the span of the template path `source_path` or its nearest ancestor, and
//     when there is none, the span of the section the rule concerns.
// The no-location span leaves the location absent. An unregistered rule id throws
// InternalFault "Rule '{}' not found in RULE_REGISTRY".
diagnostics::Diagnostic make_resource_diagnostic_at_source(
    std::string_view rule_id, std::string_view message, const template_model::model::SemanticModel& model,
    std::string_view logical_id, std::string_view property_path, std::string_view source_path,
    std::optional<std::string_view> suggested_fix = std::nullopt);

// make_resource_diagnostic_at_source with the property path as the source path.
diagnostics::Diagnostic make_resource_diagnostic(std::string_view rule_id, std::string_view message,
                                                 const template_model::model::SemanticModel& model,
                                                 std::string_view logical_id, std::string_view property_path,
                                                 std::optional<std::string_view> suggested_fix = std::nullopt);

// The entity of a finding about the resource `logical_id`: entity type Resource, and the
// resource type the model records for it (absent when the model has no such resource).
diagnostics::Entity resource_entity(const template_model::model::SemanticModel& model,
                                    std::string_view logical_id);

}  // namespace formwork::validation_engine
