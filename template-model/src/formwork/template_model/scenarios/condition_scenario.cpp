#include "formwork/template_model/scenarios/condition_scenario.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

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

namespace {

// A scenario over numbered conditions: (number, truth value) pairs by number.
using Literals = std::vector<std::pair<std::uint32_t, bool>>;

// A reduced ordered decision diagram over numbered conditions, built by uniting scenarios. Node 0
// is "never", node 1 "always"; a node splits on its condition into a false and a true successor,
// which differ (the diagram is reduced), and each node is made once (it is shared), so two
// unions that reach the same templates are one node.
class Diagram {
 public:
  static constexpr std::uint32_t NEVER = 0;
  static constexpr std::uint32_t ALWAYS = 1;

  Diagram() {
    nodes_.push_back(Node{LEAF, NEVER, NEVER});
    nodes_.push_back(Node{LEAF, ALWAYS, ALWAYS});
  }

  // Whether a bound was passed; every answer after that is NEVER and means nothing.
  bool outgrown() const noexcept { return outgrown_; }

  std::uint32_t scenario(const Literals& literals) {
    std::uint32_t at = ALWAYS;
    for (auto it = literals.rbegin(); it != literals.rend(); ++it)
      at = it->second ? make(it->first, NEVER, at) : make(it->first, at, NEVER);
    return at;
  }

  std::uint32_t unite(std::uint32_t a, std::uint32_t b) {
    if (outgrown_) return NEVER;
    if (a == ALWAYS || b == ALWAYS) return ALWAYS;
    if (a == NEVER || a == b) return b;
    if (b == NEVER) return a;
    if (a > b) std::swap(a, b);
    const std::uint64_t key = (std::uint64_t{a} << 32) | b;
    if (const auto it = united_.find(key); it != united_.end()) return it->second;
    if (++steps_ > MAX_JOIN_STEPS) {
      outgrown_ = true;
      return NEVER;
    }
    const Node x = nodes_[a];
    const Node y = nodes_[b];
    const std::uint32_t split = std::min(x.condition, y.condition);
    const std::uint32_t low = unite(x.condition == split ? x.low : a, y.condition == split ? y.low : b);
    const std::uint32_t high = unite(x.condition == split ? x.high : a, y.condition == split ? y.high : b);
    const std::uint32_t out = make(split, low, high);
    united_.emplace(key, out);
    return out;
  }

 private:
  static constexpr std::uint32_t LEAF = std::numeric_limits<std::uint32_t>::max();

