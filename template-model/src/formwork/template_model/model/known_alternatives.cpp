// The alternatives of the value at a path as JSON, the conditions inside the value decided.
#include "formwork/template_model/model/known_alternatives.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"

namespace formwork::template_model::model {
namespace {

namespace rv = resolver;
using resolved_value::ConditionScenario;

// Values nested deeper than this count as one unknown part (the model's values stay well below).
constexpr std::size_t MAX_EXPANSION_DEPTH = 512;

Json deployment_marker() {
  Json out = Json::object();
  out["__dynamic"] = "known only at deployment";
  return out;
}

// The candidate taken for each enumeration met so far (by the identity of its Enum: every place
// a parameter stands holds the one Enum the resolver made for it). A parameter has one value per
// deployment, so every place it stands takes the same candidate.
using EnumChoices = std::vector<std::pair<const rv::Enum*, std::size_t>>;

// The candidate `choices` took for `e`, if any.
std::optional<std::size_t> chosen_candidate(const EnumChoices& choices, const rv::Enum* e) {
  for (const auto& [met, candidate] : choices)
    if (met == e) return candidate;
  return std::nullopt;
}

// `into` with the choices of `more` added; false when the two took different candidates of
// one enumeration (then `into` is left partly extended and must be dropped).
bool merge_choices(EnumChoices& into, const EnumChoices& more) {
  const std::size_t own = into.size();
  for (const auto& choice : more) {
    const auto* e = choice.first;
    const std::size_t candidate = choice.second;
    const auto it = std::find_if(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(own),
                                 [e](const auto& c) { return c.first == e; });
    if (it == into.begin() + static_cast<std::ptrdiff_t>(own)) {
      into.emplace_back(e, candidate);
    } else if (it->second != candidate) {
      return false;
    }
  }
  return true;
}

// One way the conditions inside a value choose it. `json` is empty where a branch removes it.
struct Part {
  std::optional<Json> json;
  bool known = true;
  ConditionScenario scenario;
  // The value is a literal, a list or an object.
  bool has_parts = true;
  // The enumeration candidates this way takes.
  EnumChoices choices;
};

class Expander {
 public:
  Expander(const SemanticModel& m, EnumReading enums) : m_(m), enums_(enums) {}

  bool curtailed = false;

  // The ways the value can be chosen, each extending `base` and the enumeration candidates
  // `chosen` already took. `in_branch`: the value is a branch of a condition, so a null there
  // removes it.
  std::vector<Part> expand(const ResolvedValuePtr& pointer, const ConditionScenario& base, const EnumChoices& chosen,
                           std::size_t depth, bool in_branch) {
    std::vector<Part> out;
    if (depth > MAX_EXPANSION_DEPTH) {
      out.push_back(Part{deployment_marker(), false, base, false, chosen});
      return out;
    }
    const rv::ResolvedValue& value = *pointer;
    if (value.is<rv::Conditional>()) {
      for_each_branch(m_, pointer, base, BranchWalk{.prune_unsatisfiable = true},
                      [&](const ResolvedValuePtr& branch, ConditionScenario&& scenario) {
                        append(out, expand(branch, scenario, chosen, depth + 1, true));
                        return true;
                      });
      return out;
    }
    if (const auto* e = value.as<rv::Enum>(); e != nullptr && enums_ == EnumReading::EachCandidate) {
      if (const auto taken = chosen_candidate(chosen, e)) {
        if (*taken >= e->variants.size()) return out;
        ConditionScenario held = base;
        if (!held.merge(e->implied_by(*taken))) return out;
        return expand(e->variants[*taken], held, chosen, depth + 1, in_branch);
      }
      EnumChoices with = chosen;
      with.emplace_back(e, 0);
      for (std::size_t k = 0; k < e->variants.size(); ++k) {
        with.back().second = k;
        // A candidate holds with what its choice implies of the conditions, where that can.
        ConditionScenario held = base;
        if (held.merge(e->implied_by(k))) append(out, expand(e->variants[k], held, with, depth + 1, in_branch));
      }
      return out;
    }
    if (!resolved_value::contains_scenario_branching(value)) {
      bool known = true;
      Json json = render(value, known, depth);
      const bool parts = value.is<rv::Concrete>() || value.is<rv::List>() || value.is<rv::Map>();
      if (in_branch && json.is_null() && value.is<rv::Concrete>()) {
        out.push_back(Part{std::nullopt, true, base, parts, chosen});
      } else {
        out.push_back(Part{std::move(json), known, base, parts, chosen});
      }
      return out;
    }
    if (const auto* list = value.as<rv::List>()) {
      std::vector<Part> partial{Part{Json::array(), true, base, true, chosen}};
      for (const auto& item : list->items)
        partial = extend(partial, expand(item, base, chosen, depth + 1, false), nullptr);
      return partial;
    }
    if (const auto* map = value.as<rv::Map>()) {
      std::vector<Part> partial{Part{Json::object(), true, base, true, chosen}};
      for (const auto& entry : map->entries)
        partial = extend(partial, expand(entry.value, base, chosen, depth + 1, false), &entry.key);
      return partial;
    }
    // An enumeration: its candidates are not conditions.
    bool known = true;
    out.push_back(Part{render(value, known, depth), false, base, false, chosen});
    return out;
  }

