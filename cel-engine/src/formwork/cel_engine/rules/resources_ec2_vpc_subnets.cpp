// EC2 subnets: blocks outside the blocks of their VPC.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/hardcoded_az.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/analyses/vpc_cidr.hpp"
#include "formwork/template_model/model/hardcoded_az_queries.hpp"
#include "formwork/template_model/model/identity_conflict_members.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"
#include "formwork/validation_engine/engine/listing_budget.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
using validation_engine::make_resource_diagnostic;

}  // namespace

// Reports each subnet that the VPC block analysis finds outside its VPC as an E3059 diagnostic at
// the subnet's CidrBlock, holding under the scenario the analysis gives.
void check_subnets_outside_vpc(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // The comparison of address blocks and the wording of the message belong to the analysis. The
  // finding is attached to the subnet rather than to the VPC, and no suggested fix is passed,
  // unlike in the route table check.
  for (const auto& finding : template_model::vpc_cidr::subnets_outside_vpc(model))
    out.push_back(holding_under(
        make_resource_diagnostic("E3059", finding.message, model, finding.subnet_id, "Properties.CidrBlock"),
        finding.scenario));
}

}  // namespace formwork::cel_engine::rules::resources_extra
