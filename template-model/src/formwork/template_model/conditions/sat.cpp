// The satisfiability driver of the condition model and the query forms built on it.
#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

#include "formwork/common/log.hpp"
#include <fmt/format.h>
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/conditions/query.hpp"
#include "formwork/template_model/conditions/sat_memo.hpp"

namespace formwork::template_model::conditions {
namespace {

constexpr std::string_view SAT_LOG_TARGET = "template_model::conditions";
constexpr std::string_view MODEL_WIDE_NOTE =
    "this template's condition set as a whole (remaining conditions were assumed compatible)";

const ParamOverrides& no_overrides() {
  static const ParamOverrides* empty = new ParamOverrides();
  return *empty;
}

using resolved_value::ConditionScenario;

// The required values of a question (or the scenario asked, where given), for the log.
std::string render_question(const ConditionScenario* asked, const std::map<std::string_view, bool>& required_map) {
  std::string out = "[";
  bool first = true;
  auto add = [&](std::string_view name, bool value) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += value ? "=true" : "=false";
  };
  if (asked != nullptr) {
    for (const auto& [name, value] : asked->entries()) add(name, value);
  } else {
    for (const auto& [name, value] : required_map) add(name, value);
  }
  out += "]";
  return out;
}

// The scenario a curtailment note names: the one asked, or the required values themselves.
ConditionScenario noted_scenario(const ConditionScenario* asked, const std::map<std::string_view, bool>& required_map) {
  if (asked != nullptr) return *asked;
  ConditionScenario out;
  for (const auto& [name, value] : required_map) out.set(std::string(name), value);
  return out;
}

// Takes in the rule implications (rule condition, assertion) whose conditions read a
// parameter of the question, directly or through implications taken in before. The walks
// run over condition and parameter numbers, so a step never hashes or compares a name.
void absorb_rule_implications(SatisfiabilityQuery& q, const ConditionModel& model,
                              const ParamOverrides& overrides) {
  const ConditionIndex& index = model.condition_index();
  const auto& pairs = index.rule_pairs;
  if (pairs.empty()) return;
  constexpr std::uint32_t NONE = ConditionIndex::NO_CONDITION;
  q.charge(1 + (index.size() + index.parameter_names.size()) / BULK_STEP);
  std::vector<bool> absorbed(pairs.size(), false);
  // The walk each condition was last visited in; a new walk takes the next number instead of
  // clearing the marks, which would cost their whole size once per pair.
  std::vector<std::uint32_t> visited(index.size(), 0);
  std::uint32_t walk = 0;
  // Which parameter numbers the question has taken in so far (it only ever adds parameters).
  std::vector<std::uint8_t> in_question(index.parameter_names.size(), 0);
  std::size_t known_parameters = 0;
  auto note_new_parameters = [&] {
    for (; known_parameters < q.parameters.size(); ++known_parameters) {
      q.charge();
      auto it = index.parameter_numbers.find(q.parameters[known_parameters].name);
      if (it != index.parameter_numbers.end()) in_question[it->second] = 1;
    }
  };
  note_new_parameters();
  std::vector<std::uint32_t> work;
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      q.charge();
      if (absorbed[i]) continue;
      const auto [antecedent, consequent] = pairs[i];
      if (antecedent == NONE || consequent == NONE) {
        absorbed[i] = true;
        continue;
      }
      work.assign({antecedent, consequent});
      ++walk;
      std::uint64_t params_read = 0;
      bool shares = false;
      while (!work.empty()) {
        const std::uint32_t c = work.back();
        work.pop_back();
        q.charge();
        if (c == NONE || visited[c] == walk) continue;
        visited[c] = walk;
        const std::uint32_t p_end = index.param_start[c + 1];
        q.charge(p_end - index.param_start[c]);
        for (std::uint32_t k = index.param_start[c]; k < p_end; ++k) shares = shares || in_question[index.params[k]] != 0;
        params_read += p_end - index.param_start[c];
        work.insert(work.end(), index.refs.begin() + index.ref_start[c], index.refs.begin() + index.ref_start[c + 1]);
      }
      q.charge(params_read);
      if (!shares) continue;
      absorbed[i] = true;
      const std::string_view antecedent_name = model.conditions().at(antecedent).first;
      const std::string_view consequent_name = model.conditions().at(consequent).first;
      q.add_dependencies_reachable_from({antecedent_name, consequent_name});
      q.add_parameters_of_dependencies(overrides);
      note_new_parameters();
      q.implications.emplace_back(*q.dependency_of(antecedent_name), *q.dependency_of(consequent_name));
      progress = true;
    }
  }
}

