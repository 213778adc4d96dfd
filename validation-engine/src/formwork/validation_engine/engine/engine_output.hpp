#pragma once
// The reader of the rule-engine output document: the JSON array of finding objects that rule
// logic written as data (policy packages) produces. Each object is checked against the
// template's model and turned into a finding.
//
// Keys of one finding object (others are ignored):
//   rule_id (string, required, not blank), message (string, required, not blank),
//   severity (string, caller rules only: fatal/error/warn/info/debug in any letter case),
//   category (string, caller rules only), resource_id, resource_path (strings; empty or of
//   another kind: absent), source_path (string or null: the path resource_path was derived
//   from, with "Fn::If" branch steps), suggested_fix, documentation_url (strings),
//   related_locations (array of {resource_id?, start_line, start_column, end_line,
//   end_column, message}; defective elements skipped), condition_scenario (object of
//   condition name to boolean; other members dropped), start_line, start_column, end_line,
//   end_column (an explicit span that must agree with the model's; never used as location).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json_fwd.hpp"
#include "formwork/common/result.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::validation_engine {

// Reads `document` and appends one finding per object, in document order, to `out`.
//
// Without an origin override, or with Schema, Tollard or Engine, every rule_id must be a
// registered rule: severity, category, description and origin come from the registry (an
// unregistered id throws InternalFault "Rule '{}' not found in RULE_REGISTRY"). With Custom
// or Guard, the object declares severity and category, the id need only be well formed, and
// the finding's origin is the override.
//
// Fails with the message of the first defect; the findings of the objects before it stay
// appended to `out`.
// A built-in rule's finding given by its members instead of a JSON object: the texts and the
// span coordinates an object of extract_diagnostics_from_value may hold, with no other member.
// A member the object would not have, or would have as null, is absent here; resource_id and
// resource_path are absent when the object's is empty.
struct BuiltinFinding {
  std::string_view rule_id;
  std::string_view message;
  std::optional<std::string_view> resource_id;
  std::optional<std::string_view> resource_path;
  std::optional<std::string_view> suggested_fix;
  std::optional<std::string_view> documentation_url;
  std::optional<std::uint32_t> span[4];  // start_line, start_column, end_line, end_column
};

// Appends the finding extract_diagnostics_from_value reads from that object, without an origin
// override, or fails as it does.
Status<std::string> read_builtin_finding(const BuiltinFinding& finding,
                                         const template_model::model::SemanticModel& model,
                                         std::vector<diagnostics::Diagnostic>& out);

Status<std::string> extract_diagnostics_from_value(const Json& document,
                                                   const template_model::model::SemanticModel& model,
                                                   std::vector<diagnostics::Diagnostic>& out,
                                                   std::optional<rules::RuleOrigin> origin_override);

}  // namespace formwork::validation_engine
