// CloudFront distributions: the default cache behavior's origin, and aliases.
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

// Checks two parts of CloudFront distributions: that the default cache behavior targets an origin
// or origin group the distribution defines, and that aliases are well-formed domain names. The
// origin check gathers the paths of the possible Ids first, then reads them together with the
// target so that they are compared within one condition scenario. The alias check reads list
// entries one at a time and tests their text against a pattern compiled once. Findings from both
// carry the scenario they were seen under.
constexpr std::string_view DISTRIBUTION_CONFIG = "Properties.DistributionConfig";

// The Ids of the origins and of the origin groups, as authored paths.
std::vector<std::string> origin_id_paths(const SemanticModel& model, std::string_view id) {
  std::vector<std::string> out;
  // A target may name a group as well as an origin. With two origins and one group the result ends
  // in Origins.0.Id, Origins.1.Id and OriginGroups.Items.0.Id.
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
    // The target must stay the first read: the code below takes values[0] as the target and
    // everything from index 1 as candidate Ids.
    std::vector<q::PathRead> reads{{id, target_path}};
    for (const std::string& path : id_paths) reads.push_back({id, path});
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      const std::string* target = known_text(combination.values[0]);
      // Without a known target text there is nothing to compare, so the combination gives no
      // finding.
      if (target == nullptr) continue;
      bool matched = false;
      // Stops at the first equal Id. The comparison is exact, so "Web" does not match "web".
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

namespace {

// Lower-case labels of letters, digits and inner hyphens, each ended by a dot, then a final
// label of at least two characters; a label other than the last may start with "*".
const re2::RE2& domain_re() {
  // Compiled on the first call and never freed, so the returned reference stays valid until the
  // program ends.
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(
        R"(^(?:[a-z0-9\*](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z0-9][a-z0-9-]{0,61}[a-z0-9]$)", re2::RE2::Quiet);
    // Quiet keeps RE2 from logging a bad pattern, so the failure has to be raised here.
    if (!compiled->ok()) throw InternalFault("Invalid DOMAIN_RE pattern");
    return compiled;
  }();
  return *re;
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
        // Must come before the pattern, which accepts "*" as a label in the middle:
        // "a.*.example.com" would match it. "*.example.com" has no dot before the star and goes on
        // to the pattern.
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

}  // namespace formwork::cel_engine::rules::resources_extra
