// Checks over the properties of every resource: duplicate scalar values in list properties,
// and instance types of a previous generation. The number of a resource's properties is not
// checked: AWS publishes no limit on it (custom resources and some AWS types have more than 50).
#include <algorithm>
#include <re2/re2.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace rv = template_model::resolver;
using validation_engine::make_resource_diagnostic;

// The JSON text of the first scalar item whose text occurred before; empty when none did.
std::string first_duplicate_scalar(const Json& items) {
  std::unordered_set<std::string> seen;
  for (const Json& item : items) {
    if (!item.is_string() && !item.is_number() && !item.is_boolean()) continue;
    std::string text = item.dump();
    if (!seen.insert(text).second) return text;
  }
  return {};
}

// The finding on each alternative of a list that conditions choose with a repeated single
// value. A list built by an intrinsic function is not judged, in a branch as written directly:
// an alternative is exempt where its own branches use one.
void check_chosen_duplicate_list_values(const SemanticModel& model, const std::string& id, std::string_view name,
                                        Findings& out) {
  const std::string path = fmt::format("Properties.{}", name);
  for (const q::ChosenList& list : q::chosen_list_alternatives(model, id, path)) {
    const std::string duplicate = first_duplicate_scalar(list.items);
    if (duplicate.empty() || q::built_by_intrinsic_in_a_branch(model, id, path, list.scenario)) continue;
    out.push_back(holding_under(
        make_resource_diagnostic(
            "I3037", fmt::format("Array property '{}' contains duplicate value: {}", name, duplicate), model, id, path),
        list.scenario));
  }
}

// Whether the schema names the property and does not ask for unique items itself (the schema
// walk reports those).
bool judged_for_duplicates(const auto& schema, std::string_view name) {
  if (name == "Command" || std::find(schema.properties.begin(), schema.properties.end(), name) == schema.properties.end())
    return false;
  const auto constraints = schema.property_constraints.find(std::string(name));
  return constraints == schema.property_constraints.end() || !constraints->second.unique_items.value_or(false);
}

}  // namespace

void check_duplicate_list_values(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  if (ctx.cached.schema_metadata == nullptr) return;
  const auto& catalog = *ctx.cached.schema_metadata;
  for (const auto& [id, resource] : model.resources) {
    if (resource.properties.empty()) continue;
    const auto* entry = catalog.find(resource.resource_type);
    if (entry == nullptr) continue;
    const auto& schema = *entry;
    if (q::properties_chosen_by_condition(model, id)) {
      for (const std::string& name : schema.properties)
        if (judged_for_duplicates(schema, name)) check_chosen_duplicate_list_values(model, id, name, out);
      continue;
    }
    for (const auto& [name, stored] : resource.properties) {
      // Every property the schema names, whether or not it states a type (the serverless types
      // leave some untyped).
      if (!judged_for_duplicates(schema, name)) continue;
      const std::string path = "Properties." + name;
      rv::ResolvedValuePtr value = q::resolve_deep(model, id, path);
      if (value == nullptr) value = q::resolve(model, id, path);
      if (value != nullptr && q::holds_conditional(*value)) {
        check_chosen_duplicate_list_values(model, id, name, out);
        continue;
      }
      const auto* concrete = value == nullptr ? nullptr : value->as<rv::Concrete>();
      if (concrete == nullptr || !concrete->value().is_array()) continue;
      const Json& items = concrete->value();
      if (q::is_from_intrinsic(model, id, path)) continue;
      bool from_intrinsic = false;
      for (std::size_t i = 0; i < items.size() && !from_intrinsic; ++i)
        from_intrinsic = q::is_from_intrinsic(model, id, fmt::format("{}.{}", path, i));
      if (from_intrinsic) continue;
      const std::string duplicate = first_duplicate_scalar(items);
      if (duplicate.empty()) continue;
      out.push_back(make_resource_diagnostic(
          "I3037", fmt::format("Array property '{}' contains duplicate value: {}", name, duplicate), model, id, path));
    }
  }
}

void check_previous_generation_instances(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  const auto& pattern = ctx.cached.previous_generation_instance_regex;
  if (pattern == nullptr) return;
  for (const auto& row : ctx.cached.rule_tables.previous_generation_instance_property_paths) {
    const std::string path = full_property_path(row.segments);
    for (const std::string& id : q::resources_of_type(model, row.resource_type)) {
      if (q::is_from_parameter(model, id, path) || q::is_from_intrinsic(model, id, path)) continue;
      for (const auto& [text, scenario] : text_alternatives(model, id, path)) {
        if (!re2::RE2::PartialMatch(text, *pattern)) continue;
        out.push_back(holding_under(
            make_resource_diagnostic("I3100", fmt::format("Previous generation instance type '{}' - consider upgrading", text),
                                     model, id, path, "Upgrade to a current generation instance type"),
            scenario));
      }
    }
  }
}

}  // namespace formwork::cel_engine::rules::resources_extra