// The required conditions split into groups that read no parameter in common (through the
// conditions they refer to): the question holds exactly when each group's question holds,
// and each group is searched over its own parameters only. One group (no split) when the
// template has rules, whose assertions may tie parameters together, or when every
// condition reads a parameter of one group. Linear in the conditions, references and
// parameters reached.
std::vector<std::map<std::string_view, bool>> independent_parts(const ConditionModel& model,
                                                                const std::map<std::string_view, bool>& required_map) {
  std::vector<std::map<std::string_view, bool>> parts;
  const ConditionIndex& index = model.condition_index();
  if (!index.rule_pairs.empty() || required_map.size() < 2) return parts;
  constexpr std::uint32_t NONE = ConditionIndex::NO_CONDITION;
  // Keyed by number and holding only what the question reaches, so a question over a few
  // conditions costs little however many the template has.
  std::unordered_map<std::uint32_t, std::uint32_t> parent;
  auto find = [&](std::uint32_t x) {  // with path halving
    while (true) {
      std::uint32_t& up = parent.at(x);
      if (up == x) return x;
      up = parent.at(up);
      x = up;
    }
  };
  auto unite = [&](std::uint32_t& anchor, std::uint32_t p) {
    if (p == NONE) return;
    parent.try_emplace(p, p);
    if (anchor == NONE) {
      anchor = p;
      return;
    }
    const std::uint32_t a = find(anchor);
    const std::uint32_t b = find(p);
    if (a != b) parent[b] = a;
  };
  // A parameter each reached condition's closure reads (NONE: none), set once reached.
  std::unordered_map<std::uint32_t, std::uint32_t> anchor_of;
  std::vector<std::uint32_t> required_anchor;
  std::vector<std::uint32_t> stack;
  std::vector<std::uint32_t> visited;
  for (const auto& [name, value] : required_map) {
    const auto number = model.conditions().index_of(name);
    if (!number || *number >= index.size()) return {};
    std::uint32_t anchor = NONE;
    stack.assign(1, *number);
    visited.clear();
    while (!stack.empty()) {
      const std::uint32_t c = stack.back();
      stack.pop_back();
      if (c == NONE || c >= index.size()) continue;
      if (const auto seen = anchor_of.find(c); seen != anchor_of.end()) {
        unite(anchor, seen->second);
        continue;
      }
      anchor_of.emplace(c, NONE);
      visited.push_back(c);
      for (std::uint32_t k = index.param_start[c]; k < index.param_start[c + 1]; ++k) unite(anchor, index.params[k]);
      stack.insert(stack.end(), index.refs.begin() + index.ref_start[c], index.refs.begin() + index.ref_start[c + 1]);
    }
    for (std::uint32_t c : visited) anchor_of[c] = anchor;
    required_anchor.push_back(anchor);
  }
  std::map<std::uint32_t, std::size_t> part_of;  // root parameter (NONE: reads none) -> part
  std::size_t i = 0;
  for (const auto& [name, value] : required_map) {
    const std::uint32_t a = required_anchor[i++];
    const std::uint32_t root = a == NONE ? NONE : find(a);
    auto [it, added] = part_of.try_emplace(root, parts.size());
    if (added) parts.emplace_back();
    parts[it->second].emplace(name, value);
  }
  if (parts.size() < 2) parts.clear();
  return parts;
}

