/*
 * Judges the artifacts named in a pipeline's Properties.Stages and answers with an object that
 * holds a list of issues. Artifact names are judged once for each alternative of the stages.
 * Artifact counts take that route only when conditions sit inside the resolved stages, and are
 * otherwise judged in a single pass. Issues from the first route carry a conditions member and
 * those from the single pass do not.
 */
#include "formwork/rego_engine/builtins/pipeline.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace artifacts = template_model::pipeline_artifacts;

namespace {

// No messages still give a defined answer, an object whose issues list is empty.
NativeResult issues_answer(const std::vector<std::string>& messages) {
  Json issues = Json::array();
  for (const auto& text : messages) {
    Json o = Json::object();
    o["message"] = text;
    issues.push_back(std::move(o));
  }
  Json result = Json::object();
  result["issues"] = std::move(issues);
  return answer(result);
}

// The issues of each way the conditions choose the stages, each with its scenario as
// "conditions" (none for an issue every way has).
template <class Judge>
NativeResult issues_by_alternative(const template_model::model::SemanticModel& m, std::string_view id, Judge&& judge) {
  std::vector<std::pair<std::vector<std::string>, template_model::resolved_value::ConditionScenario>> found;
  // An alternative that is absent or not a list is kept with no messages instead of being skipped.
  // If one of two alternatives has an issue and the other has no stages, dropping the second would
  // make the issue look common to every way and lose its conditions.
  for (auto& alternative : model::known_alternatives(m, id, "Properties.Stages"))
    found.emplace_back(alternative.present && alternative.has_parts && alternative.value.is_array()
                           ? judge(alternative.value)
                           : std::vector<std::string>{},
                       std::move(alternative.scenario));
  Json issues = Json::array();
  for (auto& issue : model::texts_by_alternative(found)) {
    Json conditions = Json::object();
    for (auto& [name, truth] : issue.scenario.entries()) conditions[std::move(name)] = truth;
    Json o = Json::object();
    o["message"] = std::move(issue.text);
    o["conditions"] = std::move(conditions);
    issues.push_back(std::move(o));
  }
  Json result = Json::object();
  result["issues"] = std::move(issues);
  return answer(result);
}

}  // namespace

NativeResult pipeline_artifacts(const ModelCall<1>& call) {
  // This test comes first because issues_by_alternative answers with a defined object whatever it
  // finds, which would hide an unknown id.
  if (call.model.resources.find(call.text[0]) == nullptr) return NativeResult::undefined();
  return issues_by_alternative(call.model, call.text[0], [](const Json& stages) {
    return artifacts::artifact_name_issues(stages, artifacts::DuplicateMessage::WithStageAndAction);
  });
}

NativeResult pipeline_artifact_count_issues(const ModelCall<1>& call) {
  const auto stages_value = model::resolve_deep(call.model, call.text[0], "Properties.Stages");
  // Without stages or without the table of counts there is nothing to compare, so the issues are
  // empty rather than undefined.
  if (stages_value == nullptr || call.captured.artifact_counts == nullptr) return issues_answer({});
  const auto& table = call.captured.artifact_counts->codepipeline_action_artifact_counts;
  // A key the table lacks gives no bounds, which leaves the judge to decide what that means. The
  // table is held by reference, so the lookup must not outlive the captured data.
  const artifacts::BoundsLookup bounds = [&table](std::string_view key) -> std::optional<artifacts::ArtifactBounds> {
    const auto entry = table.find(std::string(key));
    if (entry == table.end()) return std::nullopt;
    const auto& e = entry->second;
    return artifacts::ArtifactBounds{e.min_input, e.max_input, e.min_output, e.max_output};
  };
  if (!model::holds_conditional(*stages_value))
    return issues_answer(
        artifacts::artifact_count_issues(resolved_to_json_preserving_conditionals(*stages_value), bounds));
  // Stages that conditions choose: each alternative's issues, with its scenario.
  return issues_by_alternative(call.model, call.text[0],
                               [&bounds](const Json& stages) { return artifacts::artifact_count_issues(stages, bounds); });
}

}  // namespace formwork::rego_engine::builtins
