// CodePipeline pipelines: the first stage's source actions, artifact names and counts, template paths.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <re2/re2.h>
#include <optional>
#include <unordered_set>
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rr = ref_reading;
namespace rv = template_model::resolver;
namespace artifacts = template_model::pipeline_artifacts;
using validation_engine::make_resource_diagnostic;

}  // namespace

// Reads the first stage of each alternative of a pipeline's Stages and reports E3700 when none of
// its actions could be a Source action. A pipeline whose conditions choose between several stage
// lists can therefore get several findings, one for each list that fails, with the scenario that
// selects it.
void check_pipeline_first_stage(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodePipeline::Pipeline")) {
    for (const auto& stages : q::known_alternatives(model, id, "Properties.Stages")) {
      // A Stages value that is not a list, is empty, or starts with something other than an object
      // is passed over without a finding. The checks run left to right, so stages.value[0] is read
      // only once the array is known to have an item.
      if (!stages.value.is_array() || stages.value.empty() || !stages.value[0].is_object()) continue;
      // Actions that is present but not an array cannot be searched, so this alternative is
      // skipped. Actions that is absent passes this test and leaves has_source false, so a first
      // stage with no Actions at all is reported.
      if (const Json* listed = rr::member(stages.value[0], "Actions"); listed != nullptr && !listed->is_array()) continue;
      // A category not known before deployment may be Source.
      bool has_source = false;
      if (const Json* actions = rr::array_member(stages.value[0], "Actions")) {
        for (const Json& action : *actions) {
          const Json* type_id = rr::member(action, "ActionTypeId");
          const Json* category = type_id == nullptr ? nullptr : rr::member(*type_id, "Category");
          // A string Category has to equal "Source" exactly, while a Category that is not a string
          // counts as a possible Source. With categories "Build" and then an unresolved object,
          // the second sets has_source and no finding is made. An action lacking ActionTypeId or
          // Category does not count.
          if (category != nullptr && (!category->is_string() || *category == "Source")) {
            has_source = true;
            break;
          }
        }
      }
      if (has_source) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E3700", "First stage of a pipeline must contain at least one Source action", model,
                                   id, "Properties.Stages[0]",
                                   "Add an action with ActionTypeId.Category=Source to the first stage"),
          stages.scenario));
    }
  }
}

namespace {

constexpr std::string_view PIPELINE = "AWS::CodePipeline::Pipeline";

// The artifact an action's TemplatePath names ("artifact::path") when the action's
// InputArtifacts do not list it.
std::optional<std::string> template_path_outside_inputs(const Json& action) {
  const Json* configuration = rr::member(action, "Configuration");
  const Json* template_path = configuration == nullptr ? nullptr : rr::member(*configuration, "TemplatePath");
  // A missing Configuration, a missing TemplatePath and a non-string TemplatePath all end here
  // with nothing to report.
  if (template_path == nullptr || !template_path->is_string()) return std::nullopt;
  // The view points into the JSON string and copies nothing, so it is valid only while the action
  // is.
  const std::string_view text = template_path->get_ref<const std::string&>();
  const auto separator = text.find("::");
  if (separator == std::string_view::npos) return std::nullopt;
  // The text before the first "::" is the artifact name: "BuildOut::stack.yml" has its separator
  // at 8 and gives "BuildOut".
  const std::string_view artifact = text.substr(0, separator);
  if (const Json* inputs = rr::array_member(action, "InputArtifacts")) {
    for (const Json& input : *inputs) {
      const Json* name = rr::member(input, "Name");
      // One input with exactly this name, case included, is enough to accept the path.
      if (name != nullptr && name->is_string() && name->get_ref<const std::string&>() == artifact) return std::nullopt;
    }
  }
  // Reached when no listed input matched, and also when InputArtifacts is absent. The name is
  // copied into a string because the result may outlive the JSON that the view points into.
  return std::string(artifact);
}

}  // namespace