// Single-candidate parameters first, then those read by more dependent conditions, then by name.
void order_parameters(SatisfiabilityQuery& q) {
  std::unordered_map<std::string_view, std::uint64_t> counts;
  std::vector<std::string_view> names;
  for (const ConditionExpr* expr : q.dependency_exprs) {
    q.charge();
    if (expr == nullptr) continue;
    names.clear();
    parameter_names(*expr, names);
    q.charge(names.size());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::string_view n : names) ++counts[n];
  }
  auto count_of = [&](std::string_view n) {
    auto it = counts.find(n);
    return it == counts.end() ? std::uint64_t{0} : it->second;
  };
  std::stable_sort(q.parameters.begin(), q.parameters.end(),
                   [&](const SatisfiabilityQuery::Parameter& a, const SatisfiabilityQuery::Parameter& b) {
                     const bool a_multi = a.candidates->size() >= 2;
                     const bool b_multi = b.candidates->size() >= 2;
                     if (a_multi != b_multi) return !a_multi;
                     const std::uint64_t ca = count_of(a.name);
                     const std::uint64_t cb = count_of(b.name);
                     if (ca != cb) return ca > cb;
                     return a.name < b.name;
                   });
  q.parameter_index.clear();
  for (std::uint32_t i = 0; i < q.parameters.size(); ++i) q.parameter_index.emplace(q.parameters[i].name, i);
}

// Parameter bits, reset masks and dependency masks (closed over condition references).
SearchContext build_masks(SatisfiabilityQuery& q) {
  SearchContext ctx;
  const std::size_t np = q.parameters.size();
  const std::size_t nd = q.dependencies.size();
  std::vector<std::uint64_t> bits(np, 0);
  std::uint32_t k = 0;
  for (std::size_t i = 0; i < np; ++i) {
    if (q.parameters[i].candidates->size() >= 2) {
      bits[i] = std::uint64_t{1} << std::min<std::uint32_t>(k, 63);
      ++k;
    }
  }
  ctx.reset_masks.assign(np + 1, 0);
  for (std::size_t d = np; d-- > 0;) ctx.reset_masks[d] = bits[d] | ctx.reset_masks[d + 1];

  ctx.dependency_masks.assign(nd, 0);
  std::vector<std::vector<std::uint32_t>> referrers(nd);
  std::vector<std::string_view> names;
  for (std::uint32_t i = 0; i < nd; ++i) {
    const ConditionExpr* expr = q.dependency_exprs[i];
    if (expr == nullptr) continue;
    names.clear();
    parameter_names(*expr, names);
    q.charge(1 + names.size());
    for (std::string_view n : names) {
      if (auto p = q.parameter_of(n)) ctx.dependency_masks[i] |= bits[*p];
    }
    names.clear();
    condition_ref_names(*expr, names);
    for (std::string_view n : names) {
      if (auto d = q.dependency_of(n)) referrers[*d].push_back(i);
    }
  }
  // Close the masks over references: a condition reads what the conditions it refers to
  // read. Worklist propagation: a mask only ever gains bits, so each one changes at most
  // 64 times and the closure costs O(64 x references) whatever the shape of the graph.
  q.charge(nd / BULK_STEP);
  std::vector<std::uint32_t> work(nd);
  for (std::uint32_t i = 0; i < nd; ++i) work[i] = nd - 1 - i;
  while (!work.empty()) {
    std::uint32_t x = work.back();
    work.pop_back();
    q.charge(referrers[x].size());
    for (std::uint32_t r : referrers[x]) {
      const std::uint64_t merged = ctx.dependency_masks[r] | ctx.dependency_masks[x];
      if (merged != ctx.dependency_masks[r]) {
        ctx.dependency_masks[r] = merged;
        work.push_back(r);
      }
    }
  }
  return ctx;
}

