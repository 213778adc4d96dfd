#pragma once
// The artifact walks over the stages of a CodePipeline pipeline: output artifact names that
// repeat, input artifacts that no earlier output defines, and artifact counts outside the
// bounds of an action's type in any Fn::If alternative of the lists. The callers read and
// render the stages; these walks see only JSON.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::template_model::pipeline_artifacts {

// How a repeated output artifact name is reported: by the name alone, or with the stage
// and action that repeat it.
enum class DuplicateMessage : std::uint8_t { NameOnly, WithStageAndAction };

// The messages about artifact names of the stages, in the order found. Output names count
// over the whole pipeline; an action's outputs are recorded before its inputs are examined;
// inputs of the first stage are never examined. Stages, actions and artifacts of another
// shape are skipped. Not an array: no messages.
std::vector<std::string> artifact_name_issues(const Json& stages, DuplicateMessage form);

// The artifact bounds of one action type ("Owner/Category/Provider").
struct ArtifactBounds {
  std::uint64_t min_input = 0;
  std::uint64_t max_input = 0;
  std::uint64_t min_output = 0;
  std::uint64_t max_output = 0;
};
// The bounds of an action-type key; none for a type without bounds.
using BoundsLookup = std::function<std::optional<ArtifactBounds>(std::string_view key)>;

// The distinct counts an artifact list (with its conditions kept as {"Fn::If": [...]}) can
// have, in ascending order; a missing list, or a missing branch, counts 0.
std::set<std::uint64_t> artifact_count_scenarios(const Json* list);

// The messages about artifact counts outside the bounds, per action in stage order, inputs
// before outputs, each count in ascending order. `stages` keeps its conditions as
// {"Fn::If": [...]}; anything but an array gives no messages.
std::vector<std::string> artifact_count_issues(const Json& stages, const BoundsLookup& bounds);

}  // namespace formwork::template_model::pipeline_artifacts
