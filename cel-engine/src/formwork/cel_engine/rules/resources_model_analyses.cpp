// Findings of the template analyses: subnets outside their VPC, resources sharing primary
// identifier values, "${...}" written outside Fn::Sub, estimated string lengths against the
// schema's bounds, and availability zones written out literally.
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

// A length bound: the length keyword, else for a string property a non-negative integer
// numeric bound.
std::optional<std::uint64_t> length_bound(const std::optional<std::uint64_t>& length, const std::optional<Json>& number,
                                          bool string_typed) {
  if (length) return length;
  if (!string_typed || !number) return std::nullopt;
  if (number->is_number_unsigned()) return number->get<std::uint64_t>();
  if (number->is_number_integer() && number->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(number->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

void check_subnets_outside_vpc(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& finding : template_model::vpc_cidr::subnets_outside_vpc(model))
    out.push_back(holding_under(
        make_resource_diagnostic("E3059", finding.message, model, finding.subnet_id, "Properties.CidrBlock"),
        finding.scenario));
}

void check_primary_identifier_conflicts(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  std::vector<std::string_view> types;
  std::unordered_set<std::string_view> seen;
  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = resource.resource_type;
    if (!ctx.cached.primary_identifiers.contains(type) || !seen.insert(type).second) continue;
    types.push_back(type);
  }
  std::sort(types.begin(), types.end());
  for (const std::string_view type : types) {
    const auto& names = ctx.cached.primary_identifiers.find(type)->second;
    const std::string type_text(type);
    const std::string path = names.size() == 1 ? fmt::format("Properties.{}", names.front()) : "Properties";
    for (const auto& conflict : q::primary_identifier_conflicts(model, type_text, names)) {
      for (const std::string& id : conflict.resources) {  // an ordered set: ascending IDs
        // One finding per scenario the resource clashes under, naming the members there.
        for (const auto& piece : q::conflict_members_under(model, conflict, id)) {
          const std::string message = template_model::message::primary_identifier_conflict_message(
              type_text, names, conflict.values, piece.resources);
          out.push_back(holding_under(make_resource_diagnostic("E3019", message, model, id, path), piece.scenario));
        }
      }
    }
  }
}

void check_embedded_parameters(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    for (const auto& pair : resource.diagnostics->unsubstituted_variables)
      out.push_back(make_resource_diagnostic(
          "E1029", fmt::format("Found an embedded parameter '{}' outside of an 'Fn::Sub' at {}", pair.value, pair.path),
          model, id, pair.path, "Wrap the string with Fn::Sub"));
  }
}

void check_estimated_string_lengths(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  if (!ctx.cached.schema_metadata) return;
  const auto& metadata = *ctx.cached.schema_metadata;
  for (const auto& [id, resource] : model.resources) {
    const auto* entry = metadata.find(resource.resource_type);
    if (entry == nullptr) continue;
    for (const auto& [name, constraints] : entry->property_constraints) {
      const auto type = entry->property_types.find(name);
      const bool string_typed = type != entry->property_types.end() && type->second == "string";
      const auto maximum = length_bound(constraints.max_length, constraints.maximum, string_typed);
      const auto minimum = length_bound(constraints.min_length, constraints.minimum, string_typed);
      if (!maximum && !minimum) continue;
      const std::string path = fmt::format("Properties.{}", name);
      const auto bounds = q::estimated_string_length_bounds(model, id, path);
      if (!bounds) continue;
      if (maximum && bounds->shortest > *maximum)
        out.push_back(make_resource_diagnostic(
            "W9006", fmt::format("String length {} exceeds maximum {} for property '{}'", bounds->shortest, *maximum, name),
            model, id, path));
      if (minimum && bounds->longest < *minimum)
        out.push_back(make_resource_diagnostic(
            "W9006", fmt::format("String length {} is below minimum {} for property '{}'", bounds->longest, *minimum, name),
            model, id, path));
    }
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
    if (std::any_of(table.begin(), row_it, same_type)) continue;
    for (const std::string& id : q::resources_of_type(model, row.resource_type)) {
      for (const auto& hit : az::find(model, id, row.resource_type))
        out.push_back(
            holding_under(make_resource_diagnostic("W3010", az::message(hit.zone), model, id, hit.path), hit.scenario));
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