// Steps 5-16 of a question: conditions, parameters, rule implications, parameter order,
// the combination budget, masks and the search. Throws QueryStepsExhausted (from any walk)
// once the question's steps run out.
template <class Curtail, class Charge>
SatisfiabilityResult search(SatisfiabilityQuery& q, const std::map<std::string_view, bool>& required_map,
                            const ParamOverrides& overrides, Curtail& curtail, Charge& charge) {
  // 5-7. Conditions, parameters, rule implications, parameter order.
  std::vector<std::string_view> roots;
  roots.reserve(required_map.size());
  for (const auto& [name, value] : required_map) roots.push_back(name);
  q.add_dependencies_reachable_from(roots);
  q.add_parameters_of_dependencies(overrides);
  absorb_rule_implications(q, q.model, overrides);
  if (q.parameters.size() >= 2) order_parameters(q);

  // 8-9. Per-point state and the combination budget.
  q.size_state();
  std::uint64_t combinations = 1;
  for (const auto& p : q.parameters) {
    const std::uint64_t n = p.candidates->size();
    combinations = combinations > std::numeric_limits<std::uint64_t>::max() / n
                       ? std::numeric_limits<std::uint64_t>::max()
                       : combinations * n;
  }
  if (combinations > MAX_PARAMETER_COMBINATIONS) return curtail(q, BudgetKind::ConditionParameterCombinations);

  // 10-12. Required values, masks, the fixed single-candidate prefix.
  SearchContext ctx = build_masks(q);
  for (const auto& [name, value] : required_map) ctx.required_values.emplace_back(*q.dependency_of(name), value);
  std::sort(ctx.required_values.begin(), ctx.required_values.end());
  std::size_t fixed = 0;
  while (fixed < q.parameters.size() && q.parameters[fixed].candidates->size() < 2) ++fixed;
  q.depth = fixed;
  ctx.reset_lists.resize(q.parameters.size());
  for (std::size_t d = fixed; d < q.parameters.size(); ++d) {
    q.charge(1 + ctx.dependency_masks.size() / BULK_STEP);
    for (std::uint32_t i = 0; i < ctx.dependency_masks.size(); ++i) {
      if ((ctx.dependency_masks[i] & ctx.reset_masks[d]) != 0) ctx.reset_lists[d].push_back(i);
    }
  }

  // 13-16. Search, charge, answer.
  const bool found = q.extend_point(ctx);
  charge(q.steps);
  return found ? SatisfiabilityResult::Satisfiable : SatisfiabilityResult::Unsatisfiable;
}

}  // namespace

void ConditionModel::charge_work(std::uint64_t steps) const {
  const std::uint64_t old_total = work_counter_.fetch_add(steps, std::memory_order_acq_rel);
  const std::uint64_t new_total =
      old_total > std::numeric_limits<std::uint64_t>::max() - steps ? std::numeric_limits<std::uint64_t>::max()
                                                                     : old_total + steps;
  if (old_total < MAX_TOTAL_SAT_WORK && new_total >= MAX_TOTAL_SAT_WORK) {
    record_curtailed_analysis(std::string(MODEL_WIDE_NOTE));
    tracker_->record(BudgetKind::ConditionSatIterationsTotal);
  }
}

namespace {

thread_local const ResourceSatScope* innermost_scope = nullptr;

// The memo key of a question: its required values (the model's names, ascending) and its
// overrides (names ascending). Names never hold NUL, which separates the parts.
std::string question_key(const std::map<std::string_view, bool>& required_map, const ParamOverrides& overrides) {
  std::string key;
  for (const auto& [name, value] : required_map) {
    key += name;
    key += value ? '\x01' : '\x02';
  }
  if (overrides.empty()) return key;
  std::vector<const ParamOverrides::value_type*> entries;
  entries.reserve(overrides.size());
  for (const auto& entry : overrides) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    key += '\0';
    key += entry->first;
    for (const std::string& v : entry->second) {
      key += '\x03';
      key += v;
    }
  }
  return key;
}

}  // namespace

