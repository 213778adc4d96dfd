// The scenarios of each reference cycle: the Conditions of its resources and the branches of
// the references between them.
#include "formwork/template_model/model/cycle_scenarios.hpp"

#include <algorithm>
#include <string_view>

#include "formwork/template_model/graph/cycle_chains.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {
namespace {

using resolved_value::ConditionScenario;

bool closes_circles(const graph::Edge& edge) {
  using Tag = resolver::RefKind::Tag;
  const Tag tag = edge.kind.tag();
  return tag == Tag::DependsOn || tag == Tag::Ref || tag == Tag::GetAtt || tag == Tag::Sub;
}

// The scenarios under which `source` refers to `target`: one empty scenario when some
// reference is made in every branch, none when no reference can hold.
std::vector<ConditionScenario> reference_scenarios(const SemanticModel& m, std::string_view source,
                                                   std::string_view target) {
  std::vector<ConditionScenario> out;
  for (const graph::Edge& edge : m.reference_graph.outgoing_edges(source)) {
    if (edge.target != target || !closes_circles(edge)) continue;
    const auto branch = edge_branch(m, edge);
    if (!branch) continue;
    if (branch->scenario.empty()) return {ConditionScenario{}};
    if (std::find(out.begin(), out.end(), branch->scenario) == out.end()) out.push_back(branch->scenario);
  }
  return out;
}

// The scenarios under which every resource of the chain exists and each reference along it is
// made (of an elided chain, the one reference it names); one empty scenario past the limit.
std::vector<ConditionScenario> chain_scenarios(const SemanticModel& m, const std::vector<std::string>& chain) {
  ConditionScenario members;
  for (const std::string& id : chain) {
    const ResolvedResource* r = resource(m, id);
    if (r != nullptr && r->condition && resource_condition_is_valid(m, id)) members.set(*r->condition, true);
  }
  std::vector<ConditionScenario> partial;
  if (scenario_can_hold(m, members)) partial.push_back(members);
  for (std::size_t i = 0; i + 1 < chain.size() && !partial.empty(); ++i) {
    const auto hop = reference_scenarios(m, chain[i], chain[i + 1]);
    std::vector<ConditionScenario> next;
    for (const ConditionScenario& p : partial) {
      for (const ConditionScenario& h : hop) {
        ConditionScenario joined = p;
        if (!joined.merge(h) || !scenario_can_hold(m, joined)) continue;
        if (std::find(next.begin(), next.end(), joined) != next.end()) continue;
        if (next.size() >= CYCLE_SCENARIO_LIMIT) return {ConditionScenario{}};
        next.push_back(std::move(joined));
      }
    }
    partial = std::move(next);
  }
  return partial;
}

}  // namespace

std::vector<CycleScenarios> cycle_scenarios(const SemanticModel& m) {
  std::vector<CycleScenarios> out;
  if (!m.condition_model_storage || m.condition_model().conditions().empty()) return out;
  for (auto& found : graph::cycle_findings_with_chains(m.reference_graph, m.ir.spans)) {
    CycleScenarios c;
    c.resource = found.defect.resource.value_or(std::string());
    c.message = std::move(found.defect.message);
    c.scenarios = chain_scenarios(m, found.chain);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace formwork::template_model::model
