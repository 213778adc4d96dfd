// Auto Scaling groups: MinSize against MaxSize.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace coercion = template_model::coercion;
namespace rr = ref_reading;
using validation_engine::make_resource_diagnostic;

}  // namespace

// Reports Auto Scaling groups whose MinSize is above their MaxSize. The two properties are read as
// one combination, so the values compared belong to the same condition scenario, and the finding
// is tied to that scenario. A side that is absent, not known or not an integer after coercion ends
// the comparison without a finding.
void check_auto_scaling_sizes(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const std::string& id : q::resources_of_type(model, "AWS::AutoScaling::AutoScalingGroup")) {
    // The order here fixes the indexes below: values[0] is MinSize and values[1] is MaxSize.
    const std::array<q::PathRead, 2> reads{{{id, "Properties.MinSize"}, {id, "Properties.MaxSize"}}};
    for (const auto& combination : q::combined_alternatives(model, reads)) {
      if (!combination.values[0] || !combination.values[1]) continue;
      const auto min_value = q::known_value_json(*combination.values[0]);
      const auto max_value = q::known_value_json(*combination.values[1]);
      if (!min_value || !max_value) continue;
      const auto min = coercion::coerce_to_integer(*min_value);
      const auto max = coercion::coerce_to_integer(*max_value);
      // Equal sizes pass. MinSize 5 with MaxSize 2 goes on to report "2 is less than the minimum
      // of 5", placed on MaxSize.
      if (!min || !max || *min <= *max) continue;
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E3706",
              fmt::format("{} is less than the minimum of {}", template_model::message::render_value(*max_value), *min),
              model, id, "Properties.MaxSize"),
          combination.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
