// Estimated lengths of built strings against the bounds their schema states.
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
  // A length keyword wins over a numeric bound and is taken whatever the property's type.
  if (length) return length;
  // On a property not typed as a string, a numeric bound limits the value and not its length, so
  // it is left out here.
  if (!string_typed || !number) return std::nullopt;
  // The unsigned form is read first, so a bound above the signed 64-bit range is not forced
  // through a signed read. A bound of 20 is returned as 20, while -1 and 2.5 both end as no bound.
  if (number->is_number_unsigned()) return number->get<std::uint64_t>();
  if (number->is_number_integer() && number->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(number->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// Compares the estimated range of a string's length with the schema's bounds and reports just when
// the whole range lies outside. The shortest estimate is held against the maximum and the longest
// against the minimum. With a maximum of 10, a range of 5 to 12 passes because a fitting string is
// possible, while 11 to 12 is reported with length 11.
void check_estimated_string_lengths(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  if (!ctx.cached.schema_metadata) return;
  const auto& metadata = *ctx.cached.schema_metadata;
  for (const auto& [id, resource] : model.resources) {
    const auto* entry = metadata.find(resource.resource_type);
    if (entry == nullptr) continue;
    for (const auto& [name, constraints] : entry->property_constraints) {
      const auto type = entry->property_types.find(name);
      // A property with no recorded type counts as not a string, so just its length keywords can
      // bound it.
      const bool string_typed = type != entry->property_types.end() && type->second == "string";
      const auto maximum = length_bound(constraints.max_length, constraints.maximum, string_typed);
      const auto minimum = length_bound(constraints.min_length, constraints.minimum, string_typed);
      // Leaves before the estimate is asked for, since there is nothing to compare it with.
      if (!maximum && !minimum) continue;
      const std::string path = fmt::format("Properties.{}", name);
      const auto bounds = q::estimated_string_length_bounds(model, id, path);
      if (!bounds) continue;
      // The comparison is strict, so a length equal to the bound passes, here and for the minimum
      // below.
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

}  // namespace formwork::cel_engine::rules::resources_extra
