// DependsOn entries and references to conditional resources.
#include "formwork/cel_engine/rules/references.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/ref_reading.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::references {
namespace {

namespace rr = ref_reading;
using diagnostics::Diagnostic;
using template_model::conditions::ConditionModel;
using template_model::model::ResolvedResource;
using template_model::model::SemanticModel;
using Scenario = template_model::resolved_value::ConditionScenario;
using Tag = template_model::resolver::RefKind::Tag;

// The condition of the model resource `id`, or null when there is no such resource or it has
// no condition.
const std::string* condition_of(const SemanticModel& model, std::string_view id) {
  const ResolvedResource* r = model.resources.find(id);
  return r != nullptr && r->condition ? &*r->condition : nullptr;
}

std::string_view kind_name(Tag tag) {
  switch (tag) {
    case Tag::Ref: return "Ref";
    case Tag::GetAtt: return "GetAtt";
    case Tag::Sub: return "Sub";
    case Tag::DependsOn: return "DependsOn";
  }
  return "";
}

// The answers of `condition_implies`, asked once per ordered pair of names in one call.
class ImplicationCache {
 public:
  explicit ImplicationCache(const ConditionModel& conditions) : conditions_(conditions) {}
  bool implies(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::string key;
    key.reserve(a.size() + b.size() + 1);
    key.append(a).push_back('\0');
    key.append(b);
    const auto it = answers_.find(key);
    if (it != answers_.end()) return it->second;
    const bool answer = conditions_.condition_implies(a, b);
    answers_.emplace(std::move(key), answer);
    return answer;
  }

 private:
  const ConditionModel& conditions_;
  std::unordered_map<std::string, bool> answers_;
};

// True when the guarding conditions of a reference rule out the target's absence: the
// target's condition false, the referencing item's condition true and the guards holding
// cannot all hold, asked of one guard alone and of all of them together (the branch the
// reference sits in holds only where every guard around it does, so the parameters' allowed
// values may rule the target's absence out only together). A guard written "!" followed by a
// name holds when that condition is false. Each distinct question is asked once per call.
class GuardCheck {
 public:
  explicit GuardCheck(const SemanticModel& model) : model_(model) {}

  bool rules_out_absence(std::string_view context, const std::string& target_cond, const std::string* source_cond) {
    // The target's condition false and the source's own true.
    Scenario base;
    base.set(target_cond, false);
    if (source_cond != nullptr && !base.merge(Scenario().with(*source_cond, true))) return true;
    Scenario all = base;
    bool consistent = true;
    bool ruled_out = false;
    std::size_t guards = 0;
    template_model::graph::for_each_context_choice(context, [&](std::string_view guard, bool value) {
      ++guards;
      const Scenario choice = Scenario().with(std::string(guard), value);
      consistent = consistent && all.merge(choice);
      if (ruled_out) return;
      Scenario one = base;
      std::string key(value ? "" : "!");
      key.append(guard).push_back('\0');
      ruled_out = !one.merge(choice) || !can_hold(key, target_cond, source_cond, one);
    });
    if (ruled_out || guards < 2) return ruled_out;
    if (!consistent) return true;
    std::string key(context);
    key.push_back('\1');
    return !can_hold(key, target_cond, source_cond, all);
  }

 private:
  // Each distinct question is asked of the model once per call.
  bool can_hold(std::string key, const std::string& target_cond, const std::string* source_cond,
                const Scenario& scenario) {
    key += target_cond;
    if (source_cond != nullptr) key.append(1, '\0').append(*source_cond);
    const auto it = answers_.find(key);
    if (it != answers_.end()) return it->second;
    const bool answer = template_model::model::scenario_can_hold(model_, scenario);
    answers_.emplace(std::move(key), answer);
    return answer;
  }

  const SemanticModel& model_;
  std::unordered_map<std::string, bool> answers_;
};

}  // namespace

