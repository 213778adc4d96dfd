/*
 * Builds the condition set of one template and answers questions about it that need no search.
 * Expressions parsed from the intermediate form go into a map that keeps insertion order, and
 * implications and mutex groups are derived from that map. Rule and inline conditions may be added
 * later; each such change derives both again and throws away the lazily built caches. After that,
 * const methods serve the search with candidate values, numbered references and mapping texts, and
 * check the conditions for cycles, undefined names, duplicates and constant comparisons. Changes
 * need exclusive access, because the caches hold views into the stored expressions.
 */
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/conditions/sat_memo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::conditions {

constexpr std::string_view LOG_TARGET = "template_model::conditions";

namespace {

// One key for a mapping leaf: each name preceded by its length, so no two paths share a key
// whatever bytes the names hold.
std::string mapping_text_key(std::string_view map, std::string_view top, std::string_view second) {
  std::string key;
  // A 64-bit length has at most 20 digits, and the colon makes 21 extra bytes for each of the
  // three names, so the key is built with one allocation.
  key.reserve(map.size() + top.size() + second.size() + 3 * 21);
  for (const std::string_view name : {map, top, second}) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, name.size()).ptr;
    // For example, the path ("ab", "c", "") becomes "2:ab1:c0:", while ("a", "bc", "") becomes
    // "1:a2:bc0:", although the joined names are the same.
    key.append(digits, end).append(1, ':').append(name);
  }
  return key;
}

}  // namespace

// ---- ConditionMap --------------------------------------------------------------------------

void ConditionMap::insert_or_replace(std::string name, ConditionExpr expr) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    // A replaced entry keeps its position, so numbers given out by index_of stay valid.
    entries_[it->second].second = std::move(expr);
    return;
  }
  // The index copies the name and takes the size before the append, which is the position the new
  // entry will get. This must come before the next line, which moves the name away.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(expr));
}

// The pointer leads into the entry vector, so a later insertion may leave it dangling.
const ConditionExpr* ConditionMap::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<std::string_view> ConditionMap::key_of(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return std::string_view(entries_[it->second].first);
}

std::optional<std::uint32_t> ConditionMap::index_of(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it->second);
}