  struct Node {
    std::uint32_t condition;
    std::uint32_t low;
    std::uint32_t high;
  };
  struct NodeHash {
    std::size_t operator()(const Node& n) const noexcept {
      std::uint64_t h = n.condition;
      h = h * 0x9E3779B97F4A7C15ULL + n.low;
      h = h * 0x9E3779B97F4A7C15ULL + n.high;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct NodeEqual {
    bool operator()(const Node& a, const Node& b) const noexcept {
      return a.condition == b.condition && a.low == b.low && a.high == b.high;
    }
  };

  std::uint32_t make(std::uint32_t condition, std::uint32_t low, std::uint32_t high) {
    if (low == high || outgrown_) return low;
    const Node n{condition, low, high};
    if (const auto it = made_.find(n); it != made_.end()) return it->second;
    if (nodes_.size() >= MAX_JOIN_DIAGRAM_NODES) {
      outgrown_ = true;
      return NEVER;
    }
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(n);
    made_.emplace(n, id);
    return id;
  }

  std::vector<Node> nodes_;
  std::unordered_map<Node, std::uint32_t, NodeHash, NodeEqual> made_;
  std::unordered_map<std::uint64_t, std::uint32_t> united_;
  std::size_t steps_ = 0;
  bool outgrown_ = false;
};

}  // namespace

namespace {

// Whether every pair of `general` is in `specific` (both by number).
bool includes(const Literals& general, const Literals& specific) {
  return std::includes(specific.begin(), specific.end(), general.begin(), general.end());
}

// The scenario of the templates two scenarios both reach across the one condition they set to
// opposite values (their consensus): the pairs of both but that condition's. None when they
// oppose in no condition or in more than one.
std::optional<Literals> consensus(const Literals& a, const Literals& b) {
  Literals out;
  std::optional<std::uint32_t> opposed;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else {
      if (a[i].second != b[j].second) {
        if (opposed) return std::nullopt;
        opposed = a[i].first;
      } else {
        out.push_back(a[i]);
      }
      ++i;
      ++j;
    }
  }
  if (!opposed) return std::nullopt;
  return out;
}

// Every prime scenario of the templates `scenarios` describe (the most general scenarios that
// reach only those templates): closed under consensus, nothing another includes kept. None when
// the closure passes its bounds.
std::optional<std::vector<Literals>> prime_scenarios(std::vector<Literals> scenarios) {
  std::vector<Literals> primes;
  const auto add = [&primes](Literals s) {
    for (const Literals& p : primes)
      if (includes(p, s)) return false;
    std::erase_if(primes, [&s](const Literals& p) { return includes(s, p); });
    primes.push_back(std::move(s));
    return true;
  };
  for (Literals& s : scenarios) add(std::move(s));
  std::size_t steps = 0;
  for (bool grown = true; grown;) {
    grown = false;
    for (std::size_t i = 0; i < primes.size() && !grown; ++i) {
      for (std::size_t j = i + 1; j < primes.size() && !grown; ++j) {
        if (++steps > MAX_JOIN_STEPS) return std::nullopt;
        if (auto c = consensus(primes[i], primes[j])) grown = add(std::move(*c));
      }
    }
    if (primes.size() > MAX_JOIN_PRIMES) return std::nullopt;
  }
  return primes;
}

}  // namespace

JoinedScenarios join_scenarios(std::span<const ConditionScenario> held, const ConditionRank& rank) {
  JoinedScenarios out;
  if (held.empty()) return out;
  // The condition names, numbered in rank order.
  std::vector<std::string> names;
  for (const ConditionScenario& s : held) s.for_each([&](const std::string& name, bool) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::pair<std::optional<std::uint32_t>, std::string>> ranked;
  ranked.reserve(names.size());
  for (std::string& name : names) ranked.emplace_back(rank ? rank(name) : std::nullopt, std::move(name));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first.has_value() && *a.first < *b.first;
  });
  std::unordered_map<std::string_view, std::uint32_t> number;
  for (std::uint32_t i = 0; i < ranked.size(); ++i) number.emplace(ranked[i].second, i);
  const auto written = [&ranked](const Literals& literals) {
    ConditionScenario s;
    for (const auto& [n, value] : literals) s.set(ranked[n].second, value);
    return s;
  };

  // The scenarios over numbers, sorted, so that nothing below depends on the order they came in.
  std::vector<Literals> scenarios;
  scenarios.reserve(held.size());
  for (const ConditionScenario& s : held) {
    Literals literals;
    s.for_each([&](const std::string& name, bool value) { literals.emplace_back(number.at(name), value); });
    std::sort(literals.begin(), literals.end());
    scenarios.push_back(std::move(literals));
  }
  std::sort(scenarios.begin(), scenarios.end());
  scenarios.erase(std::unique(scenarios.begin(), scenarios.end()), scenarios.end());

  // The canonical form: the prime scenarios, less each one the others already reach, looked at
  // from the most specific (most pairs) down, so the general ones stay. The primes depend only
  // on the templates described, and the order they are looked at only on the primes and the
  // rank, so the result does too. The decision diagram answers "do the others reach the same
  // templates" by comparing two nodes.
  if (auto primes = prime_scenarios(scenarios)) {
    std::sort(primes->begin(), primes->end(), [](const Literals& a, const Literals& b) {
      return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    Diagram diagram;
    std::vector<std::uint32_t> nodes;
    nodes.reserve(primes->size());
    for (const Literals& p : *primes) nodes.push_back(diagram.scenario(p));
    std::uint32_t all = Diagram::NEVER;
    for (const std::uint32_t n : nodes) all = diagram.unite(all, n);
    std::vector<bool> kept(primes->size(), true);
    for (std::size_t i = 0; i < primes->size() && !diagram.outgrown(); ++i) {
      std::uint32_t others = Diagram::NEVER;
      for (std::size_t j = 0; j < primes->size(); ++j)
        if (j != i && kept[j]) others = diagram.unite(others, nodes[j]);
      if (others == all) kept[i] = false;
    }
    if (!diagram.outgrown()) {
      std::vector<Literals> chosen;
      for (std::size_t i = 0; i < primes->size(); ++i)
        if (kept[i]) chosen.push_back(std::move((*primes)[i]));
      std::sort(chosen.begin(), chosen.end());
      for (const Literals& c : chosen) out.scenarios.push_back(written(c));
      return out;
    }
  }

  out.canonical = false;
  if (held.size() > MAX_PAIRWISE_JOINED) {
    out.scenarios.assign(held.begin(), held.end());
    return out;
  }
  for (const Literals& literals : scenarios) add_joined(out.scenarios, written(literals));
  return out;
}

}  // namespace formwork::template_model::resolved_value