std::vector<Diagnostic> eval_references(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  const SemanticModel& model = *ctx.model;
  const ConditionModel& conditions = model.condition_model();
  ImplicationCache implications(conditions);
  GuardCheck guards(model);
  const std::unordered_set<std::string_view> sam_implicit(model.sam_implicit_resources.begin(),
                                                          model.sam_implicit_resources.end());
  const auto module_ids = template_model::model::module_resource_ids(model);

  // 1. Entries that name no resource (nor one a module creates).
  for (const auto& [id, resource] : model.resources) {
    for (const std::string& entry : resource.depends_on) {
      if (model.resources.contains(entry) || sam_implicit.contains(entry) ||
          template_model::model::names_module_resource(module_ids, entry))
        continue;
      const bool dynamic = entry.find("{{resolve:") != std::string::npos;
      out.push_back(validation_engine::make_resource_diagnostic(
          "E3005",
          dynamic ? fmt::format("DependsOn must be a resource logical ID, not a dynamic reference: '{}'", entry)
                  : fmt::format("DependsOn target '{}' does not exist as a resource", entry),
          model, id, "DependsOn"));
    }
  }

  // 2. Entries that name a conditional resource the dependent may outlive.
  for (const auto& [id, resource] : model.resources) {
    for (const std::string& entry : resource.depends_on) {
      const std::string* target_cond = condition_of(model, entry);
      if (target_cond == nullptr) continue;
      if (resource.condition && implications.implies(*resource.condition, *target_cond)) continue;
      // Holds where the target's condition is false (and the dependent's own holds).
      auto d = validation_engine::make_resource_diagnostic(
          "E3005", fmt::format("'{}' will not exist when condition '{}' is False", entry, *target_cond), model, id,
          "DependsOn", fmt::format("Add a Condition to '{}' that implies '{}'", id, *target_cond));
      d.condition_scenario.emplace();
      d.condition_scenario->insert_or_assign(*target_cond, false);
      out.push_back(std::move(d));
    }
  }

  // 3. Entries that repeat a dependency a reference already makes. The resource's reference
  // edges are grouped by target once; a repeated entry is reported at its first occurrence
  // only, so the findings stay within the number of edges. A reference inside an Fn::If branch
  // makes the dependency only when its branch is chosen: it makes the entry redundant under
  // the branch's scenario. The entry is redundant only where both resources exist: never when
  // the entry names no resource or their conditions exclude each other, and only where the
  // target's condition holds.
  std::unordered_map<std::string_view, std::vector<const template_model::graph::Edge*>> by_target;
  std::unordered_set<std::string_view> seen_entries;
  for (const auto& [id, resource] : model.resources) {
    if (resource.depends_on.empty()) continue;
    by_target.clear();
    seen_entries.clear();
    for (const auto* edge : model.reference_graph.outgoing(id))
      if (edge->kind.tag() != Tag::DependsOn) by_target[edge->target].push_back(edge);
    for (const std::string& entry : resource.depends_on) {
      if (!seen_entries.insert(entry).second) continue;
      const auto it = by_target.find(entry);
      if (it == by_target.end()) continue;
      // An entry that names no resource repeats no dependency (the first check reports it).
      if (!model.resources.contains(entry)) continue;
      const std::string* target_cond = condition_of(model, entry);
      if (target_cond != nullptr && !conditions.resources_compatible(resource.condition, *target_cond)) continue;
      const bool target_exists = target_cond == nullptr ||
                                 (resource.condition && implications.implies(*resource.condition, *target_cond));
      const std::array<std::string_view, 2> both{id, entry};
      for (const auto* edge : it->second) {
        auto branch = template_model::model::edge_branch(model, *edge);
        if (!branch) continue;
        auto& scenario = branch->scenario;
        if (!target_exists) {
          if (const auto held = scenario.get(*target_cond); held && !*held) continue;
          scenario.set(*target_cond, true);
          if (!template_model::model::scenario_reachable_for(model, scenario, both)) continue;
        }
        out.push_back(resources_extra::holding_under(
            validation_engine::make_resource_diagnostic(
                "W3005",
                fmt::format("'{}' dependency already enforced by a '{}' at '{}'", entry, kind_name(edge->kind.tag()),
                            branch->path),
                model, id, "DependsOn", "Remove the DependsOn entry"),
            scenario));
      }
    }
  }

  // 4. Ref and Fn::GetAtt from resources to conditional resources.
  for (const auto& [id, resource] : model.resources) {
    const std::string* source_cond = resource.condition ? &*resource.condition : nullptr;
    for (const template_model::graph::Edge& edge : model.reference_graph.outgoing_edges(id)) {
      if (edge.kind.tag() != Tag::Ref && edge.kind.tag() != Tag::GetAtt) continue;
      const std::string_view target = edge.target;
      const std::string* target_cond = condition_of(model, target);
      if (target_cond == nullptr) continue;
      if (source_cond != nullptr && implications.implies(*source_cond, *target_cond)) continue;
      if (edge.condition_context && guards.rules_out_absence(*edge.condition_context, *target_cond, source_cond))
        continue;
      out.push_back(validation_engine::make_resource_diagnostic(
          "W1001", fmt::format("Reference to '{}' which is conditional on '{}' - target may not exist", target,
                               *target_cond),
          model, id, edge.source_path,
          "Add a Condition to the referencing resource that implies the target's condition"));
    }
  }

  // 5. Ref and Fn::GetAtt from outputs to conditional resources, unless the output's
  // condition or the Fn::If guards around the reference rule out the target's absence.
  std::string source;
  for (const auto& [name, output] : model.outputs) {
    source.assign("__output__").append(name);
    for (const auto* edge : model.reference_graph.outgoing(source)) {
      if (edge->kind.tag() != Tag::Ref && edge->kind.tag() != Tag::GetAtt) continue;
      const std::string* target_cond = condition_of(model, edge->target);
      if (target_cond == nullptr) continue;
      if (output.condition && implications.implies(*output.condition, *target_cond)) continue;
      // The guards of an Fn::If around the reference, as for resources: the same reference
      // in a resource would be silent.
      if (edge->condition_context &&
          guards.rules_out_absence(*edge->condition_context, *target_cond,
                                   output.condition ? &*output.condition : nullptr))
        continue;
      out.push_back(validation_engine::make_resource_diagnostic(
          "W1001",
          fmt::format("Reference to '{}' which is conditional on '{}' - target may not exist", edge->target,
                      *target_cond),
          model, "", edge->source_path, "Add a Condition to the output that implies the target's condition"));
    }
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::references
