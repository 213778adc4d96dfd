// The branch a reference sits in: its path without the Fn::If steps and their scenario.
#include "formwork/template_model/model/reference_branches.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <unordered_set>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/source_paths.hpp"
#include "formwork/template_model/graph/edge.hpp"

namespace formwork::template_model::model {

std::optional<ReferenceBranch> reference_branch(const SemanticModel& m, std::string_view logical_id,
                                                std::string_view source_path, std::string_view condition_context) {
  ReferenceBranch out;
  if (source_path.find("Fn::If") == std::string_view::npos) {
    out.path = std::string(source_path);
  } else if (auto stripped = resolved_value::effective_path_from_scenario_source_path(source_path)) {
    out.path = std::move(*stripped);
  } else {
    out.path = std::string(source_path);
  }
  bool both = false;  // both branches of one condition
  graph::for_each_context_choice(condition_context, [&](std::string_view name, bool truth) {
    const auto held = out.scenario.get(name);
    if (held && *held != truth) both = true;
    if (!held) out.scenario.set(std::string(name), truth);
  });
  if (both) return std::nullopt;
  if (out.scenario.empty()) return out;
  const std::array<std::string_view, 1> ids{logical_id};
  if (!scenario_reachable_for(m, out.scenario, ids)) return std::nullopt;
  return out;
}

std::optional<ReferenceBranch> edge_branch(const SemanticModel& m, const graph::Edge& edge) {
  return reference_branch(m, edge.source, edge.source_path,
                          edge.condition_context ? std::string_view(*edge.condition_context) : std::string_view());
}

std::vector<ReferenceBranch> mapping_use_branches(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view mapping) {
  std::vector<ReferenceBranch> out;
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return out;
  std::unordered_set<std::string_view> contexts;
  for (const MappingUse& use : r->diagnostics->find_in_map_uses) {
    if (use.mapping != mapping || !contexts.insert(use.condition_context).second) continue;
    auto branch = reference_branch(m, logical_id, use.path, use.condition_context);
    if (!branch) continue;
    if (branch->scenario.empty()) {
      out.clear();
      out.push_back(std::move(*branch));
      break;
    }
    out.push_back(std::move(*branch));
  }
  return out;
}

std::optional<ReferenceBranch> source_path_branch(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view given_path) {
  // A path recorded inside a whole Properties chosen by Fn::If, read property by property.
  const std::string property_form = property_form_path(m, logical_id, given_path);
  const std::string_view source_path = property_form;
  constexpr std::string_view IF_STEP = "Fn::If.";
  std::string context;
  std::size_t last_branch = source_path.rfind(IF_STEP);
  if (last_branch != std::string_view::npos && source_path.starts_with("Properties.")) {
    // Down the resolved properties to the last branch step, one segment at a time; a value
    // that cannot be entered (a fully known one holds no Fn::If) ends the walk.
    resolver::ResolvedValuePtr node = resolved_properties_value(m, logical_id);
    std::size_t at = std::string_view("Properties.").size();
    while (node != nullptr && at <= last_branch) {
      const std::size_t dot = std::min(source_path.find('.', at), source_path.size());
      const std::string_view segment = source_path.substr(at, dot - at);
      at = dot + 1;
      if (segment == "Fn::If" && at < source_path.size()) {
        const auto* c = node->as<resolver::Conditional>();
        const char side = source_path[at];
        if (c == nullptr || (side != '1' && side != '2')) break;
        if (!context.empty()) context.push_back(',');
        if (side == '2') context.push_back('!');
        context += c->condition;
        node = side == '1' ? c->if_true : c->if_false;
        at += 2;
      } else if (const auto* map = node->as<resolver::Map>()) {
        const auto entry = std::find_if(map->entries.begin(), map->entries.end(),
                                        [&](const resolver::MapEntry& e) { return e.key == segment; });
        node = entry == map->entries.end() ? nullptr : entry->value;
      } else if (const auto* list = node->as<resolver::List>()) {
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
        node = error != std::errc() || end != segment.data() + segment.size() || index >= list->items.size()
                   ? nullptr
                   : list->items[index];
      } else {
        break;
      }
    }
  }
  return reference_branch(m, logical_id, source_path, context);
}

bool parameter_default_ruled_out(const SemanticModel& m, std::string_view logical_id, std::string_view parameter,
                                 const resolved_value::ConditionScenario& scenario) {
  const auto* declared = m.parameters.find(parameter);
  if (declared == nullptr || !declared->default_value) return false;
  return parameter_value_ruled_out(m, logical_id, parameter, *declared->default_value, scenario);
}

bool parameter_value_ruled_out(const SemanticModel& m, std::string_view logical_id, std::string_view parameter,
                               const std::string& value, const resolved_value::ConditionScenario& scenario) {
  if (!m.condition_model_storage || m.parameters.find(parameter) == nullptr) return false;
  resolved_value::ConditionScenario assignment = scenario;
  if (const ResolvedResource* r = resource(m, logical_id); r != nullptr && r->condition && !scenario.contains(*r->condition))
    assignment.set(*r->condition, true);
  if (assignment.empty()) return false;
  conditions::ParamOverrides fixed;
  fixed.emplace(std::string(parameter), std::vector<std::string>{value});
  return m.condition_model().satisfiability_with_param_overrides(assignment, fixed) ==
         conditions::SatisfiabilityResult::Unsatisfiable;
}

}  // namespace formwork::template_model::model
