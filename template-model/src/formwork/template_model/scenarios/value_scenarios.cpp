#include "formwork/template_model/scenarios/value_scenarios.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace formwork::template_model::resolved_value {
namespace {

using resolver::Conditional;
using resolver::Enum;
using resolver::List;
using resolver::Map;
using resolver::MapEntry;
using resolver::ValueKind;

// A partial combination: the values chosen so far as a persistent chain (last chosen
// first), so that extending a combination never copies the earlier choices.
struct Chosen {
  ResolvedValuePtr value;
  mutable std::shared_ptr<const Chosen> prev;
  // Unlinks uniquely owned predecessors one by one: a chain as long as a wide list
  // is released without recursion.
  ~Chosen() {
    std::shared_ptr<const Chosen> p = std::move(prev);
    while (p && p.use_count() == 1) {
      std::shared_ptr<const Chosen> before = std::move(p->prev);
      p = std::move(before);
    }
  }
};
using ChosenPtr = std::shared_ptr<const Chosen>;

struct Partial {
  ChosenPtr chosen;
  ConditionScenario scenario;
};

// Makes room for `extra` more entries, growing geometrically so that many small
// steps appending to one list do not reallocate it each time.
void reserve_more(std::vector<ValueScenario>& out, std::size_t extra) {
  const std::size_t needed = out.size() + extra;
  if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() * 2));
}

// The limit of one list or map step with `members` members.
std::size_t step_limit(std::size_t remaining, std::size_t members) {
  const std::size_t by_cells = std::max<std::size_t>(1, SCENARIO_PRODUCT_CELLS / std::max<std::size_t>(1, members));
  return std::min(remaining, by_cells);
}

// One enumeration run with its work counter.
class Collector {
 public:
  bool collect(const ResolvedValuePtr& value, const ConditionScenario& base, std::size_t max,
               std::vector<ValueScenario>& out);

  template <typename MakeValue>
  bool product(const std::vector<const std::vector<ValueScenario>*>& members, const ConditionScenario& base,
               std::size_t limit, std::vector<ValueScenario>& out, MakeValue&& make_value);

 private:
  // Spends `units` of work; false once the run is out of work.
  bool spend(std::size_t units) {
    if (exhausted_ || units > SCENARIO_WORK_UNITS - used_) {
      exhausted_ = true;
      return false;
    }
    used_ += units;
    return true;
  }

  bool member_alternatives(const ResolvedValuePtr& member, const ConditionScenario& base, std::size_t limit,
                           std::vector<ValueScenario>& own);
  bool expand_list(const ResolvedValuePtr& value, const List& list, const ConditionScenario& base,
                   std::size_t max, std::vector<ValueScenario>& out);
  bool expand_map(const ResolvedValuePtr& value, const Map& map, const ConditionScenario& base,
                  std::size_t max, std::vector<ValueScenario>& out);

  std::size_t used_ = 0;
  bool exhausted_ = false;

 public:
  // Enum values that stand in more than one place, each with the variant this run takes for it:
  // one parameter has one value, so all its places take it together.
  std::vector<std::pair<const Enum*, std::size_t>> fixed;
};

