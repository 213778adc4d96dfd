#pragma once
// The condition model of one template: every condition of the Conditions section (plus the
// synthetic rule and inline conditions added while the semantic model is built) as a
// `ConditionExpr`, the implications and mutex groups derived from them, the links from the
// Rules section, and the bounded three-valued satisfiability search over parameter values.
//
// After the build the model is shared read-only between threads; only the search work
// counter (one atomic), the candidate-value cache (built once) and the curtailment notes
// (behind a mutex) change.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/template_model/conditions/expr.hpp"
#include "formwork/template_model/conditions/inputs.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::conditions {

// Transparent hashing so maps keyed by std::string can be searched with a string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// The conditions of a template in insertion order (authored order; later additions at the
// end). Inserting an existing name replaces its expression in place.
class ConditionMap {
 public:
  using Entry = std::pair<std::string, ConditionExpr>;

  void insert_or_replace(std::string name, ConditionExpr expr);
  const ConditionExpr* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The stored key text of a name (a view that lives as long as the entry).
  std::optional<std::string_view> key_of(std::string_view name) const;
  // The position of a name in insertion order.
  std::optional<std::uint32_t> index_of(std::string_view name) const;
  const Entry& at(std::size_t i) const { return entries_[i]; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  NameMap<std::size_t> index_;
};

// Whenever the antecedent holds, the consequent holds.
struct Implication {
  std::string antecedent;
  std::string consequent;
  friend bool operator==(const Implication&, const Implication&) = default;
};

// Conditions that each assert that `parameter` equals one literal (values[i] for conditions[i]).
struct MutexGroup {
  std::vector<std::string> conditions;
  std::string parameter;
  std::vector<std::string> values;
  friend bool operator==(const MutexGroup&, const MutexGroup&) = default;
};

// The answer to every satisfiability question; `Unknown` counts as possibly satisfiable and
// never as proof.
enum class SatisfiabilityResult : std::uint8_t { Satisfiable = 0, Unsatisfiable = 1, Unknown = 2 };
std::string_view to_string(SatisfiabilityResult r);

// Parameter or pseudo-parameter name to the candidate values a question searches it over.
using ParamOverrides = NameMap<std::vector<std::string>>;
// Parameter or pseudo-parameter name to its candidate values.
using CandidateMap = NameMap<std::vector<std::string>>;

// One entry of the Rules section as the model registers it: the node of the rule condition
// and of each assertion's condition; NO_NODE where there is none.
struct RuleEntry {
  std::string name;
  NodeId condition = NO_NODE;
  std::vector<NodeId> assertions;
};

// The conditions as numbers, for walks that follow references without touching names:
// condition i is entry i of the map; per condition, the numbers of the conditions it refers to
// (NO_CONDITION for a name the map lacks) and of the parameters its Equals operands read
// (repeats kept, as `parameter_names` gives them); the rule implications as number pairs.
struct ConditionIndex {
  static constexpr std::uint32_t NO_CONDITION = 0xFFFFFFFFu;
  std::vector<std::uint32_t> ref_start;    // one more than the conditions
  std::vector<std::uint32_t> refs;
  std::vector<std::uint32_t> param_start;  // one more than the conditions
  std::vector<std::uint32_t> params;
  std::vector<std::string_view> parameter_names;  // by number; views into the expressions
  std::unordered_map<std::string_view, std::uint32_t> parameter_numbers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rule_pairs;  // as `rule_implications()`

