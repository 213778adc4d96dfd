#include "formwork/rego_engine/builtins/pipeline.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/rego_engine/builtins/scenarios.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;

namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

void check_counts(const Json& action, std::string_view list_key, std::string_view direction, std::uint64_t min,
                  std::uint64_t max, std::string_view name, std::string_view type_key, Json& issues) {
  for (std::uint64_t count : artifact_count_scenarios(member(action, list_key))) {
    const auto issue = [&](std::string_view bound, std::uint64_t limit) {
      Json o = Json::object();
      o["message"] = fmt::format("Action '{}' ({}) has {} {} artifacts, expected {} {}", name, type_key, count,
                                 direction, bound, limit);
      issues.push_back(std::move(o));
    };
    if (count < min) issue("at least", min);
    if (count > max) issue("at most", max);
  }
}

std::string_view name_or_unknown(const Json& object) {
  const std::string* name = text_member(object, "Name");
  return name != nullptr ? std::string_view(*name) : std::string_view("unknown");
}

void add_issue(Json& issues, std::string message) {
  Json o = Json::object();
  o["message"] = std::move(message);
  issues.push_back(std::move(o));
}

// Output artifact names must be unique across the pipeline, and every stage after the first
// may only consume artifacts that an earlier action (or the same one) produced.
Json artifact_issues(const Json& stages) {
  Json issues = Json::array();
  std::unordered_set<std::string, TextHash, std::equal_to<>> outputs;
  std::size_t number = 0;
  for (const Json& stage : stages) {
    ++number;
    const std::string_view stage_name = name_or_unknown(stage);
    const Json* actions = member(stage, "Actions");
    if (actions == nullptr || !actions->is_array()) continue;
    for (const Json& action : *actions) {
      const std::string_view action_name = name_or_unknown(action);
      if (const Json* produced = member(action, "OutputArtifacts"); produced != nullptr && produced->is_array()) {
        for (const Json& artifact : *produced) {
          const std::string* name = text_member(artifact, "Name");
          if (name == nullptr || outputs.insert(*name).second) continue;
          add_issue(issues, fmt::format("Duplicate OutputArtifact name '{}' in stage '{}' action '{}'", *name,
                                        stage_name, action_name));
        }
      }
      if (number == 1) continue;
      if (const Json* consumed = member(action, "InputArtifacts"); consumed != nullptr && consumed->is_array()) {
        for (const Json& artifact : *consumed) {
          const std::string* name = text_member(artifact, "Name");
          if (name == nullptr || outputs.contains(*name)) continue;
          add_issue(issues, fmt::format("InputArtifact '{}' in stage '{}' action '{}' does not reference a previously "
                                        "defined OutputArtifact",
                                        *name, stage_name, action_name));
        }
      }
    }
  }
  return issues;
}

}  // namespace

NativeResult pipeline_artifacts(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  if (model::resource(*m, (*t)[0]) == nullptr) return NativeResult::undefined();
  Json result = Json::object();
  const auto stages = model::resolve(*m, (*t)[0], "Properties.Stages");
  const auto* concrete = stages != nullptr ? stages->as<template_model::resolver::Concrete>() : nullptr;
  result["issues"] =
      concrete != nullptr && concrete->value().is_array() ? artifact_issues(concrete->value()) : Json::array();
  return answer(result);
}

// Nested Fn::If alternatives are taken from a stack of their own, never by recursion.
std::set<std::uint64_t> artifact_count_scenarios(const Json* list) {
  std::set<std::uint64_t> counts;
  std::vector<const Json*> stack{list};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v == nullptr) {
      counts.insert(0);
    } else if (v->is_object() && v->size() == 1 && v->contains("Fn::If")) {
      const Json& branches = v->at("Fn::If");
      if (!branches.is_array()) continue;
      // The true branch first, then the false one; a missing branch counts 0.
      stack.push_back(branches.size() >= 3 ? &branches[2] : nullptr);
      stack.push_back(branches.size() >= 2 ? &branches[1] : nullptr);
    } else if (v->is_array()) {
      counts.insert(v->size());
    } else {
      counts.insert(0);
    }
  }
  return counts;
}

NativeResult pipeline_artifact_count_issues(const Captured& captured, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  Json issues = Json::array();
  const auto stages_value = model::resolve_deep(*m, (*t)[0], "Properties.Stages");
  const Json stages =
      stages_value != nullptr ? resolved_to_json_preserving_conditionals(*stages_value) : Json::array();
  if (stages.is_array() && captured.artifact_counts != nullptr) {
    const auto& table = captured.artifact_counts->codepipeline_action_artifact_counts;
    for (const Json& stage : stages) {
      const Json* actions = member(stage, "Actions");
      if (actions == nullptr || !actions->is_array()) continue;
      for (const Json& action : *actions) {
        const Json* type = member(action, "ActionTypeId");
        if (type == nullptr) continue;
        const std::string* owner = text_member(*type, "Owner");
        const std::string* category = text_member(*type, "Category");
        const std::string* provider = text_member(*type, "Provider");
        if (owner == nullptr || category == nullptr || provider == nullptr) continue;
        const std::string* name_text = text_member(action, "Name");
        const std::string_view name = name_text != nullptr ? std::string_view(*name_text) : "unknown";
        const std::string key = fmt::format("{}/{}/{}", *owner, *category, *provider);
        const auto entry = table.find(key);
        if (entry == table.end()) continue;
        const auto& limits = entry->second;
        check_counts(action, "InputArtifacts", "input", limits.min_input, limits.max_input, name, key, issues);
        check_counts(action, "OutputArtifacts", "output", limits.min_output, limits.max_output, name, key, issues);
      }
    }
  }
  Json result = Json::object();
  result["issues"] = std::move(issues);
  return answer(result);
}

}  // namespace formwork::rego_engine::builtins
