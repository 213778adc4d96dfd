/*
 * Tells policies where in the template something stands once its Fn::If steps are removed, and
 * under which conditions. The lookups ask the model for one branch or a list of them, and
 * branch_json gives each the same {"path", "conditions"} shape. parameter_default_ruled_out takes
 * conditions in that shape back in, so a policy can feed it the result of an earlier lookup.
 */
#include "formwork/rego_engine/builtins/branches.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

Json branch_json(const model::ReferenceBranch& branch) {
  Json conditions = Json::object();
  for (auto& [name, truth] : branch.scenario.entries()) conditions[std::move(name)] = truth;
  Json out = Json::object();
  out["path"] = branch.path;
  out["conditions"] = std::move(conditions);
  return out;
}

// Passes on the model's "no such branch" as undefined, which keeps it apart from a branch with
// empty conditions.
NativeResult branch_answer(const std::optional<model::ReferenceBranch>& branch) {
  if (!branch) return NativeResult::undefined();
  return answer(branch_json(*branch));
}

}  // namespace

NativeResult reference_branch(const ModelCall<3>& call) {
  return branch_answer(model::reference_branch(call.model, call.text[0], call.text[1], call.text[2]));
}

NativeResult source_path_branch(const ModelCall<2>& call) {
  return branch_answer(model::source_path_branch(call.model, call.text[0], call.text[1]));
}

NativeResult mapping_use_branches(const ModelCall<2>& call) {
  const auto* r = model::resource(call.model, call.text[0]);
  if (r == nullptr) return NativeResult::undefined();
  const auto& uses = r->diagnostics->find_in_map_uses;
  // Separates two cases: no recorded use of the mapping is undefined, while a recorded use for
  // which the model returns no branch gives [].
  if (std::none_of(uses.begin(), uses.end(), [&](const model::MappingUse& u) { return u.mapping == call.text[1]; }))
    return NativeResult::undefined();
  Json out = Json::array();
  for (const auto& branch : model::mapping_use_branches(call.model, call.text[0], call.text[1])) out.push_back(branch_json(branch));
  return answer(out);
}

NativeResult parameter_default_ruled_out(const ModelCall<2>& call) {
  const Json conditions = general(call.args, 2);
  template_model::resolved_value::ConditionScenario scenario;
  if (conditions.is_object()) {
    // Entries that are not booleans are skipped: {"IsProd": true, "Zone": "a"} assumes only
    // IsProd. An argument that is not an object leaves the scenario empty.
    for (auto it = conditions.begin(); it != conditions.end(); ++it)
      if (it.value().is_boolean()) scenario.set(it.key(), it.value().get<bool>());
  }
  return NativeResult::of(rego::Value::boolean(model::parameter_default_ruled_out(call.model, call.text[0], call.text[1], scenario)));
}


}  // namespace formwork::rego_engine::builtins
