// Required keys: the default cache behaviour of a CloudFront distribution in every scenario
// that can hold, with its target origin and viewer protocol policy; the Key of a tag entry.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_extra_checks.hpp"
#include "formwork/cel_engine/rules/resources_extra_helpers.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {

namespace {
namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;
}  // namespace

void check_cloudfront_default_cache_behavior(const EvalContext& ctx, Findings& out) {
  constexpr std::string_view BEHAVIOR_PATH = "Properties.DistributionConfig.DefaultCacheBehavior";
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CloudFront::Distribution")) {
    const auto scenarios = q::resolve_scenarios_json_shared(model, id, BEHAVIOR_PATH);
    if (!scenarios) continue;
    for (const auto& [value, scenario] : scenarios->items) {
      if (!scenario.empty() && !model.condition_model().is_satisfiable(scenario.entries())) continue;
      if (value.is_null()) {
        // A branch that leaves the behaviour out (AWS::NoValue) removes the key: the template
        // that branch chooses lacks it, which the schema's required keys report under the
        // branch's scenario. Only a null written as the value itself is reported here.
        if (!scenario.empty()) continue;
        out.push_back(make_resource_diagnostic("E3003", "'DefaultCacheBehavior' is a required property", model, id,
                                               "Properties.DistributionConfig",
                                               "Add DefaultCacheBehavior to the Fn::If branch"));
      } else if (value.is_object()) {
        // Reported at the behaviour the scenario chooses, as written (the branch of an Fn::If).
        const auto written = q::scenario_source_path(model, id, BEHAVIOR_PATH, scenario);
        const std::string_view at = written ? std::string_view(*written) : BEHAVIOR_PATH;
        for (const std::string_view key : {"TargetOriginId", "ViewerProtocolPolicy"}) {
          if (value.contains(key)) continue;
          out.push_back(holding_under(
              make_resource_diagnostic("E3003", fmt::format("'{}' is a required property", key), model, id, at,
                                       fmt::format("Add {} to the DefaultCacheBehavior", key)),
              scenario));
        }
      }
    }
  }
}

void check_tag_keys(const EvalContext& ctx, Findings& out) {
  constexpr std::string_view MESSAGE = "'Key' is a required property";
  constexpr std::string_view FIX = "Tag Key cannot be null or AWS::NoValue";
  const auto& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    if (!resource.properties.contains("Tags") && !resource.properties.contains("Fn::If")) continue;
    // Each item the list has in some alternative: a tag with a value and no key under the
    // scenario of its branches (of the list, of the item and of its Key and Value).
    const std::size_t items = q::most_list_items(model, id, "Properties.Tags");
    for (std::size_t i = 0; i < items; ++i) {
      const std::string value_path = fmt::format("Properties.Tags.{}.Value", i);
      const std::string key_path = fmt::format("Properties.Tags.{}.Key", i);
      const std::array<q::PathRead, 2> reads{q::PathRead{id, value_path}, q::PathRead{id, key_path}};
      for (const auto& c : q::combined_alternatives(model, reads)) {
        if (c.values[0] == nullptr || c.values[1] != nullptr) continue;
        out.push_back(holding_under(make_resource_diagnostic("E3003", MESSAGE, model, id, "Properties.Tags", FIX),
                                    c.scenario));
        out.push_back(holding_under(make_resource_diagnostic("E3024", MESSAGE, model, id, "Properties.Tags", FIX),
                                    c.scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
