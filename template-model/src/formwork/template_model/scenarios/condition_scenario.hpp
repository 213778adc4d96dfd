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
  ~ConditionScenario();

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
  // also holds: only the pairs `other` added to `common` are looked at.
  bool merge(const ConditionScenario& other, const ConditionScenario& common);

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
    bool value;
    std::size_t size;  // pairs in the chain from this node to its end
    mutable std::shared_ptr<const Node> next;
  };
  using NodePtr = std::shared_ptr<const Node>;

  void push(std::string name, bool value);

  NodePtr head_;
};

}  // namespace formwork::template_model::resolved_value
