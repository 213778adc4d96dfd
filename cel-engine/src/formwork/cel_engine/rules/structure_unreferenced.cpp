// Declarations nothing uses: parameters, mappings and conditions. The reference facts come
// from the model; every membership test is against a hash set built once per call, so the
// work is linear in the template whatever the number of declarations.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/cel_engine/rules/structure_support.hpp"
#include "formwork/template_model/conditions/expr.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using detail::NameSet;
using detail::report;

// Whether any resource key still holds an unexpanded loop.
bool has_loop_resource(const template_model::model::SemanticModel& model) {
  for (const auto& [logical_id, body] : model.resources) {
    (void)body;
    if (logical_id.find("Fn::ForEach") != std::string::npos) return true;
  }
  return false;
}

bool declares_conditions_section(const template_model::model::SemanticModel& model) {
  for (const std::string& key : model.raw_top_level_keys()) {
    if (key == "Conditions") return true;
  }
  return false;
}

template <class Names>
void add_all(const Names& names, NameSet& set) {
  for (const std::string& name : names) set.insert(name);
}

}  // namespace

void step_unreferenced_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& model = *ctx.model;
  if (!model.transforms().empty()) return;
  if (has_loop_resource(model)) return;
  if (declares_conditions_section(model) && public_condition_count(model) == 0) return;
  if (model.parameters.empty()) return;

  // The parameters not yet seen used; each use found strikes its name out, and the search
  // stops once none is left.
  NameSet unused;
  unused.reserve(model.parameters.size());
  for (const auto& [name, body] : model.parameters) unused.insert(name);
  // Every edge's target counts, Ref and Sub edges of resources among them.
  for (const auto& edge : model.reference_graph.edges()) {
    if (unused.empty()) return;
    unused.erase(std::string_view(edge.target));
  }
  for (const auto& [logical_id, body] : model.resources) {
    for (const auto& sub : body.diagnostics->simple_subs) unused.erase(std::string_view(sub.value));
  }
  if (unused.empty()) return;
  if (model.condition_model_storage)
    for (const std::string& name : model.condition_model().referenced_params()) unused.erase(std::string_view(name));
  for (const std::string& name : model.globals_param_refs) unused.erase(std::string_view(name));
  for (const std::string& name : model.params_referenced_in_definitions) unused.erase(std::string_view(name));

  for (const auto& [name, body] : model.parameters) {
    (void)body;
    if (!unused.contains(name)) continue;
    report(out, ctx, "W2001", fmt::format("Parameter '{}' is not referenced anywhere in the template", name),
           fmt::format("Parameters/{}", name));
  }
}

void step_unreferenced_mappings(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& model = *ctx.model;
  // A macro may read mappings that no Fn::FindInMap names.
  if (template_model::model::has_macro_transform(model.transforms())) return;
  if (model.has_dynamic_findinmap_name) return;
  NameSet named;
  add_all(model.find_in_map_names, named);
  for (const auto& [name, body] : model.mappings) {
    (void)body;
    if (named.contains(name)) continue;
    report(out, ctx, "W7001", fmt::format("Mapping '{}' is not referenced by any Fn::FindInMap", name),
           fmt::format("Mappings/{}", name));
  }
}

void step_unreferenced_conditions(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& model = *ctx.model;
  if (public_condition_count(model) == 0) return;
  NameSet used;
  add_all(model.fn_if_conditions, used);
  for (const auto& [logical_id, resource] : model.resources) {
    (void)logical_id;
    if (resource.condition) used.insert(*resource.condition);
    add_all(resource.diagnostics->condition_refs, used);
  }
  // The conditions an output's value names; kept alive while `used` views them.
  std::vector<std::string> output_refs;
  for (const auto& [name, output] : model.outputs) {
    (void)name;
    if (output.value) template_model::resolved_value::collect_condition_refs_from_resolved(*output.value, output_refs);
  }
  for (const auto& [name, output] : model.outputs) {
    (void)name;
    if (output.condition) used.insert(*output.condition);
  }
  add_all(output_refs, used);
  // A condition counts as used by another condition's deps, never by its own.
  std::vector<std::string_view> deps;
  for_each_public_condition(model, [&](const std::string& owner, const auto& expr) {
    template_model::conditions::condition_ref_names(expr, deps);
    for (const std::string_view dep : deps) {
      if (dep != owner) used.insert(dep);
    }
    deps.clear();
  });
  for_each_public_condition(model, [&](const std::string& name, const auto&) {
    if (used.contains(name)) return;
    report(out, ctx, "W8001", fmt::format("Condition '{}' is not used by any resource or Fn::If", name),
           fmt::format("Conditions/{}", name));
  });
}

}  // namespace formwork::cel_engine::rules::structure