std::string_view to_string(SatisfiabilityResult r) {
  switch (r) {
    case SatisfiabilityResult::Satisfiable: return "Satisfiable";
    case SatisfiabilityResult::Unsatisfiable: return "Unsatisfiable";
    case SatisfiabilityResult::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumerators; it reads as Unknown, the answer that proves
  // nothing.
  return "Unknown";
}

// ---- Candidate cache ---------------------------------------------------------------------

struct ConditionModel::CandidateCache {
  // A once_flag cannot be rearmed, so emptying the cache means replacing the whole object. The two
  // flags let the candidate values and the condition index be built independently, each on its
  // first use.
  std::once_flag once;
  CandidateMap values;
  std::once_flag index_once;
  ConditionIndex index;
};

// ---- Satisfiability memo -----------------------------------------------------------------

// ---- Construction --------------------------------------------------------------------------

ConditionModel::ConditionModel()
    : candidates_(std::make_unique<CandidateCache>()), memo_(std::make_unique<SatMemo>()) {}

// Defined here because the header only declares CandidateCache and SatMemo, and unique_ptr needs
// the complete types to delete them.
ConditionModel::~ConditionModel() = default;

ConditionModel::ConditionModel(ConditionModel&& o) noexcept
    : conditions_(std::move(o.conditions_)),
      implications_(std::move(o.implications_)),
      mutex_groups_(std::move(o.mutex_groups_)),
      rule_implications_(std::move(o.rule_implications_)),
      pseudo_overrides_(std::move(o.pseudo_overrides_)),
      fixed_pseudo_(std::move(o.fixed_pseudo_)),
      parameters_(std::move(o.parameters_)),
      mapping_texts_(std::move(o.mapping_texts_)),
      tracker_(std::move(o.tracker_)),
      work_counter_(o.work_counter_.load()),
      candidates_(std::move(o.candidates_)),
      memo_(std::move(o.memo_)),
      notes_(std::move(o.notes_)) {
  // The source gets fresh caches because candidate_values and condition_index dereference the
  // pointer without a null check. The views in the moved cache stay valid, since moving the entry
  // vector hands over its buffer and leaves the expressions where they are.
  o.candidates_ = std::make_unique<CandidateCache>();
  o.memo_ = std::make_unique<SatMemo>();
}

ConditionModel ConditionModel::from_ir_with_tracker(const TemplateIR& ir, const ParameterTable& parameters,
                                                    const PseudoParameterOverrides& overrides,
                                                    const MappingsTable& mappings,
                                                    std::shared_ptr<BudgetTracker> tracker) {
  ConditionModel m;
  // Without a Conditions node, or with one that is not an object, the model simply starts with no
  // conditions.
  if (ir.conditions != NO_NODE && ir.arena.contains(ir.conditions)) {
    if (const Node::Object* obj = ir.arena.node(ir.conditions).as_object()) {
      for (const Node::Member& member : obj->members) {
        // If a key occurs twice, the last expression wins but stays at the position of the first.
        m.conditions_.insert_or_replace(member.key, parse_condition_expr(ir, member.value, parameters));
      }
    }
  }
  // Deriving reads nothing but the conditions, so it can run before the parameters and mappings
  // are stored. The log line below needs its results.
  m.derive();

  if (log::enabled(log::Level::Info)) {
    std::string params = "[";
    for (std::size_t i = 0; i < m.mutex_groups_.size(); ++i) {
      if (i != 0) params += ", ";
      params += fmt::format("\"{}\"", m.mutex_groups_[i].parameter);
    }
    params += "]";
    log::info(LOG_TARGET, "Condition model: {} conditions, {} mutex groups (params: {}), {} implications",
              m.conditions_.size(), m.mutex_groups_.size(), params, m.implications_.size());
  }

  m.parameters_ = parameters;
  m.pseudo_overrides_ = overrides;
  for (std::string_view name : model::PSEUDO_PARAMETER_NAMES) {
    // Names without a fixed value are left out, so a lookup that finds nothing means the caller
    // set none.
    if (auto v = overrides.fixed_value(name)) m.fixed_pseudo_.emplace(std::string(name), std::move(*v));
  }
  // Counts the leaves first so that the table is sized once; null leaves are counted too, which
  // makes this an upper bound.
  std::size_t leaves = 0;
  for (const auto& [map_name, tops] : mappings)
    for (const auto& [top, seconds] : tops) leaves += seconds.size();
  m.mapping_texts_.reserve(leaves);
  for (const auto& [map_name, tops] : mappings) {
    for (const auto& [top, seconds] : tops) {
      for (const auto& [second, leaf] : seconds) {
        if (leaf == nullptr) continue;
        // A string is stored without quotes and any other value as its JSON text, so the number 5
        // and the string "5" both become "5" and compare equal in the search.
        m.mapping_texts_.insert_or_assign(mapping_text_key(map_name, top, second),
                                          leaf->is_string() ? leaf->get<std::string>() : leaf->dump());
      }
    }
  }
  // A caller without a tracker gets a private one, so the stored pointer is never null after the
  // build.
  m.tracker_ = tracker ? std::move(tracker) : std::make_shared<BudgetTracker>();
  return m;
}

// Overwrites both results from the current conditions, so it has to run after every change to
// them. Rule implications come from elsewhere and are not touched.
void ConditionModel::derive() {
  mutex_groups_ = extract_mutex_groups(conditions_);
  implications_ = extract_implications(conditions_);
}

// Has to follow every change of the conditions: the condition index holds views into the
// expressions, which an insertion can move or replace, and stored answers belong to the old
// conditions. References returned earlier by candidate_values or condition_index end here.
void ConditionModel::reset_candidates() {
  candidates_ = std::make_unique<CandidateCache>();
  memo_ = std::make_unique<SatMemo>();
}

// The views point into the stored keys and hold only until the conditions next change.
std::vector<std::string_view> ConditionModel::names() const {
  std::vector<std::string_view> out;
  out.reserve(conditions_.size());
  for (const auto& [name, expr] : conditions_) out.emplace_back(name);
  return out;
}

std::vector<std::string> ConditionModel::referenced_params() const {
  std::vector<std::string> out;
  for (const auto& [name, expr] : conditions_) collect_param_refs_from_expr(expr, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- Derivations ---------------------------------------------------------------------------

std::vector<Implication> extract_implications(const ConditionMap& conditions) {
  std::vector<Implication> out;
  std::vector<std::string> refs;
  for (const auto& [name, expr] : conditions) {
    refs.clear();
    if (const auto* a = expr.get_if<ConditionExpr::And>()) {
      collect_same_operator_refs(a->children, true, refs);
      for (std::string& r : refs) out.push_back(Implication{name, std::move(r)});
    } else if (const auto* o = expr.get_if<ConditionExpr::Or>()) {
      collect_same_operator_refs(o->children, false, refs);
      for (std::string& r : refs) out.push_back(Implication{std::move(r), name});
    }
  }
  return out;
}

std::vector<MutexGroup> extract_mutex_groups(const ConditionMap& conditions) {
  // Groups come out in the order their parameter was first met.
  std::vector<MutexGroup> groups;
  NameMap<std::size_t> by_param;
  for (const auto& [name, expr] : conditions) {
    auto test = extract_equals_test(expr);
    // Only positive tests count: two negated tests, such as "not prod" and "not dev", can hold
    // together.
    if (!test || !test->positive) continue;
    // The group number is the size before the append, so it matches the place where a new group is
    // pushed. IsProd (Env equals "prod") and IsDev (Env equals "dev") share one group for Env with
    // the values "prod" and "dev".
    auto [it, added] = by_param.try_emplace(test->parameter, groups.size());
    if (added) groups.push_back(MutexGroup{{}, test->parameter, {}});
    MutexGroup& g = groups[it->second];
    g.conditions.push_back(name);
    g.values.push_back(std::move(test->literal));
  }
  // A single condition excludes nothing. Conditions testing the same literal do stay in one group,
  // so only members whose values differ exclude each other. Erasing shifts the groups, so the
  // numbers in by_param must not be used afterwards.
  std::erase_if(groups, [](const MutexGroup& g) { return g.conditions.size() < 2; });
  return groups;
}

// ---- Changes during the build ---------------------------------------------------------------

void ConditionModel::register_rule_implications(const TemplateIR& ir, const std::vector<RuleEntry>& rules) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const RuleEntry& rule : rules) {
    std::optional<std::string> cond_name;
    if (rule.condition != NO_NODE) {
      cond_name = "__rule_cond_" + rule.name;
      conditions_.insert_or_replace(*cond_name, parse_condition_expr(ir, rule.condition, parameters_));
    }
    for (std::size_t j = 0; j < rule.assertions.size(); ++j) {
      if (rule.assertions[j] == NO_NODE) continue;
      // The number is the position in the rule's own list, counting assertions without a node. If
      // the first of two has none, the second is still registered with the suffix 1.
      std::string assert_name = fmt::format("__rule_assert_{}_{}", rule.name, j);
      conditions_.insert_or_replace(assert_name, parse_condition_expr(ir, rule.assertions[j], parameters_));
      // An assertion of a rule without a condition is registered as a condition but gets no pair,
      // as there is nothing to imply it.
      if (cond_name) pairs.emplace_back(*cond_name, std::move(assert_name));
    }
  }
  derive();
  // The pairs replace those of an earlier call, so one call has to receive all the rules. The
  // caches are emptied last because the condition index also numbers these pairs.
  rule_implications_ = std::move(pairs);
  reset_candidates();
}

void ConditionModel::add_conditions(std::vector<std::pair<std::string, ConditionExpr>> conditions) {
  for (auto& [name, expr] : conditions) conditions_.insert_or_replace(std::move(name), std::move(expr));
  derive();
  reset_candidates();
}

// ---- Notes -----------------------------------------------------------------------------------

void ConditionModel::record_curtailed_analysis(std::string note) const {
  std::lock_guard<std::mutex> lock(notes_mu_);
  if (notes_.size() < MAX_CURTAILMENT_NOTES) notes_.push_back(std::move(note));
}

// Returns a copy made under the lock, so the caller can read it while other threads add notes.
std::vector<std::string> ConditionModel::curtailment_notes() const {
  std::lock_guard<std::mutex> lock(notes_mu_);
  return notes_;
}

std::string format_satisfiability_assumptions(const resolved_value::ConditionScenario& scenario) {
  std::vector<std::string> parts;
  parts.reserve(scenario.size());
  scenario.for_each([&](const std::string& name, bool value) {
    // Synthetic names mean nothing to a reader, so they are replaced before sorting. For example,
    // "__x" true and "IsProd" false give "<inline condition>=true, IsProd=false". Several inline
    // conditions appear as repeated entries.
    std::string_view shown =
        name.size() >= 2 && name.starts_with("__") ? std::string_view("<inline condition>") : std::string_view(name);
    parts.push_back(fmt::format("{}={}", shown, value ? "true" : "false"));
  });
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += ", ";
    out += parts[i];
  }
  return out;
}

