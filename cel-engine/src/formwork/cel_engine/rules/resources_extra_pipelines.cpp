// CloudFront aliases, CodeBuild service roles and the artifacts of CodePipeline pipelines.
#include <re2/re2.h>

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
namespace rr = ref_reading;
namespace artifacts = template_model::pipeline_artifacts;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view PIPELINE = "AWS::CodePipeline::Pipeline";

// Lower-case labels of letters, digits and inner hyphens, each ended by a dot, then a final
// label of at least two characters; a label other than the last may start with "*".
const re2::RE2& domain_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(
        R"(^(?:[a-z0-9\*](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$)", re2::RE2::Quiet);
    if (!compiled->ok()) throw InternalFault("Invalid DOMAIN_RE pattern");
    return compiled;
  }();
  return *re;
}

// The artifact an action's TemplatePath names ("artifact::path") when the action's
// InputArtifacts do not list it.
std::optional<std::string> template_path_outside_inputs(const Json& action) {
  const Json* configuration = rr::member(action, "Configuration");
  const Json* template_path = configuration == nullptr ? nullptr : rr::member(*configuration, "TemplatePath");
  if (template_path == nullptr || !template_path->is_string()) return std::nullopt;
  const std::string_view text = template_path->get_ref<const std::string&>();
  const auto separator = text.find("::");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view artifact = text.substr(0, separator);
  if (const Json* inputs = rr::array_member(action, "InputArtifacts")) {
    for (const Json& input : *inputs) {
      const Json* name = rr::member(input, "Name");
      if (name != nullptr && name->is_string() && name->get_ref<const std::string&>() == artifact) return std::nullopt;
    }
  }
  return std::string(artifact);
}

}  // namespace

void check_cloudfront_aliases(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CloudFront::Distribution")) {
    constexpr std::string_view ALIASES = "Properties.DistributionConfig.Aliases";
    const std::size_t count = q::most_list_items(model, id, ALIASES);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = fmt::format("{}.{}", ALIASES, i);
      for (const auto& [text, scenario] : text_alternatives(model, id, path)) {
        std::string message;
        if (text.find(".*.") != std::string::npos) {
          message = fmt::format("CloudFront alias '{}' has wildcard in invalid position", text);
        } else if (!re2::RE2::FullMatch(text, domain_re())) {
          message = fmt::format("CloudFront alias '{}' is not a valid domain name", text);
        } else {
          continue;
        }
        out.push_back(holding_under(make_resource_diagnostic("E3013", message, model, id, path), scenario));
      }
    }
  }
}

void check_codebuild_service_role_refs(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodeBuild::Project")) {
    // Each branch of ServiceRole written as a Ref to a role, with each Path of that role that
    // can hold with the branch.
    for (const auto& service_role : q::value_alternatives(model, id, "Properties.ServiceRole")) {
      const auto* reference = service_role.value == nullptr ? nullptr : service_role.value->as<rv::Reference>();
      if (reference == nullptr || reference->kind.tag() != rv::RefKind::Tag::Ref) continue;
      const std::string& role = reference->target;
      const auto* target = model.resources.find(role);
      if (target == nullptr || target->resource_type != "AWS::IAM::Role") continue;
      for (const auto& [text, scenario] : text_alternatives(model, role, "Properties.Path")) {
        if (text == "/") continue;
        ConditionScenario joined = service_role.scenario;
        const std::array<std::string_view, 2> involved{id, role};
        if (!joined.merge(scenario) || !q::scenario_reachable_for(model, joined, involved)) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("E3050",
                                     fmt::format("Ref to IAM role '{}' with Path '{}' - use GetAtt {}.Arn instead",
                                                 role, text, role),
                                     model, id, "Properties.ServiceRole",
                                     "Switch from Ref to !GetAtt <Role>.Arn when Path is not '/'"),
            joined));
      }
    }
  }
}

void check_pipeline_artifact_names(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    // Each way the conditions choose the stages is judged under the scenario it holds in; an
    // issue every way has holds with none.
    std::vector<std::pair<std::vector<std::string>, ConditionScenario>> found;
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
  const artifacts::BoundsLookup bounds = [&table](std::string_view key) -> std::optional<artifacts::ArtifactBounds> {
    const auto entry = table.find(key);
    if (entry == table.end()) return std::nullopt;
    const auto& e = entry->second;
    return artifacts::ArtifactBounds{e.min_input, e.max_input, e.min_output, e.max_output};
  };
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    const auto stages = q::resolve_deep(model, id, "Properties.Stages");
    if (stages != nullptr && !q::holds_conditional(*stages)) {
      for (const auto& message : artifacts::artifact_count_issues(resolved_to_json_preserving_conditionals(*stages), bounds))
        out.push_back(make_resource_diagnostic("E3702", message, model, id, ""));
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

void check_pipeline_template_paths(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, PIPELINE)) {
    // Each action at its authored position, once per way the conditions choose it.
    const std::size_t stages = q::most_list_items(model, id, "Properties.Stages");
    for (std::size_t s = 0; s < stages; ++s) {
      const std::size_t actions = q::most_list_items(model, id, fmt::format("Properties.Stages.{}.Actions", s));
      for (std::size_t a = 0; a < actions; ++a) {
        for (const auto& alternative : q::known_alternatives(model, id, fmt::format("Properties.Stages.{}.Actions.{}", s, a))) {
          const auto artifact = template_path_outside_inputs(alternative.value);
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
