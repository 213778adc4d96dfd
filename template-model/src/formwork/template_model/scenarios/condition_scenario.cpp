#include "formwork/template_model/scenarios/condition_scenario.hpp"

#include <algorithm>

namespace formwork::template_model::resolved_value {

ConditionScenario::ConditionScenario(std::initializer_list<std::pair<std::string, bool>> pairs) {
  for (const auto& [name, value] : pairs) set(name, value);
}

ConditionScenario::~ConditionScenario() {
  // Unlink uniquely owned nodes one by one so that a long chain is not destroyed by
  // recursion.
  NodePtr p = std::move(head_);
  while (p && p.use_count() == 1) {
    NodePtr next = std::move(p->next);
    p = std::move(next);
  }
}

std::optional<bool> ConditionScenario::get(std::string_view name) const noexcept {
  for (const Node* n = head_.get(); n != nullptr; n = n->next.get()) {
    if (n->name == name) return n->value;
  }
  return std::nullopt;
}

std::size_t ConditionScenario::size() const noexcept { return head_ ? head_->size : 0; }

void ConditionScenario::push(std::string name, bool value) {
  const std::size_t n = size() + 1;
  head_ = std::make_shared<const Node>(Node{std::move(name), value, n, std::move(head_)});
}

void ConditionScenario::set(std::string name, bool value) {
  const auto current = get(name);
  if (current == value) return;
  if (current.has_value()) {
    // Rebuild the chain without the old pair (rare: enumeration only adds names).
    std::vector<std::pair<std::string, bool>> kept;
    for_each([&](const std::string& k, bool v) {
      if (k != name) kept.emplace_back(k, v);
    });
    head_.reset();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) push(std::move(it->first), it->second);
  }
  push(std::move(name), value);
}

ConditionScenario ConditionScenario::with(std::string name, bool value) const {
  ConditionScenario copy = *this;
  copy.set(std::move(name), value);
  return copy;
}

bool ConditionScenario::merge(const ConditionScenario& other) { return merge(other, *this); }

bool ConditionScenario::merge(const ConditionScenario& other, const ConditionScenario& common) {
  if (other.head_ == head_ || other.head_ == common.head_) return true;
  // Check first, then add: a contradiction leaves this scenario unchanged.
  std::vector<const Node*> to_add;
  for (const Node* n = other.head_.get(); n != nullptr; n = n->next.get()) {
    // The rest of other's chain is this whole chain, or the common part held here.
    if (n == head_.get() || n == common.head_.get()) break;
    const auto current = get(n->name);
    if (!current.has_value()) {
      to_add.push_back(n);
    } else if (*current != n->value) {
      return false;
    }
  }
  for (auto it = to_add.rbegin(); it != to_add.rend(); ++it) push((*it)->name, (*it)->value);
  return true;
}

std::vector<std::pair<std::string, bool>> ConditionScenario::entries() const {
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(size());
  for_each([&](const std::string& k, bool v) { out.emplace_back(k, v); });
  std::sort(out.begin(), out.end());
  return out;
}

bool operator==(const ConditionScenario& a, const ConditionScenario& b) noexcept {
  if (a.head_ == b.head_) return true;
  if (a.size() != b.size()) return false;
  for (const auto* n = a.head_.get(); n != nullptr; n = n->next.get()) {
    if (b.get(n->name) != n->value) return false;
  }
  return true;
}

}  // namespace formwork::template_model::resolved_value