// ---- Candidate values ------------------------------------------------------------------------

const std::string* ConditionModel::fixed_pseudo_value(std::string_view name) const {
  auto it = fixed_pseudo_.find(name);
  return it == fixed_pseudo_.end() ? nullptr : &it->second;
}

const std::string* ConditionModel::mapping_text(std::string_view map, std::string_view top,
                                                std::string_view second) const {
  return mapping_texts_.find(mapping_text_key(map, top, second));
}

// Chooses the candidates of each compared name by precedence: the caller's fixed pseudo value
// alone, then the declared allowed values in their own order, then the literals it is compared
// with. Threads that arrive during the build wait in call_once, and afterwards the map is read
// without a lock.
const CandidateMap& ConditionModel::candidate_values() const {
  CandidateCache& cache = *candidates_;
  std::call_once(cache.once, [&] {
    EqualsPairs pairs;
    for (const auto& [name, expr] : conditions_) collect_equals_pairs(expr, pairs);
    for (auto& [name, literals] : pairs) {
      std::vector<std::string> candidates;
      if (const std::string* fixed = fixed_pseudo_value(name)) {
        candidates.push_back(*fixed);
      } else if (const ParameterInfo* p = parameters_.find(name); p != nullptr && p->allowed_values) {
        candidates = *p->allowed_values;
      } else {
        // The stand-in first, then the compared literals in byte order.
        std::sort(literals.begin(), literals.end());
        literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
        candidates.reserve(literals.size() + 1);
        candidates.emplace_back(UNKNOWN_CANDIDATE);
        for (auto& l : literals) candidates.push_back(std::move(l));
      }
      cache.values.emplace(name, std::move(candidates));
    }
  });
  return cache.values;
}

