// Resource attributes: CreationPolicy and UpdatePolicy on the types that support them.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/route_tables.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

// Reports CreationPolicy and UpdatePolicy on resource types that do not take them, and an
// UpdatePolicy with a plain value where an object belongs. The types for CreationPolicy are the
// fixed list here, while those for UpdatePolicy come from the cached rule tables. Both fix texts
// are built once before the walk, then each resource is judged for the one attribute and the
// other, so findings are grouped by resource.
constexpr std::array<std::string_view, 4> CREATION_POLICY_TYPES = {
    "AWS::AppStream::Fleet", "AWS::AutoScaling::AutoScalingGroup", "AWS::CloudFormation::WaitCondition",
    "AWS::EC2::Instance"};

// The separator goes before a name once the text has content, so A and B give 'A, B' and an empty
// list gives empty text. This relies on the names not being empty.
std::string join(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

void check_lifecycle_attribute_support(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const std::string creation_fix =
      "Remove CreationPolicy or change resource type to one of: " +
      join(std::vector<std::string_view>(CREATION_POLICY_TYPES.begin(), CREATION_POLICY_TYPES.end()));
  const auto& update_types = ctx.cached.rule_tables.update_policy_resource_types;
  // Copied into a vector to be sorted, so the fix text does not depend on the order in which the
  // table is iterated. The views point into the cached table and are used only during this call.
  std::vector<std::string_view> sorted(update_types.begin(), update_types.end());
  std::sort(sorted.begin(), sorted.end());
  const std::string update_fix = "Remove UpdatePolicy or change resource type to one of: " + join(sorted);

  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = resource.resource_type;
    const auto creation = q::lifecycle_attribute_status(model, id, "CreationPolicy");
    // It is enough that the attribute may be present. Unlike UpdatePolicy below, this gives one
    // finding for the resource, with no scenario attached.
    if (creation.may_be_present &&
        std::find(CREATION_POLICY_TYPES.begin(), CREATION_POLICY_TYPES.end(), type) == CREATION_POLICY_TYPES.end())
      out.push_back(make_resource_diagnostic("E3055",
                                             fmt::format("CreationPolicy is not supported on resource type '{}'", type),
                                             model, id, "CreationPolicy", creation_fix));
    const auto update = q::lifecycle_attribute_status(model, id, "UpdatePolicy");
    if (!update.may_be_present) continue;
    // One finding per branch that gives the attribute a value, holding under that branch.
    const bool supported = std::find(update_types.begin(), update_types.end(), type) != update_types.end();
    for (const auto& branch : update.branches) {
      // Support is tested first, so an unsupported type gets only this message, even for a branch
      // whose value is also plain.
      if (!supported) {
        out.push_back(holding_under(
            make_resource_diagnostic("E3016", fmt::format("UpdatePolicy is not supported on resource type '{}'", type),
                                     model, id, "UpdatePolicy", update_fix),
            branch.scenario));
      } else if (branch.plain_value) {
        // Reached only for a supported type. The branch's plain value becomes the subject of the
        // message, so a value of 5 reads "5 is not of type 'object'".
        out.push_back(holding_under(make_resource_diagnostic("E3016",
                                                             fmt::format("{} is not of type 'object'", *branch.plain_value),
                                                             model, id, "UpdatePolicy"),
                                    branch.scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