// The product rule over per-member alternatives. Appends one value per final
// combination to `out` (built by `make_value` from the chosen values in member order)
// and answers the cap flag.
template <typename MakeValue>
bool Collector::product(const std::vector<const std::vector<ValueScenario>*>& members,
                        const ConditionScenario& base, std::size_t limit, std::vector<ValueScenario>& out,
                        MakeValue&& make_value) {
  const std::size_t n = members.size();
  limit = step_limit(limit, n);
  if (n == 0) {
    if (limit == 0) return true;  // the one empty combination does not fit
    out.push_back(ValueScenario{make_value({}), base});
    return false;
  }
  // Earlier members extend persistent partial combinations; the last member's
  // combinations are materialised straight into `out`.
  const auto materialise = [&](const Chosen* chosen, const ResolvedValuePtr& last, ConditionScenario&& scenario) {
    std::vector<ResolvedValuePtr> values(n);
    values[n - 1] = last;
    std::size_t i = n - 1;
    for (const Chosen* c = chosen; c != nullptr && i > 0; c = c->prev.get()) values[--i] = c->value;
    out.push_back(ValueScenario{make_value(std::move(values)), std::move(scenario)});
  };
  bool capped = false;
  std::vector<Partial> partials;
  partials.push_back(Partial{nullptr, base});
  // Names that earlier members' alternatives add to the base. A member whose names
  // are all new cannot contradict a partial combination, so its pairs are added
  // without lookups; only members sharing names with earlier ones pay for them.
  std::unordered_set<std::string_view> seen;
  for (std::size_t stage = 0; stage < n; ++stage) {
    const bool last = stage + 1 == n;
    std::vector<std::string_view> names;
    for (const auto& alt : *members[stage]) {
      if (!spend(1)) return true;
      alt.scenario.for_each_beyond(base, [&](const std::string& name) { names.push_back(name); });
    }
    if (!spend(names.size())) return true;
    const bool independent =
        std::none_of(names.begin(), names.end(), [&](std::string_view name) { return seen.count(name) != 0; });
    seen.insert(names.begin(), names.end());
    const std::size_t expected = std::min(limit, partials.size() * members[stage]->size());
    std::vector<Partial> next;
    std::size_t made = 0;
    if (last) {
      reserve_more(out, expected);
    } else {
      next.reserve(expected);
    }
    bool stop = false;
    for (const auto& p : partials) {
      for (const auto& alt : *members[stage]) {
        std::size_t work = 1;
        ConditionScenario merged = p.scenario;
        bool compatible = true;
        if (independent) {
          merged.extend_unchecked(alt.scenario, base, work);
        } else {
          compatible = merged.merge(alt.scenario, base, work);
        }
        if (!spend(work)) {
          // Out of work: combinations cut short before the last member are
          // incomplete and are dropped; those of the last member are kept.
          return true;
        }
        if (!compatible) continue;  // contradictory: dropped
        if (made >= limit) {
          capped = true;
          stop = true;
          break;
        }
        ++made;
        if (last) {
          materialise(p.chosen.get(), alt.value, std::move(merged));
        } else {
          next.push_back(Partial{std::make_shared<const Chosen>(Chosen{alt.value, p.chosen}), std::move(merged)});
        }
      }
      if (stop) break;
    }
    partials = std::move(next);
  }
  return capped;
}

// Alternatives of one member for the list and map steps: the member itself when it
// cannot split (or yields nothing), otherwise its enumeration.
bool Collector::member_alternatives(const ResolvedValuePtr& member, const ConditionScenario& base,
                                    std::size_t limit, std::vector<ValueScenario>& own) {
  bool flag = false;
  if (contains_scenario_branching(*member)) flag = collect(member, base, limit, own);
  if (own.empty()) own.push_back(ValueScenario{member, base});
  return flag;
}

bool Collector::expand_list(const ResolvedValuePtr& value, const List& list, const ConditionScenario& base,
                            std::size_t max, std::vector<ValueScenario>& out) {
  if (!contains_scenario_branching(*value)) return push_scenario(value, base, max, out);
  if (out.size() >= max) return true;
  const std::size_t limit = step_limit(max - out.size(), list.items.size());
  bool flag = false;
  std::vector<std::vector<ValueScenario>> own(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    flag = member_alternatives(list.items[i], base, limit, own[i]) || flag;
  }
  std::vector<const std::vector<ValueScenario>*> members;
  members.reserve(own.size());
  for (const auto& o : own) members.push_back(&o);
  const bool capped = product(members, base, limit, out, [](std::vector<ResolvedValuePtr>&& values) {
    return ResolvedValue::list(std::move(values));
  });
  return flag || capped;
}

bool Collector::expand_map(const ResolvedValuePtr& value, const Map& map, const ConditionScenario& base,
                           std::size_t max, std::vector<ValueScenario>& out) {
  if (!contains_scenario_branching(*value)) return push_scenario(value, base, max, out);
  if (out.size() >= max) return true;
  const std::size_t limit = step_limit(max - out.size(), map.entries.size());
  bool flag = false;
  std::vector<const std::vector<ValueScenario>*> members;
  std::vector<std::vector<ValueScenario>> own(map.entries.size());
  for (std::size_t i = 0; i < map.entries.size(); ++i) {
    flag = member_alternatives(map.entries[i].value, base, limit, own[i]) || flag;
    members.push_back(&own[i]);
  }
  const bool capped = product(members, base, limit, out, [&](std::vector<ResolvedValuePtr>&& values) {
    std::vector<MapEntry> entries;
    entries.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) entries.push_back(MapEntry{map.entries[i].key, std::move(values[i])});
    return ResolvedValue::map(std::move(entries));
  });
  return flag || capped;
}

