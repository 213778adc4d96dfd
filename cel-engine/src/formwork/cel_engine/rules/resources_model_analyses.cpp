// Findings of template-wide analyses inside the resources: "${...}" written outside Fn::Sub, and
// availability zones written out literally.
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

// Appends findings for two kinds of text in resources: variables left outside any Fn::Sub, and
// availability zones given as literals. The first function turns occurrences already recorded on
// each resource into E1029 findings, while the second goes through a property table type by type
// and reports W3010 for the hits an analysis returns. Both read the model from the context and
// write only to the caller's list.
void check_embedded_parameters(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    // Nothing is scanned here: the occurrences were collected beforehand, and a resource with two
    // of them gives two findings, each at its own path.
    for (const auto& pair : resource.diagnostics->unsubstituted_variables)
      out.push_back(make_resource_diagnostic(
          "E1029", fmt::format("Found an embedded parameter '{}' outside of an 'Fn::Sub' at {}", pair.value, pair.path),
          model, id, pair.path, "Wrap the string with Fn::Sub"));
  }
}

void check_hardcoded_availability_zones(const EvalContext& ctx, Findings& out) {
  namespace az = template_model::hardcoded_az;
  const auto& model = *ctx.model;
  const auto& table = az::AZ_PROPERTY_TABLE;
  for (auto row_it = table.begin(); row_it != table.end(); ++row_it) {
    const auto& row = *row_it;
    // Each type once, at its first row (the table is short).
    const auto same_type = [&](const auto& earlier) { return earlier.resource_type == row.resource_type; };
    // The search below depends on the type alone, so a second row of the same type would report
    // the same hits again. Only earlier rows are compared: with types A, B, A the third row is
    // skipped, while the first has an empty range and passes.
    if (std::any_of(table.begin(), row_it, same_type)) continue;
    for (const std::string& id : q::resources_of_type(model, row.resource_type)) {
      for (const auto& hit : az::find(model, id, row.resource_type))
        out.push_back(
            holding_under(make_resource_diagnostic("W3010", az::message(hit.zone), model, id, hit.path), hit.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