  std::size_t size() const { return ref_start.empty() ? 0 : ref_start.size() - 1; }
};

inline constexpr std::uint64_t MAX_TOTAL_SAT_WORK = 100'000'000;
// The search steps one resource's questions may spend together (its share of the work).
inline constexpr std::uint64_t MAX_RESOURCE_SAT_WORK = 20'000'000;
inline constexpr std::uint64_t MAX_QUERY_STEPS = 1'000'000;
inline constexpr std::uint64_t MAX_PARAMETER_COMBINATIONS = 1'048'576;
inline constexpr std::size_t MAX_CURTAILMENT_NOTES = 5;
// Total names over all cycles that `detect_cycles` reports; cycles found after that are
// dropped (a chain where every condition also refers back to the first one would otherwise
// report a quadratic number of names).
inline constexpr std::size_t MAX_CYCLE_REPORT_NAMES = 1'000'000;
// Stands for "any value other than the literals this parameter is compared with". It holds a
// byte that valid UTF-8 never contains, so no template value (all template text is checked
// UTF-8) can equal it. It is internal to the search and never rendered.
inline constexpr std::string_view UNKNOWN_CANDIDATE = "\xFF" "unknown";

class ConditionModel;

// ---- The satisfiability service ------------------------------------------------------------
// Every satisfiability question of a model goes through one memo kept by its condition model.
// A question's key is its scenario restricted to the conditions it involves (the model's own
// names, ascending, each once; names the model lacks are dropped) followed by its parameter
// overrides (names ascending). A key is searched once; later askers get the stored answer.
//
// Search work is charged to an account: the share of the resource named by the innermost
// `ResourceSatScope` of the calling thread for this model (MAX_RESOURCE_SAT_WORK per resource),
// or the model-wide account (MAX_TOTAL_SAT_WORK) outside any scope. A resource that spends its
// share gets Unknown for its further new questions and records ConditionSatIterationsTotal with
// its logical id; other resources keep their own shares. An answer cut short because an account
// ran dry is never stored, so the answer another asker gets does not depend on who asked first.

// What the service did for one model: questions asked (memo hits included), questions searched
// (memo misses that reached the search) and search steps charged over all accounts.
struct SatServiceCounters {
  std::uint64_t questions = 0;
  std::uint64_t searches = 0;
  std::uint64_t steps = 0;
};

// While alive, the questions this thread asks of `model` are charged to `logical_id`'s share.
// Scopes nest; the innermost one for the model counts.
class ResourceSatScope {
 public:
  ResourceSatScope(const ConditionModel& model, std::string_view logical_id);
  ~ResourceSatScope();
  ResourceSatScope(const ResourceSatScope&) = delete;
  ResourceSatScope& operator=(const ResourceSatScope&) = delete;

  // The logical id the calling thread's questions to `model` are charged to; none outside a scope.
  static std::optional<std::string_view> current(const ConditionModel& model);

 private:
  const ConditionModel* model_;
  std::string logical_id_;
  const ResourceSatScope* outer_;
};

class ConditionModel {
 public:
  static ConditionModel from_ir_with_tracker(const TemplateIR& ir, const ParameterTable& parameters,
                                             const PseudoParameterOverrides& overrides,
                                             const MappingsTable& mappings,
                                             std::shared_ptr<BudgetTracker> tracker);

  // Moves are for handing the freshly built model to its owner, before it is shared.
  ConditionModel(ConditionModel&& other) noexcept;
  ConditionModel& operator=(ConditionModel&&) = delete;
  ConditionModel(const ConditionModel&) = delete;
  ConditionModel& operator=(const ConditionModel&) = delete;
  ~ConditionModel();

  // --- State ---------------------------------------------------------------------------
  const ConditionMap& conditions() const { return conditions_; }
  const std::vector<Implication>& implications() const { return implications_; }
  const std::vector<MutexGroup>& mutex_groups() const { return mutex_groups_; }
  const std::vector<std::pair<std::string, std::string>>& rule_implications() const {
    return rule_implications_;
  }
  const ParameterTable& parameters() const { return parameters_; }
  const PseudoParameterOverrides& pseudo_parameter_overrides() const { return pseudo_overrides_; }
  const std::shared_ptr<BudgetTracker>& budget_tracker() const { return tracker_; }
  std::uint64_t work_counter() const { return work_counter_.load(std::memory_order_acquire); }

  // Condition names in the map's order.
  std::vector<std::string_view> names() const;
  // Every parameter a Param operand mentions, sorted, without repeats.
  std::vector<std::string> referenced_params() const;

  // --- Changes made while the semantic model is built (exclusive access) -----------------
  // Adds the rule conditions and assertions of the Rules section as synthetic conditions,
  // replaces the rule implications, derives groups and implications anew, empties the cache.
  void register_rule_implications(const TemplateIR& ir, const std::vector<RuleEntry>& rules);
  // Adds (or replaces) conditions, such as the inline conditions of Fn::If, then derives
  // groups and implications anew and empties the candidate cache.
  void add_conditions(std::vector<std::pair<std::string, ConditionExpr>> conditions);

  // --- Notes -------------------------------------------------------------------------------
  // Keeps the first MAX_CURTAILMENT_NOTES notes of the model's life.
  void record_curtailed_analysis(std::string note) const;
  std::vector<std::string> curtailment_notes() const;

  // --- Checks on the Conditions section ----------------------------------------------------
  std::vector<std::vector<std::string>> detect_cycles() const;
  std::vector<std::pair<std::string, std::string>> undefined_condition_refs() const;
  std::vector<std::pair<std::string, std::string>> detect_equivalent_conditions() const;
  static void find_tautological(const ConditionExpr& expr, std::string_view name,
                                std::vector<std::pair<std::string, bool>>& out);