// Stores the references of all conditions in one flat array, and likewise their parameters. Those
// of condition i run from ref_start[i] up to, but not including, ref_start[i + 1]. If condition 0
// has two references and condition 1 has none, ref_start is 0, 2, 2.
const ConditionIndex& ConditionModel::condition_index() const {
  CandidateCache& cache = *candidates_;
  std::call_once(cache.index_once, [&] {
    ConditionIndex& index = cache.index;
    const std::size_t n = conditions_.size();
    index.ref_start.reserve(n + 1);
    index.param_start.reserve(n + 1);
    std::vector<std::string_view> names;
    for (const auto& [name, expr] : conditions_) {
      index.ref_start.push_back(static_cast<std::uint32_t>(index.refs.size()));
      index.param_start.push_back(static_cast<std::uint32_t>(index.params.size()));
      names.clear();
      condition_ref_names(expr, names);
      // A reference to an undefined name keeps its slot as NO_CONDITION, so a walk can still see
      // that the condition depends on something unknown.
      for (std::string_view r : names) index.refs.push_back(conditions_.index_of(r).value_or(ConditionIndex::NO_CONDITION));
      names.clear();
      parameter_names(expr, names);
      for (std::string_view p : names) {
        // Parameters are numbered in the order they are first met, so parameter_names[number]
        // gives the name back. Both containers hold views into the expressions.
        auto [it, added] =
            index.parameter_numbers.try_emplace(p, static_cast<std::uint32_t>(index.parameter_names.size()));
        if (added) index.parameter_names.push_back(p);
        index.params.push_back(it->second);
      }
    }
    // The closing bounds let the last condition be read like the others, without a special case.
    index.ref_start.push_back(static_cast<std::uint32_t>(index.refs.size()));
    index.param_start.push_back(static_cast<std::uint32_t>(index.params.size()));
    index.rule_pairs.reserve(rule_implications_.size());
    for (const auto& [antecedent, consequent] : rule_implications_) {
      index.rule_pairs.emplace_back(conditions_.index_of(antecedent).value_or(ConditionIndex::NO_CONDITION),
                                    conditions_.index_of(consequent).value_or(ConditionIndex::NO_CONDITION));
    }
  });
  return cache.index;
}