  // Pairs of partial values and member ways looked at by `extend` (the work of an expansion).
  std::size_t joins_tried = 0;

 private:
  const SemanticModel& m_;
  EnumReading enums_;

  static void append(std::vector<Part>& out, std::vector<Part>&& more) {
    for (Part& p : more) out.push_back(std::move(p));
  }

  // Each partial list or object joined with each way of choosing its next member or item,
  // where their scenarios and enumeration candidates agree. A partial value is moved into the
  // last join it takes part in, so a step that extends each partial value once copies none.
  std::vector<Part> extend(std::vector<Part>& partial, std::vector<Part>&& member, const std::string* key) {
    std::vector<Part> next;
    for (std::size_t i = 0; i < partial.size(); ++i) {
      // The joins of partial[i] that hold, as (member index, joined scenario, joined choices).
      struct Join {
        std::size_t j;
        ConditionScenario scenario;
        EnumChoices choices;
      };
      std::vector<Join> joins;
      for (std::size_t j = 0; j < member.size(); ++j) {
        ++joins_tried;
        ConditionScenario joined = partial[i].scenario;
        if (!joined.merge(member[j].scenario)) continue;
        EnumChoices choices = partial[i].choices;
        if (!merge_choices(choices, member[j].choices)) continue;
        joins.push_back(Join{j, std::move(joined), std::move(choices)});
      }
      for (std::size_t k = 0; k < joins.size(); ++k) {
        if (next.size() >= VALUE_ALTERNATIVE_LIMIT) {
          curtailed = true;
          return next;
        }
        const bool last_of_partial = k + 1 == joins.size();
        Part& from = member[joins[k].j];
        Part p{last_of_partial ? std::move(partial[i].json) : partial[i].json, partial[i].known && from.known,
               std::move(joins[k].scenario), true, std::move(joins[k].choices)};
        if (from.json) {
          Json item = *from.json;
          if (key != nullptr) {
            (*p.json)[*key] = std::move(item);
          } else {
            p.json->push_back(std::move(item));
          }
        }
        next.push_back(std::move(p));
      }
    }
    return next;
  }

  // A value without conditions as JSON; `known` turns false at a part only deployment knows.
  static Json render(const rv::ResolvedValue& value, bool& known, std::size_t depth) {
    if (depth > MAX_EXPANSION_DEPTH) {
      known = false;
      return deployment_marker();
    }
    if (const auto* c = value.as<rv::Concrete>()) return c->value();
    if (const auto* list = value.as<rv::List>()) {
      Json out = Json::array();
      for (const auto& item : list->items) out.push_back(render(*item, known, depth + 1));
      return out;
    }
    if (const auto* map = value.as<rv::Map>()) {
      Json out = Json::object();
      for (const auto& entry : map->entries) out[entry.key] = render(*entry.value, known, depth + 1);
      return out;
    }
    known = false;
    Json out = Json::object();
    if (const auto* ref = value.as<rv::Reference>()) {
      // A GetAtt keeps its attribute: two attributes of one resource are two values.
      out["Ref"] = ref->kind.tag() == rv::RefKind::Tag::GetAtt && !ref->kind.attr().empty()
                       ? ref->target + "." + ref->kind.attr()
                       : ref->target;
      return out;
    }
    if (const auto* e = value.as<rv::Enum>()) {
      for (const auto& candidate : e->variants)
        if (const auto* c = candidate->as<rv::Concrete>()) return c->value();
      out["__dynamic"] = "no literal candidate";
    } else if (const auto* d = value.as<rv::Dynamic>()) {
      out["__dynamic"] = d->reason;
    } else if (const auto* typed = value.as<rv::TypedDynamic>()) {
      out["__dynamic"] = typed->reason;
    } else {
      out["__dynamic"] = "known only at deployment";
    }
    return out;
  }
};

}  // namespace

std::vector<KnownAlternative> known_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                 std::string_view path, EnumReading enums) {
  std::vector<KnownAlternative> out;
  const std::array<std::string_view, 1> ids{logical_id};
  Expander expander(m, enums);
  for (ValueAlternative& alternative : value_alternatives(m, logical_id, path)) {
    if (!alternative.present()) {
      out.push_back(KnownAlternative{false, false, false, Json(nullptr), std::move(alternative.scenario)});
      continue;
    }
    const std::size_t own = alternative.scenario.size();
    for (Part& part : expander.expand(alternative.value, alternative.scenario, EnumChoices{}, 0, false)) {
      if (part.scenario.size() != own && !scenario_reachable_for(m, part.scenario, ids)) continue;
      if (out.size() >= VALUE_ALTERNATIVE_LIMIT) {
        expander.curtailed = true;
        break;
      }
      KnownAlternative one{true, part.has_parts, part.known, Json(nullptr), std::move(part.scenario)};
      if (part.has_parts && part.json) one.value = std::move(*part.json);
      out.push_back(std::move(one));
    }
  }
  if (expander.curtailed) m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  return out;
}

