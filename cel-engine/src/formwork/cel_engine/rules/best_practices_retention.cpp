// Retention periods left to their defaults, and deprecated resource types.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::best_practices {
namespace {

namespace tmm = template_model::model;
using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;

// The scenarios under which the resource leaves `name` out (absent, or AWS::NoValue in a
// branch). A value that only deployment determines (a parameter, an attribute of another
// resource) is set explicitly and satisfies the rule.
std::vector<tmm::ConditionScenario> retention_left_out(const Model& model, std::string_view id,
                                                       const std::string& name) {
  std::vector<tmm::ConditionScenario> out;
  for (auto& alternative : tmm::value_alternatives(model, id, "Properties." + name))
    if (!alternative.present()) out.push_back(std::move(alternative.scenario));
  return out;
}

// The same for a database instance, read together with its engine and replica source: one
// that takes its backups elsewhere (an Aurora member, a read replica, an engine not known as a
// text) leaves nothing out.
std::vector<tmm::ConditionScenario> db_instance_retention_left_out(const Model& model, std::string_view id,
                                                                   const std::string& name) {
  // A replica source written as null still marks a read replica.
  if (const tmm::ResolvedResource* resource = model.resources.find(id)) {
    const auto* source = resource->properties.find("SourceDBInstanceIdentifier");
    if (source != nullptr && (*source == nullptr || tmm::known_value_json(**source) == Json(nullptr))) return {};
  }
  const std::string path = "Properties." + name;
  const std::array<tmm::PathRead, 3> reads{
      {{id, "Properties.Engine"}, {id, "Properties.SourceDBInstanceIdentifier"}, {id, path}}};
  std::vector<tmm::ConditionScenario> out;
  for (auto& c : tmm::combined_alternatives(model, reads)) {
    if (c.values[2] != nullptr || c.values[1] != nullptr || c.values[0] == nullptr) continue;
    const std::optional<Json> engine = tmm::known_value_json(*c.values[0]);
    if (!engine || !engine->is_string() || engine->get_ref<const std::string&>().starts_with("aurora")) continue;
    out.push_back(std::move(c.scenario));
  }
  return out;
}

}  // namespace

std::vector<Diagnostic> eval_retention_period_rules(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  // The reference table is hashed; its types are visited in byte order, which is the
  // order of the embedded document.
  std::vector<const std::string*> types;
  types.reserve(ctx.cached.retention_period_requirements.size());
  for (const auto& entry : ctx.cached.retention_period_requirements) types.push_back(&entry.first);
  std::sort(types.begin(), types.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  for (const std::string* type : types) {
    const auto& names = ctx.cached.retention_period_requirements.find(*type)->second;
    const bool db_instance = *type == "AWS::RDS::DBInstance";
    for (const std::string& id : tmm::resources_of_type(model, *type)) {
      // The first property some branch leaves out, under each scenario that leaves it out.
      for (const std::string& name : names) {
        const auto left_out =
            db_instance ? db_instance_retention_left_out(model, id, name) : retention_left_out(model, id, name);
        for (const auto& scenario : left_out)
          out.push_back(resources_extra::holding_under(
              make_resource_diagnostic(
                  "I3013",
                  fmt::format("'{}' is a required property (The default retention period will delete the data after a "
                              "pre-defined time. Set an explicit values to avoid data loss on resource)",
                              name),
                  model, id, "Properties"),
              scenario));
        if (!left_out.empty()) break;
      }
    }
  }
  return out;
}

std::vector<Diagnostic> eval_deprecated_resource_types(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const Model& model = *ctx.model;
  if (ctx.cached.deprecated_resource_types.empty()) return out;
  for (const auto& [id, resource] : model.resources) {
    if (!ctx.cached.deprecated_resource_types.contains(resource.resource_type)) continue;
    out.push_back(make_resource_diagnostic(
        "W9009", fmt::format("Resource type '{}' is deprecated - consider using a newer alternative", resource.resource_type),
        model, id, "", fmt::format("Replace {} with a supported alternative", resource.resource_type)));
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::best_practices
