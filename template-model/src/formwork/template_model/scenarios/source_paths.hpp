#pragma once
// Scenario source paths: an effective property path with the chosen Fn::If branches
// written into it ("Properties.Policies.0.Fn::If.2.PolicyName"), and back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolved_value {

using resolver::ResolvedValue;

// path + "." + segment, or the segment alone when path is empty.
std::string append_source_path(std::string_view path, std::string_view segment);

// The source path of the value that `scenario` chooses at `effective_path` (empty
// segments ignored), starting from `base_path`; none when the path cannot be
// followed in that scenario or ends on a List or Map.
std::optional<std::string> scenario_source_path_at(const ResolvedValue& value,
                                                   std::string_view effective_path,
                                                   const ConditionScenario& scenario,
                                                   std::string_view base_path);

std::optional<std::string> scenario_source_path_segments(const ResolvedValue& value,
                                                         const std::vector<std::string>& segments,
                                                         const ConditionScenario& scenario,
                                                         const std::string& path_so_far);

std::optional<std::string> json_scenario_source_path(const Json& value,
                                                     const std::vector<std::string>& segments,
                                                     const std::string& path_so_far);

// The effective path of a source path (the "Fn::If", "1"/"2" pairs removed); none
// when the source path is malformed (an empty segment, or "Fn::If" not followed by
// exactly "1" or "2").
std::optional<std::string> effective_path_from_scenario_source_path(std::string_view source_path);

}  // namespace formwork::template_model::resolved_value