ResourceSatScope::ResourceSatScope(const ConditionModel& model, std::string_view logical_id)
    : model_(&model), logical_id_(logical_id), outer_(innermost_scope) {
  innermost_scope = this;
}

ResourceSatScope::~ResourceSatScope() { innermost_scope = outer_; }

std::optional<std::string_view> ResourceSatScope::current(const ConditionModel& model) {
  for (const ResourceSatScope* s = innermost_scope; s != nullptr; s = s->outer_)
    if (s->model_ == &model) return std::string_view(s->logical_id_);
  return std::nullopt;
}

bool ConditionModel::account_has_work() const {
  const auto scope = ResourceSatScope::current(*this);
  if (!scope) return work_counter_.load(std::memory_order_acquire) < MAX_TOTAL_SAT_WORK;
  std::lock_guard<std::mutex> lock(memo_->mu);
  auto it = memo_->resource_work.find(*scope);
  return it == memo_->resource_work.end() || it->second < MAX_RESOURCE_SAT_WORK;
}

void ConditionModel::charge_account(std::uint64_t steps) const {
  const auto scope = ResourceSatScope::current(*this);
  bool ran_out = false;
  {
    std::lock_guard<std::mutex> lock(memo_->mu);
    memo_->counters.steps += steps;
    if (scope) {
      auto it = memo_->resource_work.find(*scope);
      if (it == memo_->resource_work.end()) it = memo_->resource_work.emplace(std::string(*scope), 0).first;
      const std::uint64_t old_total = it->second;
      it->second = old_total > std::numeric_limits<std::uint64_t>::max() - steps
                       ? std::numeric_limits<std::uint64_t>::max()
                       : old_total + steps;
      ran_out = old_total < MAX_RESOURCE_SAT_WORK && it->second >= MAX_RESOURCE_SAT_WORK;
      if (ran_out) memo_->exhausted.emplace_back(*scope);
    }
  }
  if (!scope) {
    charge_work(steps);
    return;
  }
  if (ran_out) {
    record_curtailed_analysis(fmt::format("the conditions of resource '{}' (remaining conditions were assumed compatible)", *scope));
    tracker_->record(BudgetKind::ConditionSatIterationsTotal, *scope);
  }
}

std::uint64_t ConditionModel::resource_work(std::string_view logical_id) const {
  std::lock_guard<std::mutex> lock(memo_->mu);
  auto it = memo_->resource_work.find(logical_id);
  return it == memo_->resource_work.end() ? 0 : it->second;
}

std::vector<std::string> ConditionModel::exhausted_resources() const {
  std::lock_guard<std::mutex> lock(memo_->mu);
  return memo_->exhausted;
}

SatServiceCounters ConditionModel::sat_counters() const {
  std::lock_guard<std::mutex> lock(memo_->mu);
  return memo_->counters;
}

SatisfiabilityResult ConditionModel::search_question(const ConditionScenario* asked, const ParamOverrides& overrides,
                                                     const std::map<std::string_view, bool>& required_map,
                                                     bool& account_ran_dry) const {
  // 1. The account of the asker is spent.
  if (!account_has_work()) {
    account_ran_dry = true;
    return SatisfiabilityResult::Unknown;
  }
  log::debug(SAT_LOG_TARGET, "Checking satisfiability of {} against {} conditions", render_question(asked, required_map),
             conditions_.size());
  {
    std::lock_guard<std::mutex> lock(memo_->mu);
    ++memo_->counters.searches;
  }
  auto charge = [&](std::uint64_t steps) { charge_account(steps); };
  auto curtail = [&](SatisfiabilityQuery& q, BudgetKind kind) {
    charge_account(q.steps);
    record_curtailed_analysis(format_satisfiability_assumptions(noted_scenario(asked, required_map)));
    if (const auto scope = ResourceSatScope::current(*this)) {
      tracker_->record(kind, *scope);
    } else {
      tracker_->record(kind);
    }
    return SatisfiabilityResult::Unknown;
  };
  // Every walk below charges the question's steps; the first charge past the budget ends the
  // question here, whatever walk it happened in.
  SatisfiabilityQuery q(*this);
  try {
    return search(q, required_map, overrides, curtail, charge);
  } catch (const QueryStepsExhausted&) {
    return curtail(q, BudgetKind::ConditionSatIterationsPerQuery);
  }
}

