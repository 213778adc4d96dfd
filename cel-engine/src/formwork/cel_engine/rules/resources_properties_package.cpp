// Locations only the package command resolves.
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

// Warns with W3002 where a property listed in the package table holds literal text that is not a
// remote location. Each table entry gives a resource type and a property path; the resources of
// that type are read at that path, and each literal alternative is judged under its own scenario.
void check_package_only_locations(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // One exact match among the transforms ends the check for the whole template.
  for (const std::string& transform : model.transforms())
    if (transform == "AWS::Serverless-2016-10-31") return;
  for (const auto& entry : ctx.cached.rule_tables.package_property_paths) {
    const std::string path = full_property_path(entry.segments);
    for (const std::string& id : q::resources_of_type(model, entry.resource_type)) {
      // A value that comes from an intrinsic function is left out before its alternatives are
      // read.
      if (q::is_from_intrinsic(model, id, path)) continue;
      for (const auto& [location, scenario] : literal_text_alternatives(model, id, path)) {
        if (location.starts_with("s3://") || location.starts_with("https://")) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("W3002", "This code may only work with 'package' cli command", model, id, path),
            scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
