// The alternatives of a list property that conditions choose.
#include "formwork/template_model/model/chosen_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {
namespace {


// Whether a part of the JSON stands for a value only deployment knows.
bool has_unknown_part(const Json& value) {
  if (value.is_object()) {
    if (value.contains("__dynamic")) return true;
    for (const auto& [key, member] : value.items())
      if (has_unknown_part(member)) return true;
  } else if (value.is_array()) {
    for (const Json& item : value)
      if (has_unknown_part(item)) return true;
  }
  return false;
}

// Whether the intrinsic at the path, as authored, is the AWS::NoValue that removes a key or an
// item.
bool removes_item(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  const Json* at = &authored_template_json(model);
  at = at->is_object() && at->contains("Resources") ? &(*at)["Resources"] : nullptr;
  if (at == nullptr || !at->is_object() || !at->contains(std::string(logical_id))) return false;
  at = &(*at)[std::string(logical_id)];
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t dot = path.find('.', from);
    // "Fn::If" holds no dot, so a path splits at dots alone.
    if (dot == std::string_view::npos) dot = path.size();
    const std::string segment(path.substr(from, dot - from));
    if (at->is_object() && at->contains(segment)) {
      at = &(*at)[segment];
    } else if (at->is_array() && !segment.empty() && segment.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(segment) < at->size()) {
      at = &(*at)[std::stoul(segment)];
    } else {
      return false;
    }
    from = dot + 1;
  }
  return at->is_object() && at->size() == 1 && at->contains("Ref") && (*at)["Ref"] == "AWS::NoValue";
}

}  // namespace

bool holds_conditional(const resolver::ResolvedValue& value) {
  namespace rv = resolver;
  if (value.is<rv::Conditional>()) return true;
  if (const auto* list = value.as<rv::List>()) {
    for (const auto& item : list->items)
      if (item && holds_conditional(*item)) return true;
  } else if (const auto* map = value.as<rv::Map>()) {
    for (const auto& entry : map->entries)
      if (entry.value && holds_conditional(*entry.value)) return true;
  }
  return false;
}

bool properties_chosen_by_condition(const SemanticModel& model, std::string_view logical_id) {
  const auto* r = resource(model, logical_id);
  return r != nullptr && r->properties.size() == 1 && r->properties.find("Fn::If") != nullptr;
}

std::vector<std::string> chosen_property_names(const SemanticModel& model, std::string_view logical_id) {
  std::vector<std::string> out;
  if (!properties_chosen_by_condition(model, logical_id)) return out;
  const ResolvedValuePtr whole = *resource(model, logical_id)->properties.find("Fn::If");
  // The names are the model's own keys, which outlive the walk.
  std::unordered_set<std::string_view> seen;
  const auto add = [&out, &seen](std::string_view name) {
    if (seen.insert(name).second) out.emplace_back(name);
  };
  constexpr BranchWalk branches{.prune_unsatisfiable = true, .enums = false};
  for_each_branch(model, whole, resolved_value::ConditionScenario{}, branches,
                  [&add](const ResolvedValuePtr& branch, resolved_value::ConditionScenario&&) {
                    if (const auto* map = branch->as<resolver::Map>()) {
                      for (const auto& entry : map->entries) add(entry.key);
                    } else if (const auto* c = branch->as<resolver::Concrete>(); c != nullptr && c->value().is_object()) {
                      for (auto it = c->value().begin(); it != c->value().end(); ++it) add(it.key());
                    }
                    return true;
                  });
  return out;
}

namespace {

// Whether the list with these alternatives (the value at its path under each branch above it)
// has at most MAX_CHOSEN_LIST_ALTERNATIVES alternatives: the sum over the branches of the
// product of the list's items' own alternatives, each counted without enumerating it (a bound
// that saturates), so an item with many conditional entries nested inside it (a policy
// document of conditional statements, say) costs one walk.
bool few_list_alternatives(const std::vector<ValueAlternative>& alternatives) {
  constexpr std::uint64_t MAX = MAX_CHOSEN_LIST_ALTERNATIVES;
  std::uint64_t total = 0;
  for (const ValueAlternative& a : alternatives) {
    std::uint64_t product = 1;
    if (const auto* list = a.present() ? a.value->as<resolver::List>() : nullptr) {
      for (const auto& item : list->items) {
        product *= alternative_count_bound(*item, MAX + 1);
        if (product > MAX) return false;
      }
    }
    total += product;
    if (total > MAX) return false;
  }
  return true;
}

}  // namespace

