#include "formwork/template_model/model/lifecycle.hpp"

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::model {
namespace {

bool is_plain_value(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null:
    case Node::Kind::Bool:
    case Node::Kind::Int:
    case Node::Kind::Float:
    case Node::Kind::String:
    case Node::Kind::Array: return true;
    default: return false;
  }
}

// Notes a branch that gives the attribute a value, under the assumptions in force.
void note_present(const conditions::Assignment& assumptions, std::optional<std::string> plain_value,
                  LifecycleAttributeStatus& status) {
  status.may_be_present = true;
  LifecycleAttributeBranch branch;
  for (const auto& [name, truth] : assumptions) branch.scenario.set(name, truth);
  branch.plain_value = std::move(plain_value);
  status.branches.push_back(std::move(branch));
}

void note_plain_value(const Arena& arena, NodeId id, const conditions::Assignment& assumptions,
                      LifecycleAttributeStatus& status) {
  std::string rendered = message::render_value(resolver::node_to_json(arena, id));
  if (!status.invalid_value) status.invalid_value = rendered;
  note_present(assumptions, std::move(rendered), status);
}

bool reachable(const conditions::ConditionModel& conditions, const conditions::Assignment& assumptions) {
  return assumptions.empty() ||
         conditions.satisfiability_with_param_overrides(assumptions, conditions::ParamOverrides{}) !=
             conditions::SatisfiabilityResult::Unsatisfiable;
}

}  // namespace

conditions::Assignment scenario_assignment(const resolved_value::ConditionScenario& scenario) {
  return scenario.entries();
}

void collect_lifecycle_attribute_status(const Arena& arena, NodeId id,
                                        const conditions::ConditionModel& conditions,
                                        bool follow_branches, conditions::Assignment& assumptions,
                                        LifecycleAttributeStatus& status) {
  if (!follow_branches) {
    if (!reachable(conditions, assumptions)) return;
    const Node& n = arena.node(id);
    if (is_plain_value(n)) {
      note_plain_value(arena, id, assumptions, status);
    } else {
      note_present(assumptions, std::nullopt, status);
    }
    return;
  }
  // Fn::If chains nest as deep as the template; an explicit stack of steps keeps the call
  // stack flat. Pops and pushes of assumptions are steps too, so each branch is walked
  // under exactly its own assumptions.
  struct Step {
    enum Kind : std::uint8_t { Visit, Push, Pop } kind;
    NodeId id;
    const std::string* name;
    bool value;
  };
  const std::size_t entry_size = assumptions.size();
  std::vector<Step> steps{Step{Step::Visit, id, nullptr, false}};
  while (!steps.empty()) {
    const Step s = steps.back();
    steps.pop_back();
    if (s.kind == Step::Push) {
      assumptions.emplace_back(*s.name, s.value);
      continue;
    }
    if (s.kind == Step::Pop) {
      assumptions.pop_back();
      continue;
    }
    if (!reachable(conditions, assumptions)) continue;
    const Node& n = arena.node(s.id);
    if (is_plain_value(n)) {
      note_plain_value(arena, s.id, assumptions, status);
    } else if (n.as_object() != nullptr) {
      note_present(assumptions, std::nullopt, status);
    } else if (const IntrinsicFn* fn = n.as_intrinsic()) {
      if (const auto* r = fn->get_if<IntrinsicFn::Ref>()) {
        if (r->target != "AWS::NoValue") note_present(assumptions, std::nullopt, status);
      } else if (const auto* f = fn->get_if<IntrinsicFn::If>()) {
        // Run order: push true, visit true, pop, push false, visit false, pop.
        steps.push_back(Step{Step::Pop, NO_NODE, nullptr, false});
        steps.push_back(Step{Step::Visit, f->if_false, nullptr, false});
        steps.push_back(Step{Step::Push, NO_NODE, &f->condition, false});
        steps.push_back(Step{Step::Pop, NO_NODE, nullptr, false});
        steps.push_back(Step{Step::Visit, f->if_true, nullptr, false});
        steps.push_back(Step{Step::Push, NO_NODE, &f->condition, true});
      } else {
        note_present(assumptions, std::nullopt, status);
      }
    }
  }
  assumptions.resize(entry_size);
}

std::vector<std::pair<Json, resolved_value::ConditionScenario>> lifecycle_scenario_filter(
    std::vector<resolved_value::ValueScenario> scenarios, const conditions::ConditionModel& conditions) {
  std::vector<std::pair<Json, resolved_value::ConditionScenario>> out;
  for (auto& vs : scenarios) {
    if (!vs.scenario.empty() &&
        conditions.satisfiability_with_param_overrides(scenario_assignment(vs.scenario),
                                                       conditions::ParamOverrides{}) ==
            conditions::SatisfiabilityResult::Unsatisfiable)
      continue;
    const auto kind = vs.value->kind();
    if (kind == resolver::ValueKind::Reference || kind == resolver::ValueKind::Dynamic ||
        kind == resolver::ValueKind::TypedDynamic)
      continue;
    out.emplace_back(serialization::resolved_value_to_json(*vs.value), std::move(vs.scenario));
  }
  return out;
}

}  // namespace formwork::template_model::model
