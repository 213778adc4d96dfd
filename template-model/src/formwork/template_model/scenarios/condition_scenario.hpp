#pragma once
// ConditionScenario: the truth values that template conditions must have.
//
// Scenarios are copied into every enumerated alternative of a value, so they are
// persistent: a scenario is a chain of immutable (name, truth value) nodes, and a
// scenario made by adding a pair to another shares the other's whole chain. Copying
// is O(1); lookups walk the chain (scenarios hold few conditions). Nothing depends on
// the order in which pairs were added: equality and entries() ignore it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formwork::template_model::resolved_value {

class ConditionScenario {
 public:
  ConditionScenario() = default;
  ConditionScenario(std::initializer_list<std::pair<std::string, bool>> pairs);
  ConditionScenario(const ConditionScenario&) = default;
  ConditionScenario(ConditionScenario&&) noexcept = default;
  ConditionScenario& operator=(const ConditionScenario&) = default;
  ConditionScenario& operator=(ConditionScenario&&) noexcept = default;
  ~ConditionScenario() = default;

  std::optional<bool> get(std::string_view name) const noexcept;
  bool contains(std::string_view name) const noexcept { return get(name).has_value(); }
  std::size_t size() const noexcept;
  bool empty() const noexcept { return head_ == nullptr; }

  // Adds the pair, or replaces the truth value of a name already present.
  void set(std::string name, bool value);
  // A copy with the pair added (or replaced).
  ConditionScenario with(std::string name, bool value) const;

  // Merges the pairs of `other` into this scenario. Answers false, leaving this
  // scenario unchanged, when a name of `other` holds the other truth value here.
  bool merge(const ConditionScenario& other);
  // The same, for a scenario `other` known to extend `common`, which this scenario
  // also holds: only the pairs `other` added to `common` are looked at. `work` grows
  // by the number of chain nodes visited.
  bool merge(const ConditionScenario& other, const ConditionScenario& common, std::size_t& work);

  // Adds the pairs `other` holds beyond `common` without looking for them here; the
  // caller knows that none of their names is present. `work` grows by the pairs added.
  void extend_unchecked(const ConditionScenario& other, const ConditionScenario& common, std::size_t& work);

  // Calls f(name) for each pair `this` holds beyond `common` (which it extends).
  template <typename F>
  void for_each_beyond(const ConditionScenario& common, F&& f) const {
    for (const Node* n = head_.get(); n != nullptr && n != common.head_.get(); n = n->next.get()) f(n->name);
  }

  // The pairs sorted by name (bytewise).
  std::vector<std::pair<std::string, bool>> entries() const;

  // Calls f(name, value) for every pair, in no defined order.
  template <typename F>
  void for_each(F&& f) const {
    for (const Node* n = head_.get(); n != nullptr; n = n->next.get()) f(n->name, n->value);
  }

  friend bool operator==(const ConditionScenario& a, const ConditionScenario& b) noexcept;

 private:
  struct Node {
    std::string name;
    mutable std::shared_ptr<const Node> next;
    bool value;
    // Unlinks uniquely owned successors one by one, so that releasing a long chain
    // (however it is released) never recurses once per pair.
    ~Node();
  };
  using NodePtr = std::shared_ptr<const Node>;

  void push(std::string name, bool value);

  NodePtr head_;
};

// Whether every template `specific` describes is one `general` describes too: each condition
// `general` sets, `specific` sets alike.
bool covers(const ConditionScenario& general, const ConditionScenario& specific);

// Adds `scenario` to `held`, the scenarios one finding holds under, keeping the list short and
// exact: a scenario another one covers adds nothing, one that covers others replaces them, and
// two that differ only in one condition's value become one without it, again and again. The
// templates the list describes are always exactly those of the scenarios added. The list it
// leaves depends on the order scenarios arrive in; `join_scenarios` gives the one canonical form.
void add_joined(std::vector<ConditionScenario>& held, ConditionScenario scenario);

// The place of a condition name in the order the canonical form splits on: its position in the
// Conditions section. Names without one come after all that have one, by name (bytewise).
using ConditionRank = std::function<std::optional<std::uint32_t>(std::string_view)>;

// The bounds of one canonical join: the prime scenarios it keeps while closing them, the nodes
// of the decision diagram that compares what lists of them reach, and its steps (pairs of
// scenarios or of nodes looked at).
inline constexpr std::size_t MAX_JOIN_PRIMES = 256;
inline constexpr std::size_t MAX_JOIN_DIAGRAM_NODES = 4096;
inline constexpr std::size_t MAX_JOIN_STEPS = std::size_t{1} << 18;
// A list longer than this is left as it is when the canonical join passes its bounds (the
// pairwise join is quadratic).
inline constexpr std::size_t MAX_PAIRWISE_JOINED = 64;

struct JoinedScenarios {
  std::vector<ConditionScenario> scenarios;
  // False when the join passed its bounds: the scenarios are then those of `add_joined` (over
  // the input sorted by its pairs), or the input itself past MAX_PAIRWISE_JOINED; exact either
  // way, but not canonical.
  bool canonical = true;
};

// The one join of the scenarios a finding holds under. The templates the result describes are
// exactly those of `held` (its scenarios read as one disjunction: an empty scenario stands for
// every template, an empty list for none), and the result is canonical: it depends only on that
// set of templates (over the condition names the scenarios set) and on `rank`, never on the
// order or the shape of `held`. It is made of prime scenarios (each as general as the set
// allows: no pair can be left out), none of which the others already cover, so a finding is
// split only by the conditions that change it and one empty scenario stands for "always". Where
// several such lists exist, the primes setting more conditions go first (ties by pairs in rank
// order), so the more general ones stay. Scenarios come out ordered by their pairs in rank order.
JoinedScenarios join_scenarios(std::span<const ConditionScenario> held, const ConditionRank& rank);

}  // namespace formwork::template_model::resolved_value
