#include "formwork/template_model/scenarios/condition_scenario.hpp"

#include <algorithm>

namespace formwork::template_model::resolved_value {

ConditionScenario::ConditionScenario(std::initializer_list<std::pair<std::string, bool>> pairs) {
  for (const auto& [name, value] : pairs) set(name, value);
}

ConditionScenario::Node::~Node() {
  NodePtr p = std::move(next);
  while (p && p.use_count() == 1) {
    NodePtr after = std::move(p->next);
    p = std::move(after);  // destroys the node, whose own successor is already detached
  }
}

std::optional<bool> ConditionScenario::get(std::string_view name) const noexcept {
  for (const Node* n = head_.get(); n != nullptr; n = n->next.get()) {
    if (n->name == name) return n->value;
  }
  return std::nullopt;
}

std::size_t ConditionScenario::size() const noexcept {
  std::size_t n = 0;
  for (const Node* p = head_.get(); p != nullptr; p = p->next.get()) ++n;
  return n;
}

void ConditionScenario::push(std::string name, bool value) {
  head_ = std::make_shared<const Node>(Node{std::move(name), std::move(head_), value});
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

bool ConditionScenario::merge(const ConditionScenario& other) {
  std::size_t work = 0;
  return merge(other, *this, work);
}

bool ConditionScenario::merge(const ConditionScenario& other, const ConditionScenario& common,
                              std::size_t& work) {
  if (other.head_ == head_ || other.head_ == common.head_) return true;
  // Check first, then add: a contradiction leaves this scenario unchanged.
  std::vector<const Node*> to_add;
  for (const Node* n = other.head_.get(); n != nullptr; n = n->next.get()) {
    // The rest of other's chain is this whole chain, or the common part held here.
    if (n == head_.get() || n == common.head_.get()) break;
    std::optional<bool> current;
    for (const Node* m = head_.get(); m != nullptr; m = m->next.get()) {
      ++work;
      if (m->name == n->name) {
        current = m->value;
        break;
      }
    }
    if (!current.has_value()) {
      to_add.push_back(n);
    } else if (*current != n->value) {
      return false;
    }
  }
  for (auto it = to_add.rbegin(); it != to_add.rend(); ++it) push((*it)->name, (*it)->value);
  return true;
}

void ConditionScenario::extend_unchecked(const ConditionScenario& other, const ConditionScenario& common,
                                         std::size_t& work) {
  std::vector<const Node*> to_add;
  for (const Node* n = other.head_.get(); n != nullptr; n = n->next.get()) {
    if (n == head_.get() || n == common.head_.get()) break;
    to_add.push_back(n);
  }
  work += to_add.size();
  for (auto it = to_add.rbegin(); it != to_add.rend(); ++it) push((*it)->name, (*it)->value);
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

bool covers(const ConditionScenario& general, const ConditionScenario& specific) {
  bool all = true;
  general.for_each([&](const std::string& name, bool value) {
    if (all && specific.get(name) != std::optional<bool>(value)) all = false;
  });
  return all;
}

namespace {

// The scenario of both when they set the same conditions and differ in one value only.
std::optional<ConditionScenario> complement_join(const ConditionScenario& a, const ConditionScenario& b) {
  if (a.size() != b.size()) return std::nullopt;
  const std::string* differing = nullptr;
  bool joinable = true;
  a.for_each([&](const std::string& name, bool value) {
    if (!joinable) return;
    const auto other = b.get(name);
    if (!other) {
      joinable = false;
    } else if (*other != value) {
      joinable = differing == nullptr;
      differing = &name;
    }
  });
  if (!joinable || differing == nullptr) return std::nullopt;
  ConditionScenario joined;
  for (const auto& [name, value] : a.entries())
    if (name != *differing) joined.set(name, value);
  return joined;
}

}  // namespace

void add_joined(std::vector<ConditionScenario>& held, ConditionScenario scenario) {
  // Each pass takes one scenario out of `held` or ends: the loop is bounded by its size.
  while (true) {
    bool taken = false;
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (covers(*it, scenario)) return;
      if (covers(scenario, *it)) {
        held.erase(it);
        taken = true;
        break;
      }
      if (auto joined = complement_join(*it, scenario)) {
        scenario = std::move(*joined);
        held.erase(it);
        taken = true;
        break;
      }
    }
    if (!taken) break;
  }
  held.push_back(std::move(scenario));
}

}  // namespace formwork::template_model::resolved_value
