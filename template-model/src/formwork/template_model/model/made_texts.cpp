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
  ResolvedValuePtr value;
  std::string path;
  ConditionScenario scenario;
};

// The texts of a made Fn::If: each choice's, with the scenario of its choices.
void made_choices(const SemanticModel& m, std::string_view logical_id, const Pending& at,
                  std::vector<ChosenMadeText>& out) {
  for_each_branch(m, at.value, at.scenario, BranchWalk{}, [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
    const auto* text = v->as<Concrete>();
    if (text == nullptr || !text->value().is_string() || !scenario_can_hold(m, scenario)) return true;
    out.push_back(ChosenMadeText{std::string(logical_id), at.path, &text->value().get_ref<const std::string&>(),
                                 std::move(scenario)});
    return true;
  });
}

}  // namespace

std::vector<ChosenMadeText> made_texts_in_branches(const SemanticModel& m) {
  std::vector<ChosenMadeText> out;
  std::vector<Pending> work;
  for (const auto& [id, resource] : m.resources) {
    // Only a value that holds an Fn::If can hold such a text.
    for (auto it = resource.properties.entries().rbegin(); it != resource.properties.entries().rend(); ++it)
      if (it->second && holds_conditional(*it->second))
        work.push_back(Pending{it->second, fmt::format("Properties.{}", it->first), {}});
    while (!work.empty()) {
      Pending at = std::move(work.back());
      work.pop_back();
      const ResolvedValue& v = *at.value;
      if (const auto* map = v.as<Map>()) {
        for (auto e = map->entries.rbegin(); e != map->entries.rend(); ++e)
          work.push_back(Pending{e->value, fmt::format("{}.{}", at.path, e->key), at.scenario});
      } else if (const auto* list = v.as<List>()) {
        for (std::size_t i = list->items.size(); i-- > 0;)
          work.push_back(Pending{list->items[i], fmt::format("{}.{}", at.path, i), at.scenario});
      } else if (const auto* c = v.as<Conditional>()) {
        if (!authored_if_at(m, resource, id, at.path)) {
          made_choices(m, id, at, out);
          continue;
        }
        // The template's own Fn::If: a made text may sit in a branch, read one Fn::If at a time
        // (true side first) so that each branch keeps its written step.
        std::vector<Pending> branches;
        for_each_branch(m, at.value, at.scenario, BranchWalk{.outermost_only = true},
                        [&](const ResolvedValuePtr& branch, ConditionScenario&& scenario) {
                          const bool side = scenario.get(c->condition).value_or(true);
                          branches.push_back(Pending{branch, fmt::format("{}.Fn::If.{}", at.path, side ? 1 : 2),
                                                     std::move(scenario)});
                          return true;
                        });
        for (auto b = branches.rbegin(); b != branches.rend(); ++b) work.push_back(std::move(*b));
      }
    }
  }
  return out;
}

}  // namespace formwork::template_model::model
