/*
 * Answers policy questions about whole resources by handing the arguments to analyses of the
 * template model and turning what they return into interpreter values. The builtins that read the
 * model keep one order: take the model in use, check the arguments, run the analysis, build the
 * answer. Without a model they answer undefined, except for the identifier conflicts, which answer
 * an empty list. The two Fargate checks work on their arguments alone and share one mapping from a
 * three-valued result to true, false or undefined.
 */
#include "formwork/rego_engine/builtins/resources.hpp"

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/rego_engine/builtins/alternatives.hpp"
#include "formwork/template_model/analyses/dynamodb_keys.hpp"
#include "formwork/template_model/analyses/fargate.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/identity_conflict_members.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

// A three-valued size answer: 0 no, 1 yes, anything else undecidable.
NativeResult offered(int answer) {
  // A result of 1 gives true and 0 gives false, while a value such as -1 falls through to
  // undefined, so a policy cannot mistake a size nobody could judge for one that is refused.
  if (answer == 0 || answer == 1) return NativeResult::of(rego::Value::boolean(answer == 1));
  return NativeResult::undefined();
}

}  // namespace

NativeResult lifecycle_attribute_status(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  // The model is looked up before the arguments are checked, so a call without a model is
  // undefined even when an argument is of the wrong kind.
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  // Not const, because the text of an invalid value is moved out of it at the end.
  auto status = model::lifecycle_attribute_status(*m, (*t)[0], (*t)[1]);
  // Built as the interpreter's object at once (policies ask for every resource): its two
  // member names in their order, shared by every answer.
  static const rego::Value invalid_value = rego::Value::string("invalidValue");
  // "invalidValue" sorts before "mayBePresent", and the pairs handed to sorted_object below keep
  // that order; a renamed or added member has to fit into it.
  static const rego::Value may_be_present = rego::Value::string("mayBePresent");
  static const rego::Value no_text = rego::Value::string("");  // most attributes are valid
  // A valid attribute's answer is one of two, each made once.
  static const rego::Value valid[2] = {
      rego::Value::sorted_object({{invalid_value, no_text}, {may_be_present, rego::Value::boolean(false)}}),
      rego::Value::sorted_object({{invalid_value, no_text}, {may_be_present, rego::Value::boolean(true)}})};
  // The flag picks the ready answer: with no invalid value and may_be_present true, this is
  // valid[1], {"invalidValue": "", "mayBePresent": true}.
  if (!status.invalid_value) return NativeResult::of(valid[status.may_be_present ? 1 : 0]);
  // Only an invalid value gets this far. Its text varies, so the object is built for this call;
  // moving the text leaves may_be_present, a separate member read after it, untouched.
  return NativeResult::of(rego::Value::sorted_object(
      {{invalid_value, status.invalid_value ? rego::Value::string(std::move(*status.invalid_value)) : no_text},
       {may_be_present, rego::Value::boolean(status.may_be_present)}}));
}

