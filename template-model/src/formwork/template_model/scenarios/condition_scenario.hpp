#pragma once
// ConditionScenario: the truth values that template conditions must have.
//
// Scenarios are copied into every enumerated alternative of a value, so they are
// persistent: a scenario is a chain of immutable (name, truth value) nodes, and a
// scenario made by adding a pair to another shares the other's whole chain. Copying
// is O(1); lookups walk the chain (scenarios hold few conditions). Nothing depends on
// the order in which pairs were added: equality and entries() ignore it.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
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
// templates the list describes are always exactly those of the scenarios added.
void add_joined(std::vector<ConditionScenario>& held, ConditionScenario scenario);

}  // namespace formwork::template_model::resolved_value
