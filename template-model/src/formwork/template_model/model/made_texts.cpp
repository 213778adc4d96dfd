#include "formwork/template_model/model/made_texts.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {
namespace {

using resolved_value::ConditionScenario;
using resolver::Concrete;
using resolver::Conditional;
using resolver::List;
using resolver::Map;
using resolver::ResolvedValue;

// Whether the template writes an Fn::If at the path (so its branches are the template's own).
// The Fn::If levels of a whole Properties read property by property count as written.
bool authored_if_at(const SemanticModel& m, const ResolvedResource& resource, std::string_view logical_id,
                    std::string_view path) {
  if (resource.properties_chosen) {
    std::string_view rest = path.substr(path.find('.') + 1);
    const std::size_t dot = rest.find('.');
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
    bool only_steps = true;
    while (!rest.empty() && only_steps) {
      only_steps = rest.starts_with(".Fn::If.1") || rest.starts_with(".Fn::If.2");
      rest.remove_prefix(std::min<std::size_t>(rest.size(), 9));
    }
    if (only_steps) return true;
  }
  const NodeId* node = value_node_at(m, logical_id, path);
  if (node == nullptr) return false;
  const IntrinsicFn* fn = m.arena().node(*node).as_intrinsic();
  return fn != nullptr && (fn->is<IntrinsicFn::If>() || fn->is<IntrinsicFn::IfInline>());
}

struct Pending {
  const ResolvedValue* value;
  std::string path;
  ConditionScenario scenario;
};

// The texts of a made Fn::If: each choice's, with the scenario of its choices.
void made_choices(const SemanticModel& m, std::string_view logical_id, const ResolvedValue& made, const Pending& at,
                  std::vector<ChosenMadeText>& out) {
  std::vector<std::pair<const ResolvedValue*, ConditionScenario>> work{{&made, at.scenario}};
  while (!work.empty()) {
    auto [v, scenario] = std::move(work.back());
    work.pop_back();
    if (const auto* c = v->as<Conditional>()) {
      for (const bool side : {false, true}) {
        const auto held = scenario.get(c->condition);
        if (held && *held != side) continue;
        ConditionScenario next = scenario;
        if (!held) next.set(c->condition, side);
        work.emplace_back(side ? c->if_true.get() : c->if_false.get(), std::move(next));
      }
      continue;
    }
    const auto* text = v->as<Concrete>();
    if (text == nullptr || !text->value().is_string() || !scenario_can_hold(m, scenario)) continue;
    out.push_back(ChosenMadeText{std::string(logical_id), at.path, &text->value().get_ref<const std::string&>(),
                                 std::move(scenario)});
  }
}

}  // namespace

std::vector<ChosenMadeText> made_texts_in_branches(const SemanticModel& m) {
  std::vector<ChosenMadeText> out;
  std::vector<Pending> work;
  for (const auto& [id, resource] : m.resources) {
    // Only a value that holds an Fn::If can hold such a text.
    for (auto it = resource.properties.entries().rbegin(); it != resource.properties.entries().rend(); ++it)
      if (it->second && holds_conditional(*it->second))
        work.push_back(Pending{it->second.get(), fmt::format("Properties.{}", it->first), {}});
    while (!work.empty()) {
      Pending at = std::move(work.back());
      work.pop_back();
      const ResolvedValue& v = *at.value;
      if (const auto* map = v.as<Map>()) {
        for (auto e = map->entries.rbegin(); e != map->entries.rend(); ++e)
          work.push_back(Pending{e->value.get(), fmt::format("{}.{}", at.path, e->key), at.scenario});
      } else if (const auto* list = v.as<List>()) {
        for (std::size_t i = list->items.size(); i-- > 0;)
          work.push_back(Pending{list->items[i].get(), fmt::format("{}.{}", at.path, i), at.scenario});
      } else if (const auto* c = v.as<Conditional>()) {
        if (!authored_if_at(m, resource, id, at.path)) {
          made_choices(m, id, v, at, out);
          continue;
        }
        // The template's own Fn::If: a made text may sit in a branch.
        for (const bool side : {false, true}) {
          const auto held = at.scenario.get(c->condition);
          if (held && *held != side) continue;
          ConditionScenario next = at.scenario;
          if (!held) next.set(c->condition, side);
          work.push_back(Pending{side ? c->if_true.get() : c->if_false.get(),
                                 fmt::format("{}.Fn::If.{}", at.path, side ? 1 : 2), std::move(next)});
        }
      }
    }
  }
  return out;
}

}  // namespace formwork::template_model::model
