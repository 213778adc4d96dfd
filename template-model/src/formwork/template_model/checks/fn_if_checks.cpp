#include "formwork/template_model/checks/fn_if_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::checks {
namespace {

constexpr std::array<std::string_view, 8> PSEUDO_PARAMETER_NAMES = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::NoValue",   "AWS::Partition",
    "AWS::Region",    "AWS::StackId",          "AWS::StackName", "AWS::URLSuffix"};

constexpr std::string_view OUTPUT_PREFIX = "__output__";

bool first_component_is(const PathTable& paths, PathId path, std::string_view name) {
  if (!paths.starts_with(path, name)) return false;
  std::size_t len = paths.length(path);
  return len == name.size() || paths.starts_with(path, std::string(name) + "/");
}



std::string pseudo_message(std::string_view value) {
  return fmt::format("Found a string '{}' that appears to be a pseudo parameter reference; use 'Ref: {}' instead",
                     value, value);
}

// The output source ids: "__output__<name>" in section order, then the others sorted.
std::vector<const model::ResourceDiagnostics*> output_sources(const FnIfCheckInputs& in) {
  std::vector<const model::ResourceDiagnostics*> out;
  std::vector<std::string_view> taken;
  for (const std::string& name : in.output_names) {
    std::string id = std::string(OUTPUT_PREFIX) + name;
    auto it = in.observations.find(id);
    if (it == in.observations.end() ||
        std::find(taken.begin(), taken.end(), std::string_view(it->first)) != taken.end())
      continue;
    taken.push_back(it->first);
    out.push_back(&it->second);
  }
  std::vector<std::pair<std::string_view, const model::ResourceDiagnostics*>> rest;
  for (const auto& [id, records] : in.observations) {
    std::string_view sv = id;
    bool is_output = sv.substr(0, OUTPUT_PREFIX.size()) == OUTPUT_PREFIX || sv == "__outputs__";
    if (!is_output || std::find(taken.begin(), taken.end(), sv) != taken.end()) continue;
    rest.emplace_back(sv, &records);
  }
  std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& r : rest) out.push_back(r.second);
  return out;
}

std::vector<model::PathValuePair> sorted_pairs(const std::vector<const model::ResourceDiagnostics*>& sources,
                                               std::vector<model::PathValuePair> model::ResourceDiagnostics::*field) {
  std::vector<model::PathValuePair> all;
  for (const auto* s : sources) all.insert(all.end(), (s->*field).begin(), (s->*field).end());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.path != b.path ? a.path < b.path : a.value < b.value;
  });
  return all;
}

}  // namespace

bool is_pseudo_parameter_name(std::string_view text) {
  return std::find(PSEUDO_PARAMETER_NAMES.begin(), PSEUDO_PARAMETER_NAMES.end(), text) !=
         PSEUDO_PARAMETER_NAMES.end();
}

void check_fn_if_conditions(const Arena& arena, const SpanMap& spans, const conditions::ConditionMap& conditions,
                            std::vector<std::string>& names, std::vector<ParseDefect>& defects) {
  const PathTable& paths = arena.paths();
  auto missing_message = [](std::string_view name) {
    return fmt::format("Fn::If condition '{}' does not exist in Conditions section", name);
  };
  for (NodeId id = 0; id < arena.size(); ++id) {
    const Node& node = arena.node(id);
    if (const IntrinsicFn* fn = node.as_intrinsic()) {
      const auto* named = fn->get_if<IntrinsicFn::If>();
      if (named == nullptr) continue;
      names.push_back(named->condition);
      if (first_component_is(paths, arena.path_id(id), "Conditions") || conditions.contains(named->condition))
        continue;
      std::string path = fmt::format("{}/{}/0", arena.path(id), "Fn::If");
      const SourceSpan* recorded = spans.find(path);
      defects.push_back(make_parse_defect_at("E1028", missing_message(named->condition),
                                             recorded != nullptr ? *recorded : arena.span(id), path));
    } else if (const auto* obj = node.as_object()) {
      // An Fn::If that the intermediate form keeps as plain data.
      if (obj->members.size() != 1 || obj->members[0].key != "Fn::If") continue;
      const auto* args = arena.contains(obj->members[0].value) ? arena.node(obj->members[0].value).as_array()
                                                              : nullptr;
      if (args == nullptr || args->items.empty() || !arena.contains(args->items[0])) continue;
      const std::string* name = arena.node(args->items[0]).as_string();
      if (name == nullptr) continue;
      names.push_back(*name);
      if (first_component_is(paths, arena.path_id(id), "Conditions") || conditions.contains(*name)) continue;
      defects.push_back(make_parse_defect_at("E1028", missing_message(*name), arena.span(args->items[0]),
                                             arena.path(args->items[0])));
    }
  }
}

