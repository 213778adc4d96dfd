/*
 * Walks the stages of a pipeline held as JSON and collects text messages about its artifacts. The
 * name walk carries one set of output names through the stages in document order, so what it
 * reports about an action depends on everything visited before it. The count walk keeps no state
 * between actions: it builds a key from an action's type, looks up limits for it, and compares
 * them with each count the action's lists can have. Both walks pass over pieces of an unexpected
 * shape and go on with the rest.
 */
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "formwork/common/json_member.hpp"

namespace formwork::template_model::pipeline_artifacts {
namespace {

// The result points into `object`, so it is usable only while that JSON lives unchanged. A value
// that is not a string, such as a condition object, is treated like an absent one.
const std::string* text_member(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The view borrows either the string inside `object` or a literal, so no temporary is left
// dangling.
std::string_view name_or_unknown(const Json& object) {
  const std::string* name = text_member(object, "Name");
  return name != nullptr ? std::string_view(*name) : std::string_view("unknown");
}

// The stage's "Actions" when it is a non-empty array.
const Json* actions_of(const Json& stage) {
  const Json* actions = json_member(stage, "Actions");
  return actions != nullptr && actions->is_array() && !actions->empty() ? actions : nullptr;
}

// Both bounds are inclusive, and each possible count is judged by itself. With min 1 and max 1,
// the counts {0, 2} give two messages: 0 against the minimum, then 2 against the maximum.
void push_count_issues(const Json& action, std::string_view list_key, std::string_view direction, std::uint64_t min,
                       std::uint64_t max, std::string_view name, std::string_view type_key,
                       std::vector<std::string>& out) {
  for (const std::uint64_t count : artifact_count_scenarios(json_member(action, list_key))) {
    if (count < min)
      out.push_back(fmt::format("Action '{}' ({}) has {} {} artifacts, expected at least {}", name, type_key, count,
                                direction, min));
    if (count > max)
      out.push_back(fmt::format("Action '{}' ({}) has {} {} artifacts, expected at most {}", name, type_key, count,
                                direction, max));
  }
}

}  // namespace

std::vector<std::string> artifact_name_issues(const Json& stages, DuplicateMessage form) {
  std::vector<std::string> out;
  if (!stages.is_array()) return out;
  std::unordered_set<std::string> outputs;
  bool first_stage = true;
  for (const Json& stage : stages) {
    const bool check_inputs = !first_stage;
    // Cleared before the actions are looked at, so a first stage without usable actions still
    // counts as the first and the next stage has its inputs examined.
    first_stage = false;
    const Json* actions = actions_of(stage);
    if (actions == nullptr) continue;
    const std::string_view stage_name = name_or_unknown(stage);
    for (const Json& action : *actions) {
      const std::string_view action_name = name_or_unknown(action);
      if (const Json* artifacts = json_member(action, "OutputArtifacts"); artifacts != nullptr && artifacts->is_array()) {
        for (const Json& artifact : *artifacts) {
          const std::string* name = text_member(artifact, "Name");
          // One insert both tests and records the name: the first use passes, and each later use
          // adds another message.
          if (name == nullptr || outputs.insert(*name).second) continue;
          out.push_back(form == DuplicateMessage::NameOnly
                            ? fmt::format("Duplicate OutputArtifact name '{}'", *name)
                            : fmt::format("Duplicate OutputArtifact name '{}' in stage '{}' action '{}'", *name,
                                          stage_name, action_name));
        }
      }
      if (!check_inputs) continue;
      if (const Json* artifacts = json_member(action, "InputArtifacts"); artifacts != nullptr && artifacts->is_array()) {
        for (const Json& artifact : *artifacts) {
          const std::string* name = text_member(artifact, "Name");
          // This action's own outputs are already in the set, so consuming one of them passes. An
          // output of a later action in the same stage is not there yet and is reported.
          if (name == nullptr || outputs.contains(*name)) continue;
          out.push_back(fmt::format(
              "InputArtifact '{}' in stage '{}' action '{}' does not reference a previously defined OutputArtifact",
              *name, stage_name, action_name));
        }
      }
    }
  }
  return out;
}

// Nested Fn::If alternatives are taken from a stack of their own, never by recursion.
std::set<std::uint64_t> artifact_count_scenarios(const Json* list) {
  std::set<std::uint64_t> counts;
  // A null `list` is pushed too, and the loop turns it into the count 0.
  std::vector<const Json*> stack{list};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v == nullptr) {
      counts.insert(0);
    } else if (v->is_object() && v->size() == 1 && v->contains("Fn::If")) {
      // Element 0 is the condition and is not followed. For ["A", [x, y], {"Fn::If": ["B", [x]]}]
      // the branches give 2, then 1, then 0 for the missing inner branch: {0, 1, 2}.
      const Json& branches = v->at("Fn::If");
      // A malformed condition adds no count; if it is the whole list, the set stays empty and no
      // message follows.
      if (!branches.is_array()) continue;
      // The true branch first, then the false one; a missing branch counts 0.
      stack.push_back(branches.size() >= 3 ? &branches[2] : nullptr);
      stack.push_back(branches.size() >= 2 ? &branches[1] : nullptr);
    } else if (v->is_array()) {
      counts.insert(v->size());
    } else {
      // Any other value, such as a string or an object with two keys, counts as 0.
      counts.insert(0);
    }
  }
  return counts;
}

std::vector<std::string> artifact_count_issues(const Json& stages, const BoundsLookup& bounds) {
  std::vector<std::string> out;
  if (!stages.is_array()) return out;
  for (const Json& stage : stages) {
    const Json* actions = actions_of(stage);
    if (actions == nullptr) continue;
    for (const Json& action : *actions) {
      const Json* type = json_member(action, "ActionTypeId");
      if (type == nullptr) continue;
      const std::string* owner = text_member(*type, "Owner");
      const std::string* category = text_member(*type, "Category");
      const std::string* provider = text_member(*type, "Provider");
      if (owner == nullptr || category == nullptr || provider == nullptr) continue;
      const std::string key = fmt::format("{}/{}/{}", *owner, *category, *provider);
      const auto limits = bounds(key);
      // A type without bounds is left unchecked, which differs from bounds of zero, where any
      // artifact is reported.
      if (!limits) continue;
      const std::string_view name = name_or_unknown(action);
      // An absent list still has the count 0, so a minimum of 1 is reported even when the action
      // lacks the key.
      push_count_issues(action, "InputArtifacts", "input", limits->min_input, limits->max_input, name, key, out);
      push_count_issues(action, "OutputArtifacts", "output", limits->min_output, limits->max_output, name, key, out);
    }
  }
  return out;
}

}  // namespace formwork::template_model::pipeline_artifacts