std::vector<KnownAlternative> known_value_alternatives(const SemanticModel& m, const ResolvedValuePtr& value,
                                                       const ConditionScenario& base, bool& curtailed) {
  std::vector<KnownAlternative> out;
  if (!value) return out;
  Expander expander(m, EnumReading::EachCandidate);
  for (Part& part : expander.expand(value, base, EnumChoices{}, 0, false)) {
    if (out.size() >= VALUE_ALTERNATIVE_LIMIT) {
      expander.curtailed = true;
      break;
    }
    KnownAlternative one{part.json.has_value(), part.has_parts, part.known, Json(nullptr), std::move(part.scenario)};
    if (part.has_parts && part.json) one.value = std::move(*part.json);
    out.push_back(std::move(one));
  }
  if (expander.curtailed) {
    curtailed = true;
    m.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  }
  return out;
}

namespace {

// The alternatives known in full as (JSON, scenario) pairs: null where a branch removes the
// value, nothing for an absence no branch decides or for a part only deployment knows.
std::vector<std::pair<Json, ConditionScenario>> known_json_of(std::vector<KnownAlternative>&& all) {
  std::vector<std::pair<Json, ConditionScenario>> out;
  for (KnownAlternative& a : all) {
    if (!a.present) {
      // Removed by a branch; a path never set (no branch on the way to it) holds nothing at all.
      if (!a.scenario.empty()) out.emplace_back(Json(nullptr), std::move(a.scenario));
      continue;
    }
    // A literal that still holds a marker of a part the resolver could not read is not known.
    if (!a.known || !a.has_parts || resolved_value::json_contains_markers(a.value)) continue;
    out.emplace_back(std::move(a.value), std::move(a.scenario));
  }
  return out;
}

}  // namespace

std::vector<std::pair<Json, ConditionScenario>> known_json_alternatives(const SemanticModel& m,
                                                                        std::string_view logical_id,
                                                                        std::string_view path) {
  return known_json_of(known_alternatives(m, logical_id, path, EnumReading::EachCandidate));
}

std::vector<std::pair<Json, ConditionScenario>> known_json_alternatives(const SemanticModel& m,
                                                                        const ResolvedValuePtr& value) {
  bool curtailed = false;
  return known_json_of(known_value_alternatives(m, value, ConditionScenario{}, curtailed));
}

std::size_t most_list_items(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  std::size_t most = 0;
  for (const ValueAlternative& alternative : value_alternatives(m, logical_id, path)) {
    if (!alternative.present()) continue;
    std::size_t count = 0;
    if (const auto* list = alternative.value->as<rv::List>()) {
      count = list->items.size();
    } else if (const auto* c = alternative.value->as<rv::Concrete>(); c != nullptr && c->value().is_array()) {
      count = c->value().size();
    }
    most = std::max(most, count);
  }
  return most;
}

std::vector<ConditionScenario> null_member_scenarios(const SemanticModel& m, std::string_view logical_id,
                                                     std::string_view path) {
  std::vector<ConditionScenario> out;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.substr(0, dot) == "Properties") return out;
  const std::string_view key = path.substr(dot + 1);
  for (ValueAlternative& holder : value_alternatives(m, logical_id, path.substr(0, dot))) {
    if (!holder.present()) continue;
    bool written_null = false;
    if (const auto* map = holder.value->as<rv::Map>()) {
      const auto entry = std::find_if(map->entries.begin(), map->entries.end(),
                                      [&](const rv::MapEntry& e) { return e.key == key; });
      if (entry != map->entries.end() && entry->value != nullptr) {
        const auto* c = entry->value->as<rv::Concrete>();
        written_null = c != nullptr && c->value().is_null();
      }
    } else if (const auto* c = holder.value->as<rv::Concrete>(); c != nullptr && c->value().is_object()) {
      const auto member = c->value().find(key);
      written_null = member != c->value().end() && member->is_null();
    }
    if (written_null) out.push_back(std::move(holder.scenario));
  }
  return out;
}

}  // namespace formwork::template_model::model