  // --- Satisfiability ------------------------------------------------------------------------
  // Each question asks whether the conditions can take the truth values a scenario sets, all
  // at once. A scenario never sets one condition both ways: a caller whose assumptions
  // contradict each other knows the answer (they cannot hold) without asking.
  SatisfiabilityResult satisfiability_with_param_overrides(const resolved_value::ConditionScenario& scenario,
                                                           const ParamOverrides& overrides) const;
  SatisfiabilityResult satisfiability(const resolved_value::ConditionScenario& scenario) const;
  bool is_satisfiable(const resolved_value::ConditionScenario& scenario) const;
  bool condition_implies(std::string_view a, std::string_view b) const;
  bool conditions_compatible(std::string_view a, std::string_view b) const;
  bool resources_compatible(const std::optional<std::string>& a, const std::optional<std::string>& b) const;
  bool is_satisfiable_in_region(const resolved_value::ConditionScenario& scenario, std::string_view region) const;

  // Adds search steps to the model-wide counter; the one call that takes it to
  // MAX_TOTAL_SAT_WORK or beyond adds the model-wide note and records the total budget.
  void charge_work(std::uint64_t steps) const;
  // Adds search steps to the account of the calling thread's innermost scope for this model
  // (the model-wide account outside any scope); the charge that spends a resource's share
  // records ConditionSatIterationsTotal with the resource.
  void charge_account(std::uint64_t steps) const;
  // The steps charged so far to a resource's share.
  std::uint64_t resource_work(std::string_view logical_id) const;
  // The resources whose share ran out, in the order they ran out.
  std::vector<std::string> exhausted_resources() const;
  SatServiceCounters sat_counters() const;

  // The candidate values of every parameter and pseudo parameter the conditions compare,
  // built on first use (once, whichever thread asks first).
  const CandidateMap& candidate_values() const;
  // The numbered form of the conditions, built on first use like the candidate values.
  const ConditionIndex& condition_index() const;
  // The caller's own value of a pseudo parameter (no defaults), as the search reads it.
  const std::string* fixed_pseudo_value(std::string_view name) const;
  // The text of a mapping leaf as the search compares it: a string's text, otherwise its
  // compact JSON text; none when the mapping or a key is missing.
  const std::string* mapping_text(std::string_view map, std::string_view top, std::string_view second) const;

 private:
  ConditionModel();
  void derive();
  void reset_candidates();

  struct CandidateCache;
  struct SatMemo;
  // Whether the account of the calling thread's scope has work left.
  bool account_has_work() const;
  // The question of `required_map` (the model's own names, not empty), through the memo;
  // `asked` is the scenario a curtailment note names (none: the required values themselves).
  SatisfiabilityResult required_satisfiability(const std::map<std::string_view, bool>& required_map,
                                               const ParamOverrides& overrides,
                                               const resolved_value::ConditionScenario* asked) const;
  SatisfiabilityResult search_question(const resolved_value::ConditionScenario* asked, const ParamOverrides& overrides,
                                       const std::map<std::string_view, bool>& required_map,
                                       bool& account_ran_dry) const;
  // Keyed by mapping_text_key(map, top, second): one flat table, one entry per leaf.
  using MappingTexts = resolver::OrderedMap<std::string>;

  ConditionMap conditions_;
  std::vector<Implication> implications_;
  std::vector<MutexGroup> mutex_groups_;
  std::vector<std::pair<std::string, std::string>> rule_implications_;
  PseudoParameterOverrides pseudo_overrides_;
  NameMap<std::string> fixed_pseudo_;
  ParameterTable parameters_;
  MappingTexts mapping_texts_;
  std::shared_ptr<BudgetTracker> tracker_;
  mutable std::atomic<std::uint64_t> work_counter_{0};
  std::unique_ptr<CandidateCache> candidates_;
  std::unique_ptr<SatMemo> memo_;
  mutable std::mutex notes_mu_;
  mutable std::vector<std::string> notes_;
};

std::vector<Implication> extract_implications(const ConditionMap& conditions);
std::vector<MutexGroup> extract_mutex_groups(const ConditionMap& conditions);
// "name=true" / "name=false" per entry ("<inline condition>" for names beginning "__"),
// sorted ascending and joined by ", ".
std::string format_satisfiability_assumptions(const resolved_value::ConditionScenario& scenario);

}  // namespace formwork::template_model::conditions
