// S3 buckets: the AccessControl property against object ownership, and intelligent-tiering days.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include <cstdint>
#include <limits>
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

// Whether the model's record of the resource has the top-level property.
bool has_top_level(const SemanticModel& model, std::string_view id, std::string_view key) {
  // Set in some deployment: not AWS::NoValue in every branch that can hold.
  const auto* resource = model.resources.find(id);
  // Being written is not enough: the lookup also guards against an id with no record, and
  // has_property then drops a key that has no value under the conditions that can hold.
  return resource != nullptr && resource->properties.contains(key) &&
         template_model::model::has_property(model, id, key);
}

}  // namespace

// Gives at most one finding per bucket, with no scenario attached, because the mere presence of
// AccessControl is at fault whatever its value.
void check_bucket_access_control_deprecated(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    if (!has_top_level(model, id, "AccessControl")) continue;
    out.push_back(make_resource_diagnostic("W3045", "AccessControl property is deprecated. Use bucket policies instead",
                                           model, id, "Properties.AccessControl",
                                           "Remove AccessControl and use an AWS::S3::BucketPolicy resource"));
  }
}

// Reads both properties together per reachable scenario, judges each scenario with at_fault, and
// attaches the scenario's conditions to the finding. A bucket can therefore be reported more than
// once, under different conditions.
void check_bucket_access_control_ownership(const EvalContext& ctx, Findings& out) {
  constexpr std::array<std::string_view, 3> OWNER_ONLY = {"Private", "BucketOwnerRead", "BucketOwnerFullControl"};
  const auto& model = *ctx.model;
  // Both names are asked for in one call so that each scenario pairs an access control with the
  // ownership setting that holds beside it.
  static constexpr std::array<std::string_view, 2> NAMES = {"AccessControl", "OwnershipControls"};
  // A scenario is at fault when its access control grants more than the owner and it sets no
  // ownership rule.
  const auto at_fault = [&OWNER_ONLY](const PropertyScenario& s) {
    const auto acl = s.known.find("AccessControl");
    // An access control without a known string value is not judged, since it might turn out to be
    // one of the owner-only values.
    if (acl == s.known.end() || !acl->is_string()) return false;
    const std::string& text = acl->get_ref<const std::string&>();
    if (std::find(OWNER_ONLY.begin(), OWNER_ONLY.end(), text) != OWNER_ONLY.end()) return false;
    // The present list tells that a property is set, while known holds only the values that can be
    // read. A name in present but not in known is set to something this check cannot see.
    const bool controls_set = std::find(s.present.begin(), s.present.end(), "OwnershipControls") != s.present.end();
    const auto controls = s.known.find("OwnershipControls");
    if (controls_set && controls == s.known.end()) return false;  // known only once deployed
    // Past the line above, a missing known value means OwnershipControls is not set at all, so the
    // scenario is at fault. A value that is not an object counts the same way.
    if (controls == s.known.end() || !controls->is_object()) return true;
    const auto rules = controls->find("Rules");
    // Only a non-empty Rules array clears the scenario: with AccessControl PublicRead, an empty
    // Rules list is still reported, while a list with one entry of any content is not.
    return rules == controls->end() || !rules->is_array() || rules->empty();
  };
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    if (!has_top_level(model, id, "AccessControl")) continue;
    // Each scenario at fault gives the finding under its own conditions.
    for (const PropertyScenario& s : reachable_property_scenarios(model, id, NAMES)) {
      if (!at_fault(s)) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3045", "A bucket with 'AccessControl' set should also have at least one 'OwnershipControl' configured",
              model, id, "Properties", "Add OwnershipControls to the bucket when using AccessControl"),
          s.scenario));
    }
  }
}

namespace {

// Days of an intelligent-tiering archive tier: the tier, its allowed range.
struct TierRange {
  std::string_view tier;
  // Both bounds are inclusive, so 90 days is accepted for ARCHIVE_ACCESS and 89 is not.
  std::int64_t min;
  std::int64_t max;
};
// The minimum depends on the tier: 120 days passes for ARCHIVE_ACCESS but is reported for
// DEEP_ARCHIVE_ACCESS. A tier without a row here is not checked.
constexpr TierRange TIER_RANGES[] = {{"ARCHIVE_ACCESS", 90, 730}, {"DEEP_ARCHIVE_ACCESS", 180, 730}};

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int64(const Json& value) {
  // is_number_integer also holds for unsigned numbers, so they are excluded here and go through
  // the range test below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Compared as unsigned before the cast, so 9223372036854775808 gives no value instead of
    // wrapping to a negative number of days.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  // Fractions, strings and other kinds end here, and the caller then skips them.
  return std::nullopt;
}

}  // namespace

void check_bucket_tiering_days(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view CONFIGURATIONS = "Properties.IntelligentTieringConfigurations";
  for (const std::string& id : q::resources_of_type(model, "AWS::S3::Bucket")) {
    const std::size_t configurations = q::most_list_items(model, id, CONFIGURATIONS);
    for (std::size_t i = 0; i < configurations; ++i) {
      const std::string tierings_path = fmt::format("{}.{}.Tierings", CONFIGURATIONS, i);
      const std::size_t tierings = q::most_list_items(model, id, tierings_path);
      for (std::size_t j = 0; j < tierings; ++j) {
        const std::string days_path = fmt::format("{}.{}.Days", tierings_path, j);
        const std::string tier_path = fmt::format("{}.{}.AccessTier", tierings_path, j);
        // Days and AccessTier are read as a pair, so a value from one branch is not judged against
        // a tier from a branch that excludes it. The order here fixes the indexes into
        // combination.values below.
        const std::array<q::PathRead, 2> reads{{{id, days_path}, {id, tier_path}}};
        for (const auto& combination : q::combined_alternatives(model, reads)) {
          const auto* days_value =
              combination.values[0] ? combination.values[0]->as<template_model::resolver::Concrete>() : nullptr;
          const std::string* tier = known_text(combination.values[1]);
          if (days_value == nullptr || tier == nullptr) continue;
          const auto days = json_int64(days_value->value());
          if (!days) continue;
          for (const auto& range : TIER_RANGES) {
            // Tier names differ between rows, so one combination yields at most one finding.
            if (*tier != range.tier || (*days >= range.min && *days <= range.max)) continue;
            out.push_back(holding_under(
                make_resource_diagnostic(
                    "E3061",
                    fmt::format("Days {} for {} must be between {} and {}", *days, range.tier, range.min, range.max),
                    model, id, fmt::format("Properties.IntelligentTieringConfigurations[{}].Tierings[{}].Days", i, j),
                    fmt::format("Set Days between {} and {}", range.min, range.max)),
                combination.scenario));
          }
        }
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
