// Memoised lifecycle attribute queries of the semantic model.
#include <mutex>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {
namespace {

bool is_lifecycle_attribute(std::string_view a) {
  return a == "UpdatePolicy" || a == "UpdateReplacePolicy" || a == "CreationPolicy" || a == "DeletionPolicy";
}

}  // namespace

LifecycleAttributeStatus lifecycle_attribute_status(const SemanticModel& m, std::string_view logical_id,
                                                    std::string_view attribute) {
  if (!is_lifecycle_attribute(attribute)) return {};
  // An attribute the resource does not set has the default status, and nothing is kept for it:
  // a template of many bare resources asks this of each of them, and builds no key.
  auto node = m.lifecycle_attribute_nodes.find(resolver::ItemPathView(logical_id, attribute));
  if (node == m.lifecycle_attribute_nodes.end()) return {};
  // Held while a missing entry is computed: each entry is computed once.
  std::lock_guard<std::mutex> lock(m.lifecycle_status_cache.lock);
  // Looked up by the node table's own key: a query answered from the cache builds no key.
  if (auto it = m.lifecycle_status_cache.entries.find(node->first); it != m.lifecycle_status_cache.entries.end()) {
    return *it->second;
  }
  ItemPath key = node->first;
  LifecycleAttributeStatus status;
  {
    ConditionScenario assumptions;
    const ResolvedResource* r = resource(m, logical_id);
    if (r != nullptr && r->condition) assumptions.set(*r->condition, true);
    collect_lifecycle_attribute_status(m.arena(), node->second, m.condition_model(), attribute == "UpdatePolicy",
                                       assumptions, status);
  }
  m.lifecycle_status_cache.entries.insert_or_assign(std::move(key),
                                                    std::make_shared<const LifecycleAttributeStatus>(status));
  return status;
}

std::vector<JsonScenario> lifecycle_policy_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                       std::string_view attribute) {
  // A resource without the policy has none, and nothing is kept for it: a template of many bare
  // resources asks this of each of them.
  if (attribute != "DeletionPolicy" && attribute != "UpdateReplacePolicy") return {};
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return {};
  const auto& policy = attribute == "DeletionPolicy" ? r->deletion_policy : r->update_replace_policy;
  if (!policy || !*policy) return {};
  ItemPath key{std::string(logical_id), std::string(attribute)};
  std::lock_guard<std::mutex> lock(m.lifecycle_policy_cache.lock);
  auto it = m.lifecycle_policy_cache.entries.find(key);
  if (it != m.lifecycle_policy_cache.entries.end()) return it->second->items;

  auto computed = [&]() -> std::vector<JsonScenario> {
    if (m.invalid_condition_resources.count(key.first) != 0) return {};
    ConditionScenario base;
    if (r->condition) {
      base.set(*r->condition, true);
      if (!m.condition_model().is_satisfiable(base)) return {};
    }
    // A policy is one text: the values its branches (and a parameter's allowed values) give.
    std::vector<resolved_value::ValueScenario> chosen;
    constexpr BranchWalk every_value{.prune_unsatisfiable = false, .enums = true};
    for_each_branch(m, *policy, base, every_value, [&](const ResolvedValuePtr& v, ConditionScenario&& scenario) {
      chosen.push_back(resolved_value::ValueScenario{v, std::move(scenario)});
      return chosen.size() < DEFAULT_SCENARIO_LIMIT;
    });
    return lifecycle_scenario_filter(std::move(chosen), m.condition_model());
  };
  auto stored = std::make_shared<LifecyclePolicyScenarios>();
  stored->items = computed();
  std::vector<JsonScenario> result = stored->items;
  m.lifecycle_policy_cache.entries.insert_or_assign(std::move(key), std::move(stored));
  return result;
}

std::vector<JsonScenario> lifecycle_policy_scenarios(const SemanticModel& m, std::string_view logical_id,
                                                     std::string_view attribute) {
  std::vector<JsonScenario> values = lifecycle_policy_alternatives(m, logical_id, attribute);
  // AWS::NoValue, alone or in a branch, leaves the attribute out: only a null written as the
  // whole attribute is a value.
  const auto node = m.lifecycle_attribute_nodes.find(resolver::ItemPathView(logical_id, attribute));
  const bool written_null =
      node != m.lifecycle_attribute_nodes.end() && m.arena().node(node->second).kind() == Node::Kind::Null;
  if (!written_null) std::erase_if(values, [](const JsonScenario& v) { return v.first.is_null(); });
  return values;
}

std::vector<PolicyPresence> lifecycle_policy_presence(const SemanticModel& m, std::string_view logical_id,
                                                      std::string_view attribute) {
  std::vector<PolicyPresence> out;
  for (auto& [value, scenario] : lifecycle_policy_alternatives(m, logical_id, attribute)) {
    const bool present = !value.is_null();
    const bool is_delete = value.is_string() && value.get_ref<const std::string&>() == "Delete";
    out.push_back(PolicyPresence{present, is_delete, std::move(scenario)});
  }
  // A resource without the attribute, or whose every branch is unreachable, leaves it out.
  if (out.empty()) out.push_back(PolicyPresence{false, false, {}});
  return out;
}

}  // namespace formwork::template_model::model
