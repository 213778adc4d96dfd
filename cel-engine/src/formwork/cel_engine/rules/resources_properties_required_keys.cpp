// Required keys: the default cache behaviour of a CloudFront distribution in every scenario
// that can hold, with its target origin and viewer protocol policy; the Key of a tag entry.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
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
  constexpr std::string_view CONFIG_PATH = "Properties.DistributionConfig";
  constexpr std::string_view BEHAVIOR_PATH = "Properties.DistributionConfig.DefaultCacheBehavior";
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::CloudFront::Distribution")) {
    // A behaviour written as null (or as AWS::NoValue) in the configuration each scenario
    // chooses, reported at that configuration as written. A branch that leaves the behaviour
    // out removes the key instead: the template that branch chooses lacks it, which the
    // schema's required keys report under the branch's scenario.
    for (const auto& scenario : q::null_member_scenarios(model, id, BEHAVIOR_PATH)) {
      const auto written = q::scenario_source_path(model, id, CONFIG_PATH, scenario);
      out.push_back(holding_under(
          make_resource_diagnostic("E3003", "'DefaultCacheBehavior' is a required property", model, id,
                                   written ? std::string_view(*written) : CONFIG_PATH,
                                   "Add DefaultCacheBehavior to the Fn::If branch"),
          scenario));
    }
    // Each way the conditions choose the behaviour, those inside it included: a member only
    // deployment knows (a Ref) still leaves the keys beside it to judge.
    for (const auto& alternative : q::known_alternatives(model, id, BEHAVIOR_PATH)) {
      if (alternative.present && alternative.has_parts && alternative.value.is_object()) {
        // Reported at the behaviour the scenario chooses, as written (the branch of an Fn::If).
        const auto written = q::scenario_source_path(model, id, BEHAVIOR_PATH, alternative.scenario);
        const std::string_view at = written ? std::string_view(*written) : BEHAVIOR_PATH;
        for (const std::string_view key : {"TargetOriginId", "ViewerProtocolPolicy"}) {
          if (alternative.value.contains(key)) continue;
          out.push_back(holding_under(
              make_resource_diagnostic("E3003", fmt::format("'{}' is a required property", key), model, id, at,
                                       fmt::format("Add {} to the DefaultCacheBehavior", key)),
              alternative.scenario));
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
