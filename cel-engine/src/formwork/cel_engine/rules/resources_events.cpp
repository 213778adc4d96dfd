// EventBridge rules: schedule expressions.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/schedule.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

}  // namespace

void check_schedule_expressions(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  constexpr std::string_view path = "Properties.ScheduleExpression";
  for (const std::string& id : q::resources_of_type(model, "AWS::Events::Rule")) {
    if (q::is_from_parameter(model, id, path) || q::is_from_intrinsic(model, id, path)) continue;
    // Every literal expression a condition can choose is judged, under its scenario.
    for (const auto& [expression, scenario] : literal_text_alternatives(model, id, path)) {
      for (const std::string& message : template_model::schedule::schedule_expression_errors(expression))
        out.push_back(holding_under(make_resource_diagnostic("E3027", message, model, id, path), scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