NativeResult lifecycle_policy_scenarios(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  const auto scenarios = model::lifecycle_policy_scenarios(*m, (*t)[0], (*t)[1]);
  static const rego::Value none = rego::Value::array({});  // most resources have no policy
  if (scenarios.empty()) return NativeResult::of(none);
  std::vector<rego::Value> out;
  out.reserve(scenarios.size());
  // Each scenario is converted on its own and put straight into the interpreter's array, in the
  // order the model gives them.
  for (const auto& [value, scenario] : scenarios) {
    Json entry = Json::object();
    entry["value"] = value;
    entry["conditions"] = conditions_json(scenario);
    out.push_back(json_to_value(entry));
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult lifecycle_policy_presence(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  // The entries tell whether the attribute is there under a scenario, not what it holds; a policy
  // that needs the value asks lifecycle_policy_scenarios with the same two arguments.
  for (const auto& p : model::lifecycle_policy_presence(*m, (*t)[0], (*t)[1])) {
    Json entry = Json::object();
    entry["present"] = p.present;
    // "delete" is a reserved word in C++, so the field has a different name from the key that
    // policies read.
    entry["delete"] = p.is_delete;
    entry["conditions"] = conditions_json(p.scenario);
    out.push_back(std::move(entry));
  }
  return NativeResult::of(json_to_value(out));
}

NativeResult lifecycle_attribute_branches(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  Json out = Json::array();
  // Runs the same analysis as lifecycle_attribute_status and keeps only its branches, so a change
  // to that analysis reaches both builtins. The loop is bound to a data member, which keeps a
  // status returned as a temporary alive until the loop ends.
  for (const auto& branch : model::lifecycle_attribute_status(*m, (*t)[0], (*t)[1]).branches) {
    Json entry = Json::object();
    entry["conditions"] = conditions_json(branch.scenario);
    // Without a plain value the key is left out instead of being set to null, so a policy can tell
    // the two apart by testing for the key.
    if (branch.plain_value) entry["plainValue"] = *branch.plain_value;
    out.push_back(std::move(entry));
  }
  return NativeResult::of(json_to_value(out));
}

namespace {

// The scenarios under which a resource of the conflict clashes, as condition objects.
Json primary_identifier_scenarios(const model::PrimaryIdentifierConflict& conflict, const std::string& id) {
  Json out = Json::array();
  const auto held = conflict.scenarios.find(id);
  // A resource the conflict has no scenarios for gets an empty list, so its id still appears as a
  // key in the answer.
  if (held == conflict.scenarios.end()) return out;
  for (const auto& scenario : held->second) {
    Json conditions = Json::object();
    // A scenario that assumes IsProd true and UseVpc false becomes {"IsProd": true, "UseVpc":
    // false}; one with no assumptions becomes {}.
    for (const auto& [name, truth] : scenario.entries()) conditions[name] = truth;
    out.push_back(std::move(conditions));
  }
  return out;
}

}  // namespace

NativeResult primary_identifier_conflicts(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  // An empty list instead of undefined lets a policy that counts or walks the conflicts go on as
  // if there were none.
  if (m == nullptr) return NativeResult::of(rego::Value::array({}));
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  // texts<1> has checked the type only, so the second argument is checked here: first that it is a
  // list, then each name in it. One name that is not a string rejects the whole call.
  const auto* items = array_items(args, 1);
  if (items == nullptr) return not_an_array();
  std::vector<std::string> names;
  names.reserve(items->size());
  for (const rego::Value& n : *items) {
    if (!n.is_string()) return not_a_string();
    names.push_back(n.as_string());
  }
  const std::string type((*t)[0]);
  // The policy makes one finding per listed resource and piece of its clash scenarios, each
  // with a message naming the members there (a bounded number of them).
  Json out = Json::array();
  for (const auto& conflict : model::primary_identifier_conflicts(*m, type, names)) {
    Json listed = Json::array();
    Json scenarios = Json::object();
    Json findings = Json::object();
    // The ids in "resources" are also the keys of "scenarios" and "findings": for A and B, both
    // objects have exactly the keys A and B, and a policy can look up either by a listed id.
    for (const std::string& id : conflict.resources) {
      listed.push_back(id);
      scenarios[id] = primary_identifier_scenarios(conflict, id);
      Json pieces = Json::array();
      // The clash of this one resource is split into pieces, each with its own scenario and the
      // resources that clash there. The message is built from piece.resources and not
      // conflict.resources, since the latter may include resources that do not take part in this
      // piece.
      for (const auto& piece : model::conflict_members_under(*m, conflict, id)) {
        Json one = Json::object();
        one["conditions"] = conditions_json(piece.scenario);
        one["message"] = template_model::message::primary_identifier_conflict_message(type, names, conflict.values,
                                                                                      piece.resources);
        pieces.push_back(std::move(one));
      }
      findings[id] = std::move(pieces);
    }
    Json o = Json::object();
    o["tuple"] = Json(conflict.values);
    o["resources"] = std::move(listed);
    o["scenarios"] = std::move(scenarios);
    o["findings"] = std::move(findings);
    out.push_back(std::move(o));
  }
  return answer(out);
}

NativeResult dynamodb_scenario_analysis(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const auto analysis = template_model::dynamodb::analyze_dynamodb_table_scenarios(*m, (*t)[0]);
  // Each list of scenarios as a list of condition objects (the empty object: no scenario).
  const auto scenarios_json = [](const std::vector<template_model::resolved_value::ConditionScenario>& scenarios) {
    // The list keeps the analysis's order, and an empty input gives [], which the mismatches below
    // have to treat apart.
    Json list = Json::array();
    for (const auto& scenario : scenarios) list.push_back(conditions_json(scenario));
    return list;
  };
  Json mismatches = Json::array();
  for (const auto& mismatch : analysis.attribute_mismatches) {
    Json o = Json::object();
    o["missing"] = Json(mismatch.missing);
    o["unused"] = Json(mismatch.unused);
    // A disagreement read without splitting (too many conditions) holds under no scenario.
    o["scenarios"] = mismatch.scenarios.empty() ? Json::array({Json::object()}) : scenarios_json(mismatch.scenarios);
    // A mismatch without scenarios carries [{}] by now, so a policy that walks its scenarios still
    // meets it once; with [] it would be passed over.
    mismatches.push_back(std::move(o));
  }
  Json o = Json::object();
  o["attribute_mismatches"] = std::move(mismatches);
  o["explicit_provisioned_missing_throughput"] = analysis.explicit_provisioned_missing_throughput;
  o["default_provisioned_missing_throughput"] = analysis.default_provisioned_missing_throughput;
  // Unlike those of the mismatches, these two lists stay [] when the analysis gives no scenarios,
  // so a walk over them finds nothing; the flags above are passed on as they are.
  o["explicit_provisioned_scenarios"] = scenarios_json(analysis.explicit_provisioned_scenarios);
  o["default_provisioned_scenarios"] = scenarios_json(analysis.default_provisioned_scenarios);
  return answer(o);
}

NativeResult referenced_resource_or_value_identity(const Captured&, const Args& args) {
  const auto* const m = eval_context::model_in_use();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<2>(args);
  if (!t) return not_a_string();
  auto identity = model::referenced_resource_or_value_identity(*m, (*t)[0], (*t)[1]);
  // A value with no identity to compare is undefined, so it cannot count as equal to another one
  // that has none either.
  if (!identity) return NativeResult::undefined();
  return NativeResult::of(rego::Value::string(std::move(*identity)));
}

// No check for text stands before the analysis, so the argument reaches it whatever its kind, and
// a value it cannot judge comes back as undefined, not as an error.
NativeResult fargate_cpu_is_offered(const Captured&, const Args& args) {
  return offered(template_model::fargate::cpu_is_offered(general(args, 0)));
}

// The two sizes are judged as a pair, CPU first and memory second, so a value the CPU check
// accepts can still be refused here.
NativeResult fargate_task_size_is_offered(const Captured&, const Args& args) {
  return offered(template_model::fargate::task_size_is_offered(general(args, 0), general(args, 1)));
}

}  // namespace formwork::rego_engine::builtins