std::vector<std::string> check_fn_if_conditions(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  std::vector<std::string> names;
  check_fn_if_conditions(in.arena, in.spans, in.conditions, names, defects);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> collect_output_empty_joins(const FnIfCheckInputs& in) {
  std::vector<std::string> out;
  for (const auto* s : output_sources(in)) out.insert(out.end(), s->empty_joins.begin(), s->empty_joins.end());
  return out;
}

void check_pseudo_parameter_strings(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  // Strings recorded in the outputs.
  for (const auto& pair : sorted_pairs(output_sources(in), &model::ResourceDiagnostics::raw_pseudo_params))
    defects.push_back(make_defect("W1054", pseudo_message(pair.value), span_at(in.spans, pair.path)));

  // Parameter defaults, by parameter name.
  std::vector<const std::pair<std::string, resolver::ParameterInfo>*> params;
  for (const auto& entry : in.parameters) params.push_back(&entry);
  std::sort(params.begin(), params.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* p : params) {
    const auto& def = p->second.default_value;
    if (!def || !is_pseudo_parameter_name(*def)) continue;
    defects.push_back(make_defect("W1054", pseudo_message(*def),
                                    span_at(in.spans, fmt::format("Parameters/{}/Default", p->first))));
  }

  // Strings of the Mappings and Conditions sections, except members named Ref.
  const Arena& arena = in.arena;
  const PathTable& paths = arena.paths();
  for (NodeId id = 0; id < arena.size(); ++id) {
    const std::string* text = arena.node(id).as_string();
    if (text == nullptr || !is_pseudo_parameter_name(*text)) continue;
    PathId path = arena.path_id(id);
    if (!first_component_is(paths, path, "Mappings") && !first_component_is(paths, path, "Conditions")) continue;
    if (paths.last_component(path) == "Ref") continue;
    // These findings carry no property path, so the pipeline cannot place them later: take
    // the location the reader recorded for the string's path (the node's own span otherwise).
    const SourceSpan* recorded = in.spans.find(path);
    defects.push_back(make_defect("W1054", pseudo_message(*text), recorded != nullptr ? *recorded : arena.span(id)));
  }
}

void check_embedded_parameters(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  for (const auto& pair : sorted_pairs(output_sources(in), &model::ResourceDiagnostics::unsubstituted_variables))
    defects.push_back(make_defect(
        "E1029", fmt::format("Found an embedded parameter '{}' outside of an 'Fn::Sub' at {}", pair.value, pair.path),
        span_at(in.spans, pair.path)));
}

FnIfCheckResult run_fn_if_and_pseudo_parameter_checks(const FnIfCheckInputs& in,
                                                      std::vector<ParseDefect>& defects) {
  FnIfCheckResult result;
  result.fn_if_conditions = check_fn_if_conditions(in, defects);
  result.output_empty_joins = collect_output_empty_joins(in);
  check_pseudo_parameter_strings(in, defects);
  check_embedded_parameters(in, defects);
  return result;
}

}  // namespace formwork::template_model::checks
