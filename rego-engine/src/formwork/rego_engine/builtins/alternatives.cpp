/*
 * Turns the model's alternatives of conditional values into JSON for policies. alternative_json
 * describes a single value, and both listing builtins build on it, one for a single path and one
 * for a list of paths read together. They add what a value alone cannot tell: the conditions it
 * holds under and how its branch writes it in the template. with_scenario closes the loop by
 * carrying a conditions object, such as one read from an alternative, into a finding.
 */
#include "formwork/rego_engine/builtins/alternatives.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/authored_form.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
namespace rv = template_model::resolver;

// An empty scenario gives {}, which with_scenario treats as nothing to attach.
Json conditions_json(const template_model::resolved_value::ConditionScenario& scenario) {
  Json out = Json::object();
  for (auto& [name, truth] : scenario.entries()) out[std::move(name)] = truth;
  return out;
}

// "object" or "array" for a value of that shape whether or not its parts are known, the JSON
// type of another literal; empty for references and values only deployment knows.
std::string_view value_kind(const rv::ResolvedValue& value) {
  if (value.is<rv::Map>()) return "object";
  if (value.is<rv::List>()) return "array";
  const auto* c = value.as<rv::Concrete>();
  if (c == nullptr) return {};
  const Json& json = c->value();
  if (json.is_object()) return "object";
  if (json.is_array()) return "array";
  if (json.is_string()) return "string";
  if (json.is_number()) return "number";
  if (json.is_boolean()) return "boolean";
  // A literal null gets no kind either.
  return {};
}

// One alternative's value: present, its known JSON, its Ref target, its kind.
Json alternative_json(const rv::ResolvedValuePtr& value) {
  Json out = Json::object();
  out["present"] = value != nullptr;
  // An absent value stops at {"present": false}, since everything below dereferences the pointer.
  if (value == nullptr) return out;
  if (auto known = model::known_value_json(*value)) out["value"] = std::move(*known);
  if (const auto* ref = value->as<rv::Reference>()) {
    out["ref"] = ref->target;
    // References of other kinds carry "ref" alone, without "ref_kind".
    if (ref->kind.tag() == rv::RefKind::Tag::Ref) out["ref_kind"] = "Ref";
    if (ref->kind.tag() == rv::RefKind::Tag::GetAtt) {
      out["ref_kind"] = "GetAtt";
      out["ref_attr"] = ref->kind.attr();
    }
  }
  if (const auto kind = value_kind(*value); !kind.empty()) out["kind"] = kind;
  // A parameter with allowed values: its first literal one, which checks judge in its stead.
  if (const auto* e = value->as<rv::Enum>()) {
    // Variants that are not literals are passed over: for a reference followed by "a" and "b" the
    // candidate is "a". With no literal variant the key is left out.
    for (const auto& variant : e->variants) {
      if (const auto* c = variant->as<rv::Concrete>()) {
        out["candidate"] = c->value();
        break;
      }
    }
  }
  return out;
}

namespace {

// Whether the alternative under `scenario` is written as an intrinsic function in its branch.
bool written_as_function(const model::SemanticModel& m, std::string_view logical_id, std::string_view path,
                         const template_model::resolved_value::ConditionScenario& scenario) {
  // Without conditions the value stands at the path itself; otherwise the path has to be led
  // through the branches the scenario chooses before the model can be asked what is written there.
  return model::is_from_intrinsic(
      m, logical_id, scenario.empty() ? std::string(path) : model::branch_path(m, logical_id, path, scenario));
}

}  // namespace

NativeResult value_alternatives(const ModelCall<2>& call) {
  Json out = Json::array();
  for (const auto& a : model::value_alternatives(call.model, call.text[0], call.text[1])) {
    Json one = alternative_json(a.value);
    one["conditions"] = conditions_json(a.scenario);
    // The null test comes first, so an absent alternative is false without asking the model.
    one["intrinsic"] = a.value != nullptr && written_as_function(call.model, call.text[0], call.text[1], a.scenario);
    out.push_back(std::move(one));
  }
  return answer(out);
}

NativeResult combined_alternatives(const ModelCall<0>& call) {
  const auto* pairs = array_items(call.args, 0);
  if (pairs == nullptr) return not_an_array();
  std::vector<model::PathRead> reads;
  reads.reserve(pairs->size());
  for (const rego::Value& pair : *pairs) {
    // One malformed pair fails the whole call before the model is asked: ["Queue"] gives
    // not_an_array, [1, "Properties.Name"] gives not_a_string.
    if (!pair.is_array() || pair.items().size() != 2) return not_an_array();
    const auto& items = pair.items();
    if (!items[0].is_string() || !items[1].is_string()) return not_a_string();
    reads.push_back(model::PathRead{items[0].as_string(), items[1].as_string()});
  }
  Json out = Json::array();
  for (const auto& c : model::combined_alternatives(call.model, reads)) {
    Json one = Json::object();
    one["conditions"] = conditions_json(c.scenario);
    Json values = Json::array();
    // The values run parallel to `reads`: value i belongs to pair i, which the authored form below
    // relies on to find its resource and path.
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      Json alternative = alternative_json(c.values[i]);
      // A value only deployment knows (a parameter): the form its branch writes it in.
      if (c.values[i] != nullptr && !alternative.contains("value") && !alternative.contains("ref") &&
          !c.values[i]->is<rv::Enum>()) {
        if (auto form = template_model::authored::branch_authored_form(call.model, reads[i].logical_id, reads[i].path, c.scenario))
          alternative["authored"] = std::move(*form);
      }
      values.push_back(std::move(alternative));
    }
    one["alternatives"] = std::move(values);
    out.push_back(std::move(one));
  }
  return answer(out);
}

// Undefined when the finding is not an object. Conditions that are empty or not an object leave
// the finding as it is; others replace a "condition_scenario" it already has.
NativeResult with_scenario(const Captured&, const Args& args) {
  Json finding = general(args, 0);
  if (!finding.is_object()) return NativeResult::undefined();
  Json conditions = general(args, 1);
  if (conditions.is_object() && !conditions.empty()) finding["condition_scenario"] = std::move(conditions);
  return answer(finding);
}

}  // namespace formwork::rego_engine::builtins
