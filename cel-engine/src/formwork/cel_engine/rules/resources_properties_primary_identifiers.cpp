// Resources of one type that share their primary identifier values.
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

// Reports E3019 on each resource whose primary identifier values clash with those of another
// resource of its type. It first collects the distinct types that have a known identifier, then
// asks the model for the conflicts of each type and reports every member once per scenario in
// which it clashes.
void check_primary_identifier_conflicts(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  std::vector<std::string_view> types;
  std::unordered_set<std::string_view> seen;
  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = resource.resource_type;
    // The lookup comes first, so only types with a known identifier enter the set; the insert then
    // fails for a type already collected.
    if (!ctx.cached.primary_identifiers.contains(type) || !seen.insert(type).second) continue;
    types.push_back(type);
  }
  // Makes the findings follow type names and not the order of resources in the template.
  std::sort(types.begin(), types.end());
  for (const std::string_view type : types) {
    // The lookup cannot miss, because only types found in this map were collected above.
    const auto& names = ctx.cached.primary_identifiers.find(type)->second;
    const std::string type_text(type);
    // A single identifier such as BucketName gives 'Properties.BucketName'; with two or more, no
    // one property is at fault and the path stops at 'Properties'.
    const std::string path = names.size() == 1 ? fmt::format("Properties.{}", names.front()) : "Properties";
    for (const auto& conflict : q::primary_identifier_conflicts(model, type_text, names)) {
      for (const std::string& id : conflict.resources) {  // an ordered set: ascending IDs
        // One finding per scenario the resource clashes under, naming the members there.
        for (const auto& piece : q::conflict_members_under(model, conflict, id)) {
          // Built anew for each piece, since the resources it names can differ between scenarios.
          const std::string message = template_model::message::primary_identifier_conflict_message(
              type_text, names, conflict.values, piece.resources);
          out.push_back(holding_under(make_resource_diagnostic("E3019", message, model, id, path), piece.scenario));
        }
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