SatisfiabilityResult ConditionModel::satisfiability_with_param_overrides(const ConditionScenario& scenario,
                                                                         const ParamOverrides& overrides) const {
  // The required values, keyed by the model's own names (ascending): the scenario
  // restricted to the conditions the question involves.
  std::map<std::string_view, bool> required_map;
  scenario.for_each([&](const std::string& name, bool value) {
    if (const auto key = conditions_.key_of(name)) required_map.emplace(*key, value);
  });
  if (required_map.empty()) return SatisfiabilityResult::Satisfiable;
  return required_satisfiability(required_map, overrides, &scenario);
}

SatisfiabilityResult ConditionModel::required_satisfiability(const std::map<std::string_view, bool>& required_map,
                                                             const ParamOverrides& overrides,
                                                             const ConditionScenario* asked) const {
  std::string key = question_key(required_map, overrides);
  {
    std::lock_guard<std::mutex> lock(memo_->mu);
    ++memo_->counters.questions;
    auto it = memo_->answers.find(key);
    if (it != memo_->answers.end()) return it->second;
  }
  const std::vector<std::map<std::string_view, bool>> parts = independent_parts(*this, required_map);
  if (!parts.empty()) {
    SatisfiabilityResult answer = SatisfiabilityResult::Satisfiable;
    for (const auto& part : parts) {
      const SatisfiabilityResult r = required_satisfiability(part, overrides, nullptr);
      if (r == SatisfiabilityResult::Unsatisfiable) {
        answer = r;
        break;
      }
      if (r == SatisfiabilityResult::Unknown) answer = r;
    }
    if (answer != SatisfiabilityResult::Unknown) {
      std::lock_guard<std::mutex> lock(memo_->mu);
      memo_->answers.emplace(std::move(key), answer);
    }
    return answer;
  }
  bool account_ran_dry = false;
  const SatisfiabilityResult answer = search_question(asked, overrides, required_map, account_ran_dry);
  if (!account_ran_dry) {
    std::lock_guard<std::mutex> lock(memo_->mu);
    memo_->answers.emplace(std::move(key), answer);
  }
  return answer;
}

SatisfiabilityResult ConditionModel::satisfiability(const ConditionScenario& scenario) const {
  return satisfiability_with_param_overrides(scenario, no_overrides());
}

bool ConditionModel::is_satisfiable(const ConditionScenario& scenario) const {
  return satisfiability(scenario) != SatisfiabilityResult::Unsatisfiable;
}

bool ConditionModel::condition_implies(std::string_view a, std::string_view b) const {
  if (a == b) return true;
  return satisfiability(ConditionScenario{{std::string(a), true}, {std::string(b), false}}) ==
         SatisfiabilityResult::Unsatisfiable;
}

bool ConditionModel::conditions_compatible(std::string_view a, std::string_view b) const {
  return satisfiability(ConditionScenario{{std::string(a), true}, {std::string(b), true}}) !=
         SatisfiabilityResult::Unsatisfiable;
}

bool ConditionModel::resources_compatible(const std::optional<std::string>& a,
                                          const std::optional<std::string>& b) const {
  if (!a || !b) return true;
  return conditions_compatible(*a, *b);
}

bool ConditionModel::is_satisfiable_in_region(const ConditionScenario& scenario, std::string_view region) const {
  ParamOverrides overrides;
  overrides.emplace("AWS::Region", std::vector<std::string>{std::string(region)});
  return satisfiability_with_param_overrides(scenario, overrides) != SatisfiabilityResult::Unsatisfiable;
}

}  // namespace formwork::template_model::conditions