// ---- Checks ------------------------------------------------------------------------------------

std::vector<std::vector<std::string>> ConditionModel::detect_cycles() const {
  // Condition names in ascending order; a condition's index is its position there.
  std::vector<std::string_view> sorted = names();
  std::sort(sorted.begin(), sorted.end());
  NameMap<std::uint32_t> index;
  for (std::uint32_t i = 0; i < sorted.size(); ++i) index.emplace(std::string(sorted[i]), i);

  std::vector<std::vector<std::uint32_t>> deps(sorted.size());
  std::vector<std::string_view> refs;
  for (std::uint32_t i = 0; i < sorted.size(); ++i) {
    refs.clear();
    condition_ref_names(*conditions_.find(sorted[i]), refs);
    for (std::string_view r : refs) {
      // Undefined names have no number and cannot be part of a cycle; undefined_condition_refs
      // reports them.
      if (auto it = index.find(r); it != index.end()) deps[i].push_back(it->second);
    }
    // Index order is name order, so this sorts by name; repeats stay.
    std::sort(deps[i].begin(), deps[i].end());
  }

  constexpr std::uint32_t NOT_ON_PATH = 0xFFFFFFFFu;
  // A visited mark stays for the whole search, while path_pos is set only as long as the condition
  // is on the current path. Both are needed to tell a cycle from a second route to a finished
  // condition.
  std::vector<bool> visited(sorted.size(), false);
  std::vector<std::uint32_t> path_pos(sorted.size(), NOT_ON_PATH);
  std::vector<std::uint32_t> path;
  std::vector<std::vector<std::string>> result;
  std::size_t reported_names = 0;
  bool dropped = false;

  // The depth-first search keeps its own stack: (condition, next dependency to look at).
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  auto enter = [&](std::uint32_t n) {
    visited[n] = true;
    path_pos[n] = static_cast<std::uint32_t>(path.size());
    path.push_back(n);
    stack.emplace_back(n, 0);
  };
  for (std::uint32_t start = 0; start < sorted.size(); ++start) {
    if (visited[start]) continue;
    enter(start);
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      if (next < deps[n].size()) {
        // The dependency is copied and the counter advanced before enter is called, because enter
        // may reallocate the stack and invalidate n and next.
        std::uint32_t d = deps[n][next++];
        if (!visited[d]) {
          enter(d);
        } else if (path_pos[d] != NOT_ON_PATH) {
          // The cycle is the part of the path from d to its end. If A refers to B and B back to A,
          // the path is A, B, d is A at position 0, and the length is 2. A condition that refers
          // to itself gives length 1.
          std::size_t len = path.size() - path_pos[d];
          // Only cycles that would exceed the limit are left out; a later, shorter one may still
          // fit. With 999,998 names reported, a cycle of 3 is dropped and a cycle of 2 is kept.
          if (reported_names + len > MAX_CYCLE_REPORT_NAMES) {
            dropped = true;
            continue;
          }
          reported_names += len;
          std::vector<std::string> cycle;
          cycle.reserve(len);
          for (std::size_t k = path_pos[d]; k < path.size(); ++k) cycle.emplace_back(sorted[path[k]]);
          result.push_back(std::move(cycle));
        }
        continue;
      }
      // The position is cleared before the stack is popped, because n refers to the top stack
      // entry.
      path_pos[n] = NOT_ON_PATH;
      path.pop_back();
      stack.pop_back();
    }
  }
  if (dropped) {
    log::warn(LOG_TARGET, "Condition cycle report cut short after {} names", reported_names);
  }
  return result;
}