std::vector<ChosenList> chosen_list_alternatives(const SemanticModel& model, std::string_view logical_id,
                                                 std::string_view path) {
  std::vector<ChosenList> out;
  if (!properties_chosen_by_condition(model, logical_id)) {
    const auto value = resolve(model, logical_id, path);
    if (!value || !holds_conditional(*value)) return out;
  }
  // Only a list in every branch that sets it (an object chosen by a condition is no list: its
  // inner choices are not enumerated here).
  const std::vector<ValueAlternative> alternatives = value_alternatives(model, logical_id, path);
  for (const ValueAlternative& a : alternatives) {
    if (!a.present()) continue;
    const auto* concrete = a.value->as<resolver::Concrete>();
    if (!a.value->is<resolver::List>() && (concrete == nullptr || !concrete->value().is_array())) return out;
  }
  // A list whose items choose among more alternatives than a list check reads is not judged,
  // so the work stays linear in its items.
  if (!few_list_alternatives(alternatives)) return out;
  for (auto& a : known_alternatives(model, logical_id, path)) {
    if (!a.present || !a.has_parts || !a.value.is_array() || a.scenario.empty() || has_unknown_part(a.value)) continue;
    out.push_back(ChosenList{std::move(a.value), std::move(a.scenario)});
  }
  return out;
}

bool built_by_intrinsic_in_a_branch(const SemanticModel& model, std::string_view logical_id,
                                    std::string_view path, const resolved_value::ConditionScenario& scenario) {
  const auto recorded = model.intrinsic_paths.find(logical_id);
  if (recorded == model.intrinsic_paths.end()) return false;
  // Under a whole-Properties Fn::If the property sits below a branch step.
  const bool whole = properties_chosen_by_condition(model, logical_id);
  const std::string_view name = path.substr(path.find('.') + 1);
  for (const std::string_view p : recorded->second) {
    bool under = false;
    if (whole) {
      if (!p.starts_with("Properties.Fn::If.")) continue;
      const std::size_t at = p.find(fmt::format(".{}", name));
      under = at != std::string_view::npos &&
              (at + 1 + name.size() == p.size() || p[at + 1 + name.size()] == '.');
    } else {
      under = p.size() > path.size() && p.starts_with(path) && p[path.size()] == '.';
    }
    // A branch that removes an item (AWS::NoValue) builds nothing.
    if (!under || removes_item(model, logical_id, p)) continue;
    if (scenario.empty()) return true;
    // Only an intrinsic in a branch that can hold together with the scenario.
    const auto branch = source_path_branch(model, logical_id, p);
    resolved_value::ConditionScenario joined = scenario;
    if (branch && joined.merge(branch->scenario)) return true;
  }
  return false;
}

std::vector<TextUnderScenario> texts_by_alternative(
    const std::vector<std::pair<std::vector<std::string>, resolved_value::ConditionScenario>>& found) {
  std::vector<TextUnderScenario> out;
  std::vector<std::string> everywhere;
  for (const auto& [texts, scenario] : found) {
    for (const std::string& text : texts) {
      if (std::find(everywhere.begin(), everywhere.end(), text) != everywhere.end()) continue;
      const bool in_every = std::all_of(found.begin(), found.end(), [&text](const auto& other) {
        return std::find(other.first.begin(), other.first.end(), text) != other.first.end();
      });
      if (in_every) {
        everywhere.push_back(text);
        out.push_back(TextUnderScenario{text, {}});
      } else {
        out.push_back(TextUnderScenario{text, scenario});
      }
    }
  }
  return out;
}

}  // namespace formwork::template_model::model
