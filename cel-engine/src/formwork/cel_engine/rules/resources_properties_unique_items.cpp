// Repeated items in the list properties whose items must be unique.
#include <re2/re2.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <tuple>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/shared_walks.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/made_texts.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// The names are looked up as top-level properties of resources of any type; adding one here
// extends both the conditional and the plain route of the check below.
constexpr std::array<std::string_view, 7> UNIQUE_ITEM_PROPERTIES = {
    "Subnets",          "SubnetIds",           "SecurityGroups",         "SecurityGroupIds",
    "AvailabilityZones", "PlacementConstraints", "RequiresCompatibilities"};

// The match is exact and case-sensitive, so "Subnet" or "subnetIds" is not taken.
bool is_unique_item_property(std::string_view name) {
  for (std::string_view p : UNIQUE_ITEM_PROPERTIES)
    if (p == name) return true;
  return false;
}

// Whether two items of the list are the same value (compared as their JSON text).
bool has_repeated_item(const Json& items) {
  // The JSON text keeps the kinds apart: the number 1 and the string "1" are different entries.
  std::unordered_set<std::string> seen;
  for (const Json& item : items)
    if (!seen.insert(item.dump()).second) return true;
  return false;
}

// The finding on each alternative of a list that conditions choose with a repeated item.
void check_chosen_unique_item_list(const SemanticModel& model, const std::string& id, std::string_view name,
                                   Findings& out) {
  const std::string path = fmt::format("Properties.{}", name);
  // One alternative gives at most one finding, however many items repeat in it, and that finding
  // holds just under the scenario that chooses the list.
  for (const q::ChosenList& list : q::chosen_list_alternatives(model, id, path)) {
    if (!has_repeated_item(list.items)) continue;
    out.push_back(holding_under(
        make_resource_diagnostic("W9007", fmt::format("Array property '{}' contains duplicate values", name), model,
                                 id, path),
        list.scenario));
  }
}

}  // namespace

// Finds repeats by two routes. A list that depends on conditions is split into its alternatives
// and each is judged alone; any other list is compared once, item by item, through the identities
// of its values. Both routes report W9007 on the property as a whole, not on the repeated item.
void check_unique_item_lists(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for (const auto& [id, resource] : model.resources) {
    // Here the whole property set depends on a condition, so the listed names are asked for one by
    // one instead of walking the stored properties.
    if (q::properties_chosen_by_condition(model, id)) {
      for (std::string_view name : UNIQUE_ITEM_PROPERTIES) check_chosen_unique_item_list(model, id, name, out);
      continue;
    }
    for (const auto& [name, stored] : resource.properties) {
      if (!is_unique_item_property(name)) continue;
      const std::string path = fmt::format("Properties.{}", name);
      // The deep reading is preferred; the plain one is a fallback for when it yields nothing.
      rv::ResolvedValuePtr value = q::resolve_deep(model, id, path);
      if (!value) value = q::resolve(model, id, path);
      if (!value) continue;
      // Items from branches that exclude each other must not be compared as if they stood in one
      // list, so these lists take the route by alternatives.
      if (q::holds_conditional(*value)) {
        check_chosen_unique_item_list(model, id, name, out);
        continue;
      }
      // The count stays 0 for a value that is neither a concrete array nor a list, and the test
      // below then drops it, as it does a list of one item.
      std::size_t count = 0;
      if (const auto* c = value->as<rv::Concrete>()) {
        if (c->value().is_array()) count = c->value().size();
      } else if (const auto* list = value->as<rv::List>()) {
        count = list->items.size();
      }
      if (count < 2) continue;
      std::vector<std::string> identities;
      identities.reserve(count);
      // One item without an identity ends the loop and drops the whole list. With items a, a and
      // an unknown third, nothing is reported, although the first two agree.
      bool known = true;
      for (std::size_t i = 0; i < count && known; ++i) {
        auto identity = q::value_identity(model, id, fmt::format("{}.{}", path, i));
        if (!identity) known = false;
        else identities.push_back(std::move(*identity));
      }
      if (!known) continue;
      // The views point into the strings of `identities`, so that vector must not change while
      // this set is in use.
      std::unordered_set<std::string_view> seen;
      for (const std::string& identity : identities) {
        // A failed insert means the value was met before. The loop then stops, so a, a, a gives
        // one finding and not two.
        if (seen.insert(identity).second) continue;
        out.push_back(make_resource_diagnostic(
            "W9007", fmt::format("Array property '{}' contains duplicate values", name), model, id, path));
        break;
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
