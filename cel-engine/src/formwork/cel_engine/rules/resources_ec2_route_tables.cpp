// EC2 subnets: one route table association each.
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

}  // namespace

// Turns each duplicate that the route table analysis returns into an E3022 diagnostic at the
// SubnetId of the resource the analysis names, holding under the scenario it gives.
void check_subnet_route_table_associations(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // Which associations count as duplicates, and the message text, are decided by the analysis.
  // This loop adds just the rule code, the property path and the suggested fix, so with an empty
  // result out stays as it was.
  for (const auto& finding : template_model::route_table::duplicate_subnet_associations(model))
    out.push_back(holding_under(make_resource_diagnostic("E3022", finding.message, model, finding.resource_id,
                                                         "Properties.SubnetId",
                                                         "Associate each subnet with exactly one route table"),
                                finding.scenario));
}

}  // namespace formwork::cel_engine::rules::resources_extra
