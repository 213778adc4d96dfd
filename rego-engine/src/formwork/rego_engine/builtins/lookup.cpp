/*
 * Answers a policy's questions about the template by looking items up in the model and turning
 * them into Rego values. A miss is undefined where the builtin returns the item itself, but false,
 * null or an empty list in the builtins that can say "none" in their own terms. The two builtins
 * that return a whole resource share one conversion to an object.
 */
#include "formwork/rego_engine/builtins/lookup.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/resolver/mappings.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

// The condition member is there even for a resource without one, as null, while dependsOn is left
// out altogether unless the caller asks for it.
Json resource_object(const model::ResolvedResource& r, bool with_depends_on) {
  Json o = Json::object();
  o["resourceType"] = r.resource_type;
  o["condition"] = r.condition ? Json(*r.condition) : Json();
  if (with_depends_on) o["dependsOn"] = Json(r.depends_on);
  Json properties = Json::object();
  for (const auto& [name, value] : r.properties) properties[name] = resolved_value_to_json_static(*value);
  o["properties"] = std::move(properties);
  return o;
}

}  // namespace

NativeResult get_resource(const ModelCall<1>& call) {
  const auto* r = model::resource(call.model, call.text[0]);
  return r == nullptr ? NativeResult::undefined() : answer(resource_object(*r, true));
}

// Either step can end in undefined: the path leads to no target, or the target is not the id of a
// resource. The object has no dependsOn, unlike the one get_resource gives.
NativeResult resolve_ref_target(const ModelCall<2>& call) {
  const auto target = model::follow_ref(call.model, call.text[0], call.text[1]);
  if (!target) return NativeResult::undefined();
  const auto* r = model::resource(call.model, *target);
  return r == nullptr ? NativeResult::undefined() : answer(resource_object(*r, false));
}

NativeResult resources_of_type(const ModelCall<1>& call) {
  const auto& of_type = model::resources_of_type(call.model, call.text[0]);
  // Most types a policy asks about have no resource in a template: they share one empty list.
  static const rego::Value no_ids = rego::Value::array({});
  if (of_type.empty()) return NativeResult::of(no_ids);
  // The builder holds of_type and the call by reference, so it must run before this builtin
  // returns.
  return NativeResult::of(eval_context::ids_of_type(call.text[0], [&] {
    std::vector<rego::Value> ids;
    ids.reserve(of_type.size());
    for (const auto& id : of_type) ids.push_back(rego::Value::string(id));
    return rego::Value::array(std::move(ids));
  }));
}

NativeResult has_property(const ModelCall<2>& call) {
  return NativeResult::of(rego::Value::boolean(model::has_property(call.model, call.text[0], call.text[1])));
}

// False is the firm answer: the resource exists, the property is not found and no conditional
// Properties block resolves. True means only that a value cannot be ruled out, so it is weaker
// than true from has_property.
NativeResult may_hold_property(const ModelCall<2>& call) {
  // An unknown resource may; so may one whose whole Properties block a condition chooses.
  const bool may = model::resource(call.model, call.text[0]) == nullptr || model::has_property(call.model, call.text[0], call.text[1]) ||
                   model::resolve_via_properties_if(call.model, call.text[0], "") != nullptr;
  return NativeResult::of(rego::Value::boolean(may));
}

NativeResult param_type(const ModelCall<1>& call) {
  const auto* p = call.model.parameters.find(call.text[0]);
  return p == nullptr ? NativeResult::undefined() : NativeResult::of(rego::Value::string(p->param_type));
}

NativeResult mapping_value(const ModelCall<3>& call) {
  const auto* leaf = template_model::resolver::find_mapping_leaf(call.model.mappings, call.text[0], call.text[1], call.text[2]);
  // The lookup gives a pointer to a pointer, so both levels are tested before the value is read.
  return leaf == nullptr || *leaf == nullptr ? NativeResult::undefined() : answer(**leaf);
}

NativeResult has_transform(const ModelCall<1>& call) {
  const auto& names = call.model.transforms();
  // The whole name must match, letter case included.
  const bool found = std::find(names.begin(), names.end(), call.text[0]) != names.end();
  return NativeResult::of(rego::Value::boolean(found));
}

NativeResult resource_condition(const ModelCall<1>& call) {
  const auto* r = model::resource(call.model, call.text[0]);
  // A policy that must tell an unknown resource from an unconditional one can use get_resource,
  // which is undefined for the first.
  if (r == nullptr || !r->condition) return NativeResult::of(rego::Value::null());
  return NativeResult::of(rego::Value::string(*r->condition));
}

}  // namespace formwork::rego_engine::builtins
