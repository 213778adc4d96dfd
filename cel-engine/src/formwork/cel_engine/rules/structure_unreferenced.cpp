// Declarations nothing uses: parameters, mappings and conditions. The reference facts come
// from the rule-input document; every membership test is against a hash set built once per
// call, so the work is linear in the document whatever the number of declarations.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/cel_engine/rules/structure_support.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using detail::NameSet;
using detail::report;

// Whether any resource key still holds an unexpanded loop.
bool has_loop_resource(const Json* resources) {
  if (resources == nullptr) return false;
  for (const auto& [logical_id, body] : resources->items()) {
    (void)body;
    if (logical_id.find("Fn::ForEach") != std::string::npos) return true;
  }
  return false;
}

bool declares_conditions_section(const Json& input) {
  const Json* template_info = detail::object_member(input, "template");
  if (template_info == nullptr) return false;
  const Json* keys = detail::array_member(*template_info, "rawTopLevelKeys");
  if (keys == nullptr) return false;
  for (const Json& k : *keys) {
    if (k.is_string() && k.get_ref<const std::string&>() == "Conditions") return true;
  }
  return false;
}

// Adds the `condition` and the `conditionRefs` of every member of the object `section`.
void add_condition_uses(const Json* section, NameSet& used) {
  if (section == nullptr) return;
  for (const auto& [name, body] : section->items()) {
    (void)name;
    if (const Json* c = detail::member(body, "condition"); c != nullptr && c->is_string()) {
      used.insert(c->get_ref<const std::string&>());
    }
    detail::add_strings(body, "conditionRefs", used);
  }
}

}  // namespace

void step_unreferenced_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const Json& input = ctx.input;
  if (!ctx.model->transforms().empty()) return;
  const Json* resources = detail::object_member(input, "resources");
  if (has_loop_resource(resources)) return;
  if (declares_conditions_section(input)) {
    const Json* conditions = detail::object_member(input, "conditions");
    if (conditions == nullptr || conditions->empty()) return;
  }
  const Json* parameters = detail::object_member(input, "parameters");
  if (parameters == nullptr || parameters->empty()) return;

  NameSet used;
  if (resources != nullptr) {
    for (const auto& [logical_id, body] : resources->items()) {
      (void)logical_id;
      if (const Json* refs = detail::array_member(body, "outgoingRefs")) {
        for (const Json& ref : *refs) {
          const std::string_view kind = detail::string_member(ref, "kind");
          if ((kind == "Ref" || kind == "Sub") && detail::has_string_member(ref, "target")) {
            used.insert(detail::string_member(ref, "target"));
          }
        }
      }
      if (const Json* subs = detail::array_member(body, "simpleSubs")) {
        for (const Json& sub : *subs) {
          if (detail::has_string_member(sub, "variable")) used.insert(detail::string_member(sub, "variable"));
        }
      }
    }
  }
  for (const auto& edge : ctx.model->reference_graph.edges()) used.insert(edge.target);
  detail::add_strings(input, "conditionParamRefs", used);
  detail::add_strings(input, "globalsParamRefs", used);
  detail::add_strings(input, "paramsReferencedInDefinitions", used);

  for (const auto& [name, body] : parameters->items()) {
    (void)body;
    if (used.contains(name)) continue;
    report(out, ctx, "W2001", fmt::format("Parameter '{}' is not referenced anywhere in the template", name),
           fmt::format("Parameters/{}", name));
  }
}

void step_unreferenced_mappings(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  // A macro may read mappings that no Fn::FindInMap names.
  if (template_model::model::has_macro_transform(ctx.model->transforms())) return;
  const Json& input = ctx.input;
  if (const Json* dynamic = detail::member(input, "hasDynamicFindinmapName");
      dynamic != nullptr && dynamic->is_boolean() && dynamic->get<bool>()) {
    return;
  }
  const Json* mappings = detail::object_member(input, "mappings");
  if (mappings == nullptr) return;
  NameSet named;
  detail::add_strings(input, "findInMapNames", named);
  for (const auto& [name, body] : mappings->items()) {
    (void)body;
    if (named.contains(name)) continue;
    report(out, ctx, "W7001", fmt::format("Mapping '{}' is not referenced by any Fn::FindInMap", name),
           fmt::format("Mappings/{}", name));
  }
}

void step_unreferenced_conditions(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const Json& input = ctx.input;
  const Json* conditions = detail::object_member(input, "conditions");
  if (conditions == nullptr) return;
  NameSet used;
  detail::add_strings(input, "fnIfConditions", used);
  add_condition_uses(detail::object_member(input, "resources"), used);
  add_condition_uses(detail::object_member(input, "outputs"), used);
  // A condition counts as used by another condition's deps, never by its own.
  for (const auto& [owner, body] : conditions->items()) {
    if (const Json* deps = detail::array_member(body, "deps")) {
      for (const Json& dep : *deps) {
        if (dep.is_string() && dep.get_ref<const std::string&>() != owner) used.insert(dep.get_ref<const std::string&>());
      }
    }
  }
  for (const auto& [name, body] : conditions->items()) {
    (void)body;
    if (used.contains(name)) continue;
    report(out, ctx, "W8001", fmt::format("Condition '{}' is not used by any resource or Fn::If", name),
           fmt::format("Conditions/{}", name));
  }
}

}  // namespace formwork::cel_engine::rules::structure
