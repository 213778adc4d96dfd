// Name resolution and the static checks: variables resolve to their scope and slot, rule
// references to their rule, calls to a builtin; rule cycles are rejected.
#include <unordered_map>

#include "formwork/guard/ast.hpp"
#include "formwork/guard/builtins.hpp"

namespace formwork::guard {

namespace {

struct CheckFailure {
  Error error;
};

struct CScope {
  const CScope* parent = nullptr;
  std::unordered_map<std::string, uint32_t> lets;
  const std::unordered_map<std::string, uint32_t>* params = nullptr;
};

class Checker {
 public:
  explicit Checker(RuleFile& f) : f_(f) {}

  void run() {
    for (size_t i = 0; i < f_.rules.size(); ++i) {
      auto [it, fresh] = f_.rule_index.emplace(f_.rules[i].name, static_cast<uint32_t>(i));
      if (!fresh) fail(f_.rules[i].position, "rule '" + f_.rules[i].name + "' is declared twice");
    }
    // Graph nodes: rules, then file-level assignments, then the file's own clauses.
    const size_t n_rules = f_.rules.size();
    edges_.assign(n_rules + f_.lets.size() + 1, {});
    let_base_ = n_rules;

    CScope file;
    for (size_t i = 0; i < f_.lets.size(); ++i) {
      owner_ = let_base_ + i;
      arg(f_.lets[i].value, file, f_.lets[i].position);
      add_let(file, f_.lets[i], static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < n_rules; ++i) {
      owner_ = i;
      Rule& r = f_.rules[i];
      for (size_t p = 0; p < r.params.size(); ++p)
        if (!r.param_slots.emplace(r.params[p], static_cast<uint32_t>(p)).second)
          fail(r.position, "parameter '" + r.params[p] + "' of rule '" + r.name + "' is declared twice");
      CScope scope;
      scope.parent = &file;
      scope.params = &r.param_slots;
      body_lets(r.body, scope);
      conj(r.conditions, scope);
      conj(r.body.clauses, scope);
    }
    owner_ = edges_.size() - 1;
    CScope scope;
    scope.parent = &file;
    body_lets(f_.defaults, scope);
    conj(f_.defaults.clauses, scope);
    cycles();
  }

 private:
  RuleFile& f_;
  std::vector<std::vector<size_t>> edges_;
  size_t let_base_ = 0;
  size_t owner_ = 0;

  [[noreturn]] static void fail(Position p, std::string msg) { throw CheckFailure{Error{std::move(msg), p}}; }

  static void add_let(CScope& s, const Let& l, uint32_t slot) {
    if (!s.lets.emplace(l.name, slot).second) fail(l.position, "variable '" + l.name + "' is assigned twice");
  }

  void body_lets(Body& b, CScope& s) {
    for (size_t i = 0; i < b.lets.size(); ++i) {
      arg(b.lets[i].value, s, b.lets[i].position);
      add_let(s, b.lets[i], static_cast<uint32_t>(i));
    }
  }

  void conj(Conjunction& c, const CScope& s) {
    for (auto& d : c)
      for (auto& cl : d) clause(cl, s);
  }

  void arg(Arg& a, const CScope& s, Position at) {
    switch (a.kind) {
      case Arg::Kind::Literal: break;
      case Arg::Kind::Query: query(a.query, s, at); break;
      case Arg::Kind::Call: {
        Call& c = a.call.front();
        const Builtin* b = find_builtin(c.name, &c.builtin);
        if (b == nullptr) fail(c.position, "unknown function '" + c.name + "'");
        if (c.args.size() < b->min_args || c.args.size() > b->max_args)
          fail(c.position, "function '" + c.name + "' takes " + std::to_string(b->min_args) +
                               (b->min_args == b->max_args ? "" : " to " + std::to_string(b->max_args)) +
                               " arguments, given " + std::to_string(c.args.size()));
        for (auto& x : c.args) arg(x, s, c.position);
        break;
      }
    }
  }

  void query(Query& q, const CScope& s, Position at) {
    for (size_t i = 0; i < q.parts.size(); ++i) {
      QueryPart& p = q.parts[i];
      if (p.kind == QueryPart::Kind::Variable) variable(p, s, at);
      if (p.kind == QueryPart::Kind::Filter) conj(p.filter, s);
      if (p.kind == QueryPart::Kind::KeyFilter) {
        Clause& kc = p.key_clause.front();
        if (kc.has_rhs) arg(kc.rhs, s, kc.position);
      }
    }
  }

  void variable(QueryPart& p, const CScope& s, Position at) {
    uint32_t hops = 0;
    for (const CScope* c = &s; c != nullptr; c = c->parent, ++hops) {
      if (c->params != nullptr) {
        auto it = c->params->find(p.name);
        if (it != c->params->end()) {
          p.hops = hops;
          p.slot = it->second;
          p.param = true;
          return;
        }
      }
      auto it = c->lets.find(p.name);
      if (it != c->lets.end()) {
        p.hops = hops;
        p.slot = it->second;
        p.param = false;
        if (c->parent == nullptr) edges_[owner_].push_back(let_base_ + it->second);
        return;
      }
    }
    fail(at, "unknown variable '%" + p.name + "'");
  }

  size_t rule_ref(const Clause& c) {
    auto it = f_.rule_index.find(c.name);
    if (it == f_.rule_index.end()) fail(c.position, "unknown rule '" + c.name + "'");
    edges_[owner_].push_back(it->second);
    return it->second;
  }

  void clause(Clause& c, const CScope& s) {
    switch (c.kind) {
      case Clause::Kind::Access:
        query(c.query, s, c.position);
        if (c.has_rhs) arg(c.rhs, s, c.position);
        break;
      case Clause::Kind::Block: {
        query(c.query, s, c.position);
        CScope inner;
        inner.parent = &s;
        body_lets(c.body, inner);
        conj(c.body.clauses, inner);
        break;
      }
      case Clause::Kind::TypeBlock: {
        CScope inner;
        inner.parent = &s;
        body_lets(c.body, inner);
        conj(c.conditions, inner);
        conj(c.body.clauses, inner);
        break;
      }
      case Clause::Kind::When: {
        conj(c.conditions, s);
        CScope inner;
        inner.parent = &s;
        body_lets(c.body, inner);
        conj(c.body.clauses, inner);
        break;
      }
      case Clause::Kind::RuleRef: {
        size_t r = rule_ref(c);
        if (!f_.rules[r].params.empty())
          fail(c.position, "rule '" + c.name + "' takes parameters and must be called with them");
        c.rule = static_cast<int>(r);
        break;
      }
      case Clause::Kind::RuleCall: {
        size_t r = rule_ref(c);
        if (f_.rules[r].params.size() != c.args.size())
          fail(c.position, "rule '" + c.name + "' takes " + std::to_string(f_.rules[r].params.size()) +
                               " arguments, given " + std::to_string(c.args.size()));
        c.rule = static_cast<int>(r);
        for (auto& a : c.args) arg(a, s, c.position);
        break;
      }
    }
  }

  std::string node_name(size_t n) const {
    if (n < let_base_) return f_.rules[n].name;
    if (n - let_base_ < f_.lets.size()) return "%" + f_.lets[n - let_base_].name;
    return "default";
  }
  Position node_position(size_t n) const {
    if (n < let_base_) return f_.rules[n].position;
    if (n - let_base_ < f_.lets.size()) return f_.lets[n - let_base_].position;
    return {};
  }

  // Iterative depth-first search; a back edge is a cycle, reported with its members.
  void cycles() {
    enum : uint8_t { White, Grey, Black };
    std::vector<uint8_t> color(edges_.size(), White);
    std::vector<std::pair<size_t, size_t>> stack;  // node, next edge
    for (size_t start = 0; start < edges_.size(); ++start) {
      if (color[start] != White) continue;
      stack.push_back({start, 0});
      color[start] = Grey;
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next == edges_[node].size()) {
          color[node] = Black;
          stack.pop_back();
          continue;
        }
        size_t to = edges_[node][next++];
        if (color[to] == Grey) {
          std::string path;
          bool on = false;
          for (const auto& fr : stack) {
            if (fr.first == to) on = true;
            if (on) path += node_name(fr.first) + " -> ";
          }
          path += node_name(to);
          fail(node_position(to), "rule cycle: " + path);
        }
        if (color[to] == White) {
          color[to] = Grey;
          stack.push_back({to, 0});
        }
      }
    }
  }
};

}  // namespace

bool is_unary(CmpOp op) { return op >= CmpOp::Exists; }

const char* op_name(CmpOp op) {
  static const char* const kNames[] = {"==", "IN", "<", ">", "<=", ">=", "EXISTS", "EMPTY", "IS_STRING",
                                       "IS_LIST", "IS_STRUCT", "IS_BOOL", "IS_INT", "IS_FLOAT", "IS_NULL"};
  return kNames[static_cast<int>(op)];
}

std::optional<Error> check(RuleFile& file) {
  try {
    Checker(file).run();
  } catch (const CheckFailure& f) {
    return f.error;
  }
  return std::nullopt;
}

}  // namespace formwork::guard