bool Collector::collect(const ResolvedValuePtr& value_in, const ConditionScenario& base, std::size_t max,
                        std::vector<ValueScenario>& out) {
  if (!spend(1)) return true;
  const ResolvedValuePtr* value = &value_in;
  // A Conditional that the base already decides is followed without adding anything.
  while (const auto* c = (*value)->as<Conditional>()) {
    const auto decided = base.get(c->condition);
    if (!decided.has_value()) break;
    value = *decided ? &c->if_true : &c->if_false;
  }
  const ResolvedValue& v = **value;
  switch (v.kind()) {
    case ValueKind::Conditional: {
      const auto& c = *v.as<Conditional>();
      const bool t = collect(c.if_true, base.with(c.condition, true), max, out);
      if (!t || out.size() < max) {
        const bool f = collect(c.if_false, base.with(c.condition, false), max, out);
        return t || f;
      }
      return true;
    }
    case ValueKind::Enum: {
      const auto* e = v.as<Enum>();
      // A variant holds with what its choice implies of the conditions; none where that
      // contradicts the scenario it is read under.
      const auto take = [&](std::size_t variant) {
        const ConditionScenario& implied = e->implied_by(variant);
        if (implied.empty()) return collect(e->variants[variant], base, max, out);
        ConditionScenario chosen = base;
        return chosen.merge(implied) && collect(e->variants[variant], chosen, max, out);
      };
      for (const auto& [source, variant] : fixed)
        if (source == e) return take(variant);
      bool flag = false;
      for (std::size_t variant = 0; variant < e->variants.size(); ++variant) {
        flag = take(variant) || flag;
        if (flag && out.size() >= max) break;
      }
      return flag;
    }
    case ValueKind::List:
      return expand_list(*value, *v.as<List>(), base, max, out);
    case ValueKind::Map:
      return expand_map(*value, *v.as<Map>(), base, max, out);
    default:
      return push_scenario(*value, base, max, out);
  }
}

}  // namespace

bool push_scenario(const ResolvedValuePtr& value, const ConditionScenario& scenario, std::size_t max,
                   std::vector<ValueScenario>& out) {
  if (out.size() >= max) return true;
  out.push_back(ValueScenario{value, scenario});
  return false;
}

bool contains_scenario_branching(const ResolvedValue& value) {
  switch (value.kind()) {
    case ValueKind::Conditional:
    case ValueKind::Enum:
      return true;
    case ValueKind::List:
      return std::any_of(value.as<List>()->items.begin(), value.as<List>()->items.end(),
                         [](const ResolvedValuePtr& v) { return contains_scenario_branching(*v); });
    case ValueKind::Map:
      return std::any_of(value.as<Map>()->entries.begin(), value.as<Map>()->entries.end(),
                         [](const MapEntry& e) { return contains_scenario_branching(*e.value); });
    default:
      return false;
  }
}

namespace {

// The Enum values met more than once in `value` (through List items, Map entries, Conditional
// branches and Enum variants), in order of first meeting.
std::vector<const Enum*> repeated_enums(const ResolvedValue& value) {
  std::vector<std::pair<const Enum*, std::size_t>> met;
  std::vector<const ResolvedValue*> work{&value};
  while (!work.empty()) {
    const ResolvedValue* v = work.back();
    work.pop_back();
    switch (v->kind()) {
      case ValueKind::Enum: {
        const auto* e = v->as<Enum>();
        auto it = std::find_if(met.begin(), met.end(), [&](const auto& m) { return m.first == e; });
        if (it != met.end()) {
          ++it->second;
          break;
        }
        met.emplace_back(e, 1);
        for (const auto& variant : e->variants) work.push_back(variant.get());
        break;
      }
      case ValueKind::Conditional:
        work.push_back(v->as<Conditional>()->if_false.get());
        work.push_back(v->as<Conditional>()->if_true.get());
        break;
      case ValueKind::List:
        for (auto it = v->as<List>()->items.rbegin(); it != v->as<List>()->items.rend(); ++it) work.push_back(it->get());
        break;
      case ValueKind::Map:
        for (auto it = v->as<Map>()->entries.rbegin(); it != v->as<Map>()->entries.rend(); ++it)
          work.push_back(it->value.get());
        break;
      default:
        break;
    }
  }
  std::vector<const Enum*> out;
  for (const auto& [e, count] : met)
    if (count > 1 && !e->variants.empty()) out.push_back(e);
  return out;
}

}  // namespace

bool collect_scenarios(const ResolvedValuePtr& value, const ConditionScenario& base, std::size_t max,
                       std::vector<ValueScenario>& out) {
  Collector collector;
  if (!contains_scenario_branching(*value)) return collector.collect(value, base, max, out);
  // Each choice of the values that stand in several places is enumerated once, with every
  // place of a value taking that value's one variant.
  const std::vector<const Enum*> shared = repeated_enums(*value);
  if (shared.empty()) return collector.collect(value, base, max, out);
  for (const Enum* e : shared) collector.fixed.emplace_back(e, 0);
  bool flag = false;
  for (;;) {
    flag = collector.collect(value, base, max, out) || flag;
    if (flag && out.size() >= max) return true;
    std::size_t k = shared.size();
    while (k > 0) {
      auto& [e, variant] = collector.fixed[k - 1];
      if (++variant < e->variants.size()) break;
      variant = 0;
      --k;
    }
    if (k == 0) return flag;
  }
}

}  // namespace formwork::template_model::resolved_value
