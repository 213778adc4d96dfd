// CloudFront default origins, CodeBuild S3 source locations, the first pipeline stage and
// inline Lambda code runtimes.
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

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

constexpr std::string_view DISTRIBUTION_CONFIG = "Properties.DistributionConfig";

// The Ids of the origins and of the origin groups, as authored paths.
std::vector<std::string> origin_id_paths(const SemanticModel& model, std::string_view id) {
  std::vector<std::string> out;
  for (const std::string_view list : {"Origins", "OriginGroups.Items"}) {
    const std::string items = fmt::format("{}.{}", DISTRIBUTION_CONFIG, list);
    const std::size_t count = q::most_list_items(model, id, items);
    for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("{}.{}.Id", items, i));
  }
  return out;
}

}  // namespace

void check_cloudfront_default_origin(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const std::string target_path = fmt::format("{}.DefaultCacheBehavior.TargetOriginId", DISTRIBUTION_CONFIG);
  for (const std::string& id : q::resources_of_type(model, "AWS::CloudFront::Distribution")) {
    const std::vector<std::string> id_paths = origin_id_paths(model, id);
    std::vector<q::PathRead> reads{{id, target_path}};
    for (const std::string& path : id_paths) reads.push_back({id, path});
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* target = known_text(combination.values[0]);
      if (target == nullptr) continue;
      bool matched = false;
      for (std::size_t k = 1; k < combination.values.size() && !matched; ++k) {
        const std::string* origin = known_text(combination.values[k]);
        matched = origin != nullptr && *origin == *target;
      }
      if (matched) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3057", fmt::format("TargetOriginId '{}' does not match any Origin Id in the distribution", *target),
              model, id, target_path, "Set TargetOriginId to match one of the Origin Ids defined in Origins"),
          combination.scenario));
    }
  }
}

void check_codebuild_s3_location(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodeBuild::Project")) {
    const std::array<q::PathRead, 2> reads{{{id, "Properties.Source.Type"}, {id, "Properties.Source.Location"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* type = known_text(combination.values[0]);
      const std::string* location = known_text(combination.values[1]);
      if (type == nullptr || *type != "S3" || location == nullptr || location->find('/') != std::string::npos) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3636", fmt::format("CodeBuild S3 source location '{}' must be in 'bucket/key' format", *location),
              model, id, "Properties.Source.Location", "Use format: my-bucket/path/to/source.zip"),
          combination.scenario));
    }
  }
}

void check_pipeline_first_stage(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CodePipeline::Pipeline")) {
    for (const auto& stages : q::known_alternatives(model, id, "Properties.Stages")) {
      if (!stages.value.is_array() || stages.value.empty() || !stages.value[0].is_object()) continue;
      if (const Json* listed = rr::member(stages.value[0], "Actions"); listed != nullptr && !listed->is_array()) continue;
      // A category not known before deployment may be Source.
      bool has_source = false;
      if (const Json* actions = rr::array_member(stages.value[0], "Actions")) {
        for (const Json& action : *actions) {
          const Json* type_id = rr::member(action, "ActionTypeId");
          const Json* category = type_id == nullptr ? nullptr : rr::member(*type_id, "Category");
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

void check_lambda_inline_code_runtime(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::Lambda::Function")) {
    // Inline code built with a condition or a reference is still inline code.
    const std::array<q::PathRead, 3> reads{
        {{id, "Properties.Code"}, {id, "Properties.Code.ZipFile"}, {id, "Properties.Runtime"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const auto& code = combination.values[0];
      const auto* literal = code ? code->as<template_model::resolver::Concrete>() : nullptr;
      const bool object = code && (code->is<template_model::resolver::Map>() || (literal && literal->value().is_object()));
      const std::string* runtime = known_text(combination.values[2]);
      if (!object || !combination.values[1] || runtime == nullptr) continue;
      if (runtime->starts_with("nodejs") || runtime->starts_with("python")) continue;
      out.push_back(holding_under(
          make_resource_diagnostic("E3677",
                                   fmt::format("Runtime '{}' is not supported with Code.ZipFile - use nodejs or python",
                                               *runtime),
                                   model, id, ""),
          combination.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