// Each pair is the referring condition and the missing name. A name that one condition mentions
// twice gives two equal pairs.
std::vector<std::pair<std::string, std::string>> ConditionModel::undefined_condition_refs() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string_view> refs;
  for (const auto& [name, expr] : conditions_) {
    refs.clear();
    condition_ref_names(expr, refs);
    for (std::string_view r : refs) {
      if (!conditions_.contains(r)) out.emplace_back(name, std::string(r));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string, std::string>> ConditionModel::detect_equivalent_conditions() const {
  // Groups keep the order in which their canonical text was first met.
  std::vector<std::vector<std::string_view>> groups;
  NameMap<std::size_t> by_form;
  for (const auto& [name, expr] : conditions_) {
    if (name.size() >= 2 && name.starts_with("__")) continue;
    // An opaque operand keeps nothing of what it replaced, so two different operands would look
    // equal and their conditions would be wrongly reported as equivalent.
    if (expr_has_opaque_value(expr)) continue;
    auto [it, added] = by_form.try_emplace(canonical_form(expr), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].emplace_back(name);
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& g : groups) {
    if (g.size() < 2) continue;
    std::sort(g.begin(), g.end());
    // Pairs the smallest name with each of the others instead of listing every combination: C, A,
    // B gives (A, B) and (A, C).
    for (std::size_t i = 1; i < g.size(); ++i) out.emplace_back(std::string(g[0]), std::string(g[i]));
  }
  return out;
}

// Reports each Equals whose result does not depend on any parameter value, under the name passed
// in by the caller. The flag is the result of that Equals alone: Not around "a" equals "a" still
// reports true. References to other conditions are not followed, so cyclic conditions cannot make
// the recursion endless.
void ConditionModel::find_tautological(const ConditionExpr& expr, std::string_view name,
                                       std::vector<std::pair<std::string, bool>>& out) {
  if (const auto* eq = expr.get_if<ConditionExpr::Equals>()) {
    const auto* ll = eq->left.get_if<ValueExpr::Literal>();
    const auto* rl = eq->right.get_if<ValueExpr::Literal>();
    if (ll != nullptr && rl != nullptr) {
      out.emplace_back(std::string(name), ll->text == rl->text);
      return;
    }
    const auto* lp = eq->left.get_if<ValueExpr::Param>();
    const auto* rp = eq->right.get_if<ValueExpr::Param>();
    // A parameter always equals itself, so no value needs to be known; the pseudo-parameter case
    // below works the same way.
    if (lp != nullptr && rp != nullptr && lp->name == rp->name) {
      out.emplace_back(std::string(name), true);
      return;
    }
    const auto* lq = eq->left.get_if<ValueExpr::PseudoParam>();
    const auto* rq = eq->right.get_if<ValueExpr::PseudoParam>();
    if (lq != nullptr && rq != nullptr && lq->name == rq->name) out.emplace_back(std::string(name), true);
  } else if (const auto* a = expr.get_if<ConditionExpr::And>()) {
    for (const ConditionExpr& c : a->children) find_tautological(c, name, out);
  } else if (const auto* o = expr.get_if<ConditionExpr::Or>()) {
    for (const ConditionExpr& c : o->children) find_tautological(c, name, out);
  } else if (const auto* n = expr.get_if<ConditionExpr::Not>()) {
    find_tautological(*n->child, name, out);
  }
}

}  // namespace formwork::template_model::conditions