void check_pipeline_artifact_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    // Each way the conditions choose the stages is judged under the scenario it holds in; an
    // issue every way has holds with none.
    std::vector<std::pair<std::vector<std::string>, ConditionScenario>> found;
    // An alternative that is absent, has no parts or is not a list is still recorded, with an
    // empty list of issues. Leaving it out would make an issue look common to every way when some
    // way lacks it. The loop variable is a non-const reference so that the scenario can be moved
    // out of it.
    for (auto& alternative : q::known_alternatives(model, id, "Properties.Stages"))
      found.emplace_back(alternative.present && alternative.has_parts && alternative.value.is_array()
                             ? artifacts::artifact_name_issues(alternative.value, artifacts::DuplicateMessage::NameOnly)
                             : std::vector<std::string>{},
                         std::move(alternative.scenario));
    for (const auto& issue : q::texts_by_alternative(found))
      out.push_back(holding_under(make_resource_diagnostic("E3701", issue.text, model, id, ""), issue.scenario));
  }
}

void check_pipeline_artifact_counts(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const auto& table = ctx.cached.codepipeline_action_artifact_counts;
  // Adapts the cached table to the lookup that the artifact analysis takes. The table is captured
  // by reference, so the lookup must not be used after the context is gone.
  const artifacts::BoundsLookup bounds = [&table](std::string_view key) -> std::optional<artifacts::ArtifactBounds> {
    const auto entry = table.find(key);
    // A key without a row yields no bounds, which is distinct from bounds of zero.
    if (entry == table.end()) return std::nullopt;
    const auto& e = entry->second;
    return artifacts::ArtifactBounds{e.min_input, e.max_input, e.min_output, e.max_output};
  };
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    const auto stages = q::resolve_deep(model, id, "Properties.Stages");
    // Stages that resolve with no conditional inside are judged once and reported without a
    // scenario. Stages that do not resolve, or that hold a conditional, go to the per-alternative
    // path below.
    if (stages != nullptr && !q::holds_conditional(*stages)) {
      for (const auto& message : artifacts::artifact_count_issues(resolved_to_json_preserving_conditionals(*stages), bounds))
        out.push_back(make_resource_diagnostic("E3702", message, model, id, ""));
      // Keeps a pipeline judged here from being judged again through its alternatives, which would
      // repeat its findings.
      continue;
    }
    // Stages that conditions choose (the list, a stage or an action in a branch): each
    // alternative is judged under the scenario it holds in.
    std::vector<std::pair<std::vector<std::string>, ConditionScenario>> found;
    for (auto& alternative : q::known_alternatives(model, id, "Properties.Stages"))
      found.emplace_back(alternative.present && alternative.has_parts && alternative.value.is_array()
                             ? artifacts::artifact_count_issues(alternative.value, bounds)
                             : std::vector<std::string>{},
                         std::move(alternative.scenario));
    for (const auto& issue : q::texts_by_alternative(found))
      out.push_back(holding_under(make_resource_diagnostic("E3702", issue.text, model, id, ""), issue.scenario));
  }
}

// Visits every action position of every stage and reports E3703 when the action's TemplatePath
// names an artifact missing from its own InputArtifacts.
void check_pipeline_template_paths(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    // Each action at its authored position, once per way the conditions choose it.
    const std::size_t stages = q::most_list_items(model, id, "Properties.Stages");
    for (std::size_t s = 0; s < stages; ++s) {
      const std::size_t actions = q::most_list_items(model, id, fmt::format("Properties.Stages.{}.Actions", s));
      for (std::size_t a = 0; a < actions; ++a) {
        // The indexes are zero-based, so the second action of the first stage is read at
        // "Properties.Stages.0.Actions.1".
        for (const auto& alternative : q::known_alternatives(model, id, fmt::format("Properties.Stages.{}.Actions.{}", s, a))) {
          const auto artifact = template_path_outside_inputs(alternative.value);
          // An alternative in which conditions leave the action out gives no finding, nor does one
          // whose path names no artifact or names a listed one.
          if (!alternative.present || !artifact) continue;
          out.push_back(holding_under(
              make_resource_diagnostic("E3703",
                                       fmt::format("TemplatePath artifact '{}' is not one of the InputArtifacts", *artifact),
                                       model, id, ""),
              alternative.scenario));
        }
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
