/*
 * Turns parsed modules into a Program that can be evaluated, and a query text into a Query against
 * such a program. For a program, the rule heads first build a tree of nodes and rule sets; then a
 * Resolver per rule gives variables their slots, binds calls to their targets, orders the literals
 * of each body and gathers the rule sets it depends on. The dependencies feed the recursion check
 * and the purity marks, and the ordered bodies are last searched for their first iteration. The
 * tree and its merge flags must be complete before a rule is resolved, since name lookup and
 * dependency tracking read both. Errors travel as a thrown Failure and become an Error at the two
 * entry points.
 */
#include "formwork/rego/compiler.hpp"

#include <algorithm>
#include <unordered_set>

#include "formwork/rego/limits.hpp"
#include "formwork/rego/parser.hpp"

namespace formwork::rego::compile {

using ast::Body;
using ast::Expr;
using ast::ExprKind;
using ast::Loc;
using ast::Rule;
using ast::RuleKind;
using ast::Term;
using ast::TermKind;
using ast::TermPtr;

// The path starts below `data`, whose name is not part of it, so an empty path gives the root. A
// segment missing from the tree gives null, which callers take to mean that no rule lives there.
const Node* Program::node(const std::vector<std::string>& path) const {
  const Node* n = &root;
  for (const auto& p : path) {
    auto it = n->children.find(p);
    if (it == n->children.end()) return nullptr;
    n = it->second.get();
  }
  return n;
}

RuleSet* Program::ruleset(const std::vector<std::string>& path) const {
  const Node* n = node(path);
  // Null both when the path is not in the tree and when its node is a mere step towards deeper
  // rules.
  return n == nullptr ? nullptr : n->rules;
}

// Splits the unification of two literal collections into unifications of their parts. `{"a": x,
// "b": 1}` with `{"b": y, "a": 2}` gives the pairs (x, 2) and (1, y). False means the terms can't
// be taken apart this way; `out` may then hold some pairs already and must not be used.
bool structural_pairs(const Term& a, const Term& b,
                      std::vector<std::pair<const Term*, const Term*>>& out) {
  if (a.kind == TermKind::Array && b.kind == TermKind::Array) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) out.emplace_back(a.items[i].get(), b.items[i].get());
    return true;
  }
  if (a.kind == TermKind::Object && b.kind == TermKind::Object && a.items.size() == b.items.size()) {
    // Object items alternate key and value, hence the steps of two and the value at i + 1.
    for (std::size_t i = 0; i + 1 < a.items.size(); i += 2) {
      if (a.items[i]->kind != TermKind::Scalar) return false;
      bool found = false;
      for (std::size_t j = 0; j + 1 < b.items.size(); j += 2) {
        // Keys are matched by value and not by position; a key of `b` that is not constant is
        // passed over and so can't match.
        if (b.items[j]->kind == TermKind::Scalar && b.items[j]->value == a.items[i]->value) {
          out.emplace_back(a.items[i + 1].get(), b.items[j + 1].get());
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  return false;
}

namespace {

// The exception that carries a compile error out of nested calls. It is caught in program() and
// query(), which hand it to to_error, so it doesn't leave this unit's entry points.
struct Failure {
  ErrorCode code;
  std::string text;
  std::string module;
  Loc loc;
};

std::string dotted(const std::vector<std::string>& p) {
  std::string s;
  for (const auto& x : p) {
    if (!s.empty()) s.push_back('.');
    s += x;
  }
  return s;
}

const char* kind_text(RuleKind k) {
  switch (k) {
    case RuleKind::Complete: return "complete rule";
    case RuleKind::PartialSet: return "partial set rule";
    case RuleKind::PartialObject: return "partial object rule";
    case RuleKind::Function: return "function";
  }
  return "rule";
}

// Builtins left out on purpose, with the reason a rule author is told.
const char* refused(const std::string& name) {
  // rfind starting at position 0 can only match at the front, so this is a prefix test without a
  // copy of the text.
  auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
  if (name == "http.send" || name == "net.lookup_ip_addr") return "rules run without network access";
  if (name == "rand.intn" || starts("uuid.")) return "rules give the same answer every time they run";
  if (name == "opa.runtime") return "rules do not read the host they run on";
  return nullptr;
}

using Bound = std::vector<char>;

// Resolves names and orders the literals of one rule (with its else chain) or one query.
class Resolver {
 public:
  // `m` is null for a query, which then has no imports and no package whose rules could be named
  // bare. A module that repeats an import alias keeps the last one. The scope opened here is the
  // outermost: it holds a rule's arguments, or the names a query reports.
  Resolver(const Program& p, const ast::Module* m, std::string module, std::vector<std::string> pkg)
      : prog_(p), mod_(m), module_(std::move(module)), pkg_(std::move(pkg)) {
    if (m != nullptr) {
      for (const auto& imp : m->imports) imports_[imp.alias] = &imp;
    }
    scopes_.emplace_back();
  }

  // Ids index Program::rulesets. The same id may be added many times; program() sorts and removes
  // the repeats.
  std::vector<int> deps;  // rule sets this one reads or calls

  // Works in two rounds over the else chain. The first resolves every name, so the number of slots
  // is final when the second sizes its Bound vectors and orders the bodies.
  void rule(Rule& r) {
    // Declared ahead of resolving, so that an argument named like a rule or an import is found as
    // a local and not rewritten into a reference. A name used twice, as in `f(x, x)`, gets one
    // slot.
    for (auto& a : r.args) declare_pattern(*a);
    for (auto& a : r.args) resolve(a);
    for (Rule* cur = &r; cur != nullptr; cur = cur->else_rule.get()) {
      // Each link of the chain has its own scope: an else body sees the arguments but not the
      // variables of the body before it.
      scopes_.emplace_back();
      collect(cur->body);
      resolve_body(cur->body);
      // The head's path and key belong to the first rule of the chain. They are resolved while its
      // body's scope is still open because they may use its variables.
      if (cur == &r) {
        for (auto& p : r.prefix) resolve(p);
      }
      if (cur == &r && r.key) resolve(r.key);
      if (cur->value) resolve(cur->value);
      scopes_.pop_back();
    }
    // Order and check each body of the chain.
    for (Rule* cur = &r; cur != nullptr; cur = cur->else_rule.get()) {
      // Starts anew for each link: only the arguments are known when a body begins, whatever an
      // earlier link had bound.
      Bound b(static_cast<std::size_t>(nslots_ + 1), 0);
      for (auto& a : r.args) mark_all(*a, b);
      schedule(cur->body, b);
      // schedule has left in `b` what the body binds, so these checks must follow it.
      if (cur == &r) {
        for (const auto& p : r.prefix) require(*p, b);
      }
      if (cur == &r && r.key) require(*r.key, b);
      if (cur->value) require(*cur->value, b);
    }
    r.nslots = nslots_;
  }

  // The body is resolved directly in the outermost scope, and no scope is opened around it, so
  // that its variables are still there to be listed as outputs afterwards.
  Query query(std::shared_ptr<Body> body) {
    collect(*body);
    resolve_body(*body);
    Bound b(static_cast<std::size_t>(nslots_ + 1), 0);
    schedule(*body, b);
    Query q;
    q.nslots = nslots_;
    for (const auto& [name, slot] : scopes_.front()) {
      // Names with two leading underscores are not reported. Wildcards need no test, as they get a
      // slot without entering a scope.
      if (name.rfind("__", 0) == 0) continue;
      q.outputs.emplace_back(name, slot);
    }
    // The scope is an unordered map; sorting gives the outputs a fixed order.
    std::sort(q.outputs.begin(), q.outputs.end());
    q.body = std::move(body);
    return q;
  }

 private:
  [[noreturn]] void fail(ErrorCode c, std::string text, Loc loc) {
    throw Failure{c, std::move(text), module_, loc};
  }

  // The only place where slots are made. names_ and wild_ grow in step with nslots_, so both can
  // be indexed by slot: one for error texts, the other to tell wildcards apart under negation.
  int new_slot(const std::string& name, bool wildcard) {
    names_.push_back(name);
    wild_.push_back(wildcard ? 1 : 0);
    return nslots_++;
  }

  int lookup(const std::string& name) const {
    // From the innermost scope outwards, so a nearer declaration hides a farther one. Slots count
    // up from 0, which leaves -1 free for "not a local".
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    return -1;
  }

  // Looks in the current scope alone: a name that exists further out still gets a new slot here,
  // and a name already in this scope keeps its slot.
  int declare(const std::string& name) {
    auto& s = scopes_.back();
    auto f = s.find(name);
    if (f != s.end()) return f->second;
    int slot = new_slot(name, false);
    s.emplace(name, slot);
    return slot;
  }

  bool is_root(const std::string& n) const { return n == "data" || n == "input"; }

  bool is_package_rule(const std::string& n) const {
    if (mod_ == nullptr) return false;
    const Node* pn = prog_.node(pkg_);
    if (pn == nullptr) return false;
    auto it = pn->children.find(n);
    // from_rule takes in the first steps of a longer head: with a rule `foo.bar` in the package,
    // `foo` counts as a rule name although its node has no rule set.
    return it != pn->children.end() && (it->second->rules != nullptr || it->second->from_rule);
  }

  bool global_name(const std::string& n) const {
    return is_root(n) || imports_.count(n) != 0 || is_package_rule(n);
  }

  // Pass 1 over a body: declarations and first uses at its own level get slots of its scope.
  void collect(Body& b) {
    // Runs before resolve_body so that nested bodies find the names of this level. In `y := [v | v
    // := input[i]]; i = 1` the name `i` gets its slot here, and the comprehension then reads that
    // one instead of making its own.
    for (auto& e : b.exprs) {
      switch (e.kind) {
        case ExprKind::SomeDecl:
          break;
        case ExprKind::Assign:
          // Only the right side: the names on the left get their slot in resolve_body, at the
          // point where the declaration stands.
          collect_term(*e.b);
          break;
        case ExprKind::SomeIn:
          collect_term(*e.c);
          break;
        case ExprKind::Every:
          // Only the domain; the key, the value and the body of an `every` live in a scope of
          // their own.
          collect_term(*e.c);
          break;
        case ExprKind::Unify:
          collect_term(*e.a);
          collect_term(*e.b);
          break;
        case ExprKind::Term:
          collect_term(*e.a);
          break;
      }
      for (const auto& w : e.withs) {
        // A builtin named as a replacement function is no variable of the body.
        std::string name = spelled_name(*w.value);
        // Names of refused builtins are passed over too. Declared as a variable, `opa.runtime`
        // would look like a local and miss the error in find_function that tells the reason.
        if (!name.empty() && (builtins::find(name) != nullptr || refused(name) != nullptr)) continue;
        collect_term(*w.value);
      }
    }
  }

  // Takes a new slot even if the name is already in this scope. Terms resolved earlier keep the
  // old slot, while those resolved from now on get the new one.
  void declare_fresh(const std::string& name) {
    auto& s = scopes_.back();
    s[name] = new_slot(name, false);
  }

  void declare_pattern_fresh(const Term& t) {
    if (t.kind == TermKind::Var) {
      if (!t.wildcard) declare_fresh(t.name);
      return;
    }
    if (t.kind == TermKind::Array) {
      for (const auto& x : t.items) declare_pattern_fresh(*x);
    } else if (t.kind == TermKind::Object) {
      // Starts at 1 because only the values of an object pattern declare names; its keys are read.
      for (std::size_t i = 1; i < t.items.size(); i += 2) declare_pattern_fresh(*t.items[i]);
    }
  }

  // The counterpart for function arguments. It goes through declare, so a name repeated among the
  // arguments, as in `f([x, x])`, stays one variable whose values must agree.
  void declare_pattern(const Term& t) {
    if (t.kind == TermKind::Var) {
      if (!t.wildcard) declare(t.name);
      return;
    }
    for (const auto& x : t.items) declare_pattern(*x);
  }

  void collect_term(const Term& t) {
    switch (t.kind) {
      case TermKind::Var:
        // Only a name with no other meaning becomes a new variable. Locals already in sight keep
        // their slot, and roots, imports and rules of the package are left for resolve to rewrite.
        if (!t.wildcard && lookup(t.name) < 0 && !global_name(t.name)) declare(t.name);
        return;
      case TermKind::ArrayCompr:
      case TermKind::SetCompr:
      case TermKind::ObjectCompr:
        return;  // own scope
      case TermKind::Call:
        for (const auto& x : t.items) collect_term(*x);
        return;
      default:
        for (const auto& x : t.items) collect_term(*x);
        return;
    }
  }

  // Names a body has declared (`:=`, `some`) and read so far, at its own level: `:=` may
  // neither declare a name twice nor one read above it.
  struct Seen {
    std::unordered_set<std::string> declared;
    std::unordered_set<std::string> read;
  };

  static void note_names(const Term& t, std::unordered_set<std::string>& out) {
    if (t.kind == TermKind::Var) {
      if (!t.wildcard) out.insert(t.name);
      return;
    }
    for (const auto& x : t.items) note_names(*x, out);  // closures keep their own names
  }

  // Must run before the names of the same expression are noted, or a declaration would collide
  // with itself. Takes a pattern apart as declare_pattern_fresh does, so object keys are not
  // checked.
  void check_assign(const Term& pattern, const Seen& seen) {
    if (pattern.kind == TermKind::Var) {
      if (pattern.wildcard) return;
      if (seen.declared.count(pattern.name) != 0) {
        fail(ErrorCode::Compile, "var " + pattern.name + " assigned above", pattern.loc);
      }
      if (seen.read.count(pattern.name) != 0) {
        fail(ErrorCode::Compile, "var " + pattern.name + " referenced above", pattern.loc);
      }
      return;
    }
    if (pattern.kind == TermKind::Array) {
      for (const auto& x : pattern.items) check_assign(*x, seen);
    } else if (pattern.kind == TermKind::Object) {
      for (std::size_t i = 1; i < pattern.items.size(); i += 2) check_assign(*pattern.items[i], seen);
    }
  }

  void resolve_body(Body& b) {
    Seen seen;
    for (auto& e : b.exprs) {
      switch (e.kind) {
        case ExprKind::SomeDecl:
          for (auto& v : e.vars) {
            // The fresh slot has to exist before resolve looks the name up, so that the term gets
            // this one and not one from an outer scope.
            if (!v->wildcard) declare_fresh(v->name);
            note_names(*v, seen.declared);
            resolve(v);
          }
          break;
        case ExprKind::Assign:
          check_assign(*e.a, seen);
          note_names(*e.b, seen.read);
          note_names(*e.a, seen.declared);
          // The right side is resolved while the left is still undeclared. In `x := x + 1` the
          // second `x` is therefore not the new variable, but whatever `x` meant before, such as
          // one of an enclosing body.
          resolve(e.b);
          declare_pattern_fresh(*e.a);
          resolve(e.a);
          break;
        case ExprKind::SomeIn:
          note_names(*e.c, seen.read);
          if (e.a) note_names(*e.a, seen.declared);
          note_names(*e.b, seen.declared);
          // As with `:=`, the collection comes before the fresh names, so `some x in x` iterates
          // an earlier `x`.
          resolve(e.c);
          if (e.a) declare_pattern_fresh(*e.a);
          declare_pattern_fresh(*e.b);
          if (e.a) resolve(e.a);
          resolve(e.b);
          break;
        case ExprKind::Every: {
          note_names(*e.c, seen.read);
          resolve(e.c);
          scopes_.emplace_back();
          // Taken before the key and value get their slots, so those two and everything inside the
          // body are numbered from here on, and lower slots belong to the surroundings.
          e.scope = nslots_;
          if (e.a) declare_fresh(e.a->name);
          declare_fresh(e.b->name);
          if (e.a) resolve(e.a);
          resolve(e.b);
          // Follows the declaration of the key and value, so uses of them in the body find those
          // slots instead of making new ones.
          collect(*e.body);
          resolve_body(*e.body);
          scopes_.pop_back();
          break;
        }
        default:
          for (const TermPtr* t : {&e.a, &e.b, &e.c}) {
            // Names used in plain expressions and unifications count as read, and a later `:=` of
            // one of them is refused as "referenced above".
            if (*t) note_names(**t, seen.read);
          }
          if (e.a) resolve(e.a);
          if (e.b) resolve(e.b);
          if (e.c) resolve(e.c);
          break;
      }
      for (auto& w : e.withs) {
        // Goes first, as it may swap the value for an empty constant when that names a function.
        // Noted or resolved before this, the function's name would be treated as a variable.
        with_target(w);
        note_names(*w.value, seen.read);
        resolve(w.value);
      }
    }
  }

  // The dotted name a term spells when it is a variable that is no local, followed by
  // constant names (`count`, `data.p.f`, `http.send`); empty otherwise.
  std::string spelled_name(const Term& t) const {
    // `data.p["f"]` and `data.p.f` both spell "data.p.f", while `data.p[i]` spells nothing because
    // the key is not constant. A head that is a local variable gives the empty text too.
    const Term* head = t.kind == TermKind::Ref ? t.items[0].get() : &t;
    if (head->kind != TermKind::Var || head->wildcard || lookup(head->name) >= 0) return "";
    std::string name = head->name;
    for (std::size_t i = 1; t.kind == TermKind::Ref && i < t.items.size(); ++i) {
      const Term& k = *t.items[i];
      if (k.kind != TermKind::Scalar || !k.value.is_string()) return "";
      name += "." + k.value.as_string();
    }
    return name;
  }

  // A `with` replaces the input or a base document at a path of constant keys, or a function
  // or builtin (by another function, or by a value every call answers); rules that are no
  // functions are not replaced.
  void with_target(ast::With& w) {
    const Term& t = *w.target;
    const Term* head = t.kind == TermKind::Ref ? t.items[0].get() : &t;
    bool document = head->kind == TermKind::Var && (head->name == "input" || head->name == "data") &&
                    lookup(head->name) < 0;
    // A path under data may name a function or a document. The function is tried first; what is
    // left is replaced as data.
    if (!document || (head->name == "data" && names_function(t))) {
      with_function(w);
      return;
    }
    w.data = head->name == "data";
    w.path.clear();
    for (std::size_t i = 1; t.kind == TermKind::Ref && i < t.items.size(); ++i) {
      const Term& k = *t.items[i];
      if (k.kind != TermKind::Scalar || !k.value.is_string()) {
        fail(ErrorCode::Unsupported, "unsupported: 'with' at a path of computed keys", w.loc);
      }
      w.path.push_back(k.value.as_string());
    }
    // The input holds no rules, so a path below it needs no further check.
    if (!w.data) return;
    // Under data only base documents: no rule at the path, above it or below it.
    const Node* n = &prog_.root;
    // Leaving the tree means no rule is in the way and the path is a base document. Reaching a
    // rule, or using up the path while still inside the tree, leads to the error below. `with data
    // as x` has no keys at all and so always ends there.
    for (const auto& key : w.path) {
      auto it = n->children.find(key);
      if (it == n->children.end()) return;
      n = it->second.get();
      if (n->rules != nullptr) break;
    }
    std::vector<std::string> full{"data"};
    full.insert(full.end(), w.path.begin(), w.path.end());
    fail(ErrorCode::Unsupported, "unsupported: 'with' replacing rules (" + dotted(full) + ")", w.loc);
  }

  // True when the term names a function (a package function, a host function or a builtin).
  bool names_function(const Term& t) {
    std::string name = spelled_name(t);
    FnTarget fn;
    // A quiet lookup, though a name that is found is still added to deps.
    return !name.empty() && find_function(name, false, t.loc, fn, true);
  }

  void with_function(ast::With& w) {
    std::string name = spelled_name(*w.target);
    if (name.empty()) {
      fail(ErrorCode::Unsupported,
           "unsupported: 'with' replacing anything but input, a base document, a function or a builtin", w.loc);
    }
    FnTarget target;
    // Not quiet: an unknown target ends the compilation here with find_function's own message.
    find_function(name, false, w.loc, target);
    w.function = true;
    w.kind = target.kind;
    w.slot = target.slot;
    std::string by_name = spelled_name(*w.value);
    FnTarget by;
    // A replacement that names no function is an ordinary value, resolved later by resolve_body
    // and left in `w.value`.
    if (by_name.empty() || !find_function(by_name, false, w.value->loc, by, true)) return;  // a value
    // Calls were checked against the arity of the target, so a replacement function must take the
    // same number of arguments.
    if (by.arity != target.arity) {
      fail(ErrorCode::Compile,
           "'with' replaces " + name + " (" + std::to_string(target.arity) + " argument" +
               (target.arity == 1 ? "" : "s") + ") by " + by_name + " (" + std::to_string(by.arity) + ")",
           w.loc);
    }
    w.by = by.kind;
    w.by_slot = by.slot;
    auto done = std::make_unique<Term>();  // nothing to evaluate: the replacement is a function
    done->loc = w.value->loc;
    w.value = std::move(done);
  }

  // Builds the term a full path would have: the root's name as a variable with its fixed slot,
  // then each segment as a constant text key. Made from import paths and from rules named bare, so
  // that later steps meet one form of reference.
  TermPtr data_ref(const std::vector<std::string>& path, Loc loc) {
    auto r = std::make_unique<Term>();
    r->kind = TermKind::Ref;
    r->loc = loc;
    auto head = std::make_unique<Term>();
    head->kind = TermKind::Var;
    head->loc = loc;
    head->name = path[0];
    head->slot = path[0] == "data" ? kSlotData : kSlotInput;
    r->items.push_back(std::move(head));
    for (std::size_t i = 1; i < path.size(); ++i) {
      auto k = std::make_unique<Term>();
      k->loc = loc;
      k->value = Value::string(path[i]);
      r->items.push_back(std::move(k));
    }
    // A path of the root alone, as from an import of the whole input, gives the bare variable and
    // not a reference without keys.
    if (r->items.size() == 1) return std::move(r->items[0]);
    return r;
  }

  // Takes the owning pointer by reference because the term may be replaced as a whole: a rule or
  // import name by a reference, a print by a constant. A bare name is tried as a local, as a root,
  // as a rule of the package and as an import, in that order.
  void resolve(TermPtr& t) {
    switch (t->kind) {
      case TermKind::Scalar:
        return;
      case TermKind::Var: {
        if (t->wildcard) {
          // Every wildcard gets a slot of its own, so two of them in one body never have to agree.
          t->slot = new_slot("_", true);
          return;
        }
        int s = lookup(t->name);
        if (s >= 0) {
          t->slot = s;
          return;
        }
        if (t->name == "data") {
          t->slot = kSlotData;
          // A bare `data` reads the whole tree, so the rule depends on every rule set in it.
          add_dep_prefix({});
          return;
        }
        if (t->name == "input") {
          t->slot = kSlotInput;
          return;
        }
        if (is_package_rule(t->name)) {
          std::vector<std::string> path{"data"};
          path.insert(path.end(), pkg_.begin(), pkg_.end());
          path.push_back(t->name);
          t = data_ref(path, t->loc);
          add_dep_ref(*t);
          return;
        }
        auto imp = imports_.find(t->name);
        if (imp != imports_.end()) {
          t = data_ref(imp->second->path, t->loc);
          if (t->kind == TermKind::Ref) add_dep_ref(*t);
          return;
        }
        // Reached by names that no body collected, such as one used only in the rule's value.
        // Whether it can be used unbound is decided later, by schedule or require.
        t->slot = declare(t->name);
        return;
      }
      case TermKind::Ref: {
        Term& h = *t->items[0];
        // The head `data` is not passed to resolve, which would add a dependency on every rule set
        // and make harmless rules look recursive. The narrower dependency of the whole path is
        // added further down.
        if (h.kind == TermKind::Var && h.name == "data" && lookup("data") < 0) {
          h.slot = kSlotData;
        } else {
          resolve(t->items[0]);
        }
        if (t->items[0]->kind == TermKind::Ref) {
          // Splice a resolved rule or import reference into this one.
          TermPtr inner = std::move(t->items[0]);
          // With `import data.a.b as m`, the reference `m.x` becomes `data.a.b.x`, one flat list
          // of keys. The dependency search and the input path checks rely on a variable at the
          // head and never look inside a nested reference.
          std::vector<TermPtr> items = std::move(inner->items);
          for (std::size_t i = 1; i < t->items.size(); ++i) items.push_back(std::move(t->items[i]));
          t->items = std::move(items);
        }
        for (std::size_t i = 1; i < t->items.size(); ++i) resolve(t->items[i]);
        // After the keys, since add_dep_ref follows constants and computed keys differently and
        // folding may just have made a key constant.
        if (t->items[0]->kind == TermKind::Var && t->items[0]->slot == kSlotData) add_dep_ref(*t);
        return;
      }
      case TermKind::Array:
      case TermKind::Set:
      case TermKind::Object:
        for (auto& x : t->items) resolve(x);
        // Once its elements are resolved and folded themselves, so `[[1, 2], 3]` folds from the
        // inside out into one constant.
        fold(*t);
        return;
      case TermKind::ArrayCompr:
      case TermKind::SetCompr:
      case TermKind::ObjectCompr:
        scopes_.emplace_back();
        // Marks where the comprehension's own slots begin. With 5 here, slot 3 belongs to an
        // enclosing body and must be bound before the comprehension runs, while 5 and above are
        // its own affair; free_slots draws that line.
        t->slot = nslots_;
        collect(*t->body);
        resolve_body(*t->body);
        // The head is resolved last, with the scope still open, because it is made from the body's
        // variables.
        resolve(t->head);
        if (t->head2) resolve(t->head2);
        scopes_.pop_back();
        return;
      case TermKind::Call:
        // A package may define its own `print`, which is then called like any function. Otherwise
        // the arguments are dropped unresolved.
        if (t->name == "print" && !is_package_rule("print")) {
          // Printed text has nowhere to go: a print is always true and shows nothing.
          auto done = std::make_unique<Term>();
          done->loc = t->loc;
          done->value = Value::boolean(true);
          t = std::move(done);
          return;
        }
        for (auto& x : t->items) resolve(x);
        resolve_call(*t);
        return;
    }
  }

  // A collection of constants becomes one constant, so that literal data is built once
  // rather than element by element at each evaluation.
  static void fold(Term& t) {
    // An empty collection passes this loop at once and is folded as well, so `[]` is a constant
    // after resolving.
    for (const auto& x : t.items) {
      if (x->kind != TermKind::Scalar) return;
    }
    if (t.kind == TermKind::Object) {
      std::vector<Entry> es;
      for (std::size_t i = 0; i + 1 < t.items.size(); i += 2) {
        es.emplace_back(t.items[i]->value, t.items[i + 1]->value);
      }
      t.value = Value::object(std::move(es));
    } else {
      std::vector<Value> vs;
      for (const auto& x : t.items) vs.push_back(x->value);
      t.value = t.kind == TermKind::Array ? Value::array(std::move(vs)) : Value::set(std::move(vs));
    }
    t.kind = TermKind::Scalar;
    t.items.clear();
  }

  // What a function name written in a call or a `with` resolves to.
  struct FnTarget {
    ast::CallKind kind = ast::CallKind::Unresolved;
    // What it counts depends on the kind: a rule set id, a position in Program::native_index, or a
    // position in the builtin table.
    int slot = -1;
    std::size_t arity = 0;
    std::vector<std::string> path;  // Function: the package path and rule name
  };

  // Resolves a function name as a call does: a package function (or one through an import or
  // under data), a host function, a standard builtin; `quiet` answers false where a call fails
  // with an unknown name or a rule that is no function.
  bool find_function(const std::string& name, bool op, Loc loc, FnTarget& out, bool quiet = false) {
    // The first match wins: an import, a path under data or a rule of the package, then a host
    // function, then a builtin. A local variable with the name of the first part rules out the
    // first group.
    std::vector<std::string> parts;
    {
      std::size_t b = 0;
      for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
          parts.push_back(name.substr(b, i - b));
          b = i + 1;
        }
      }
    }
    std::vector<std::string> path;
    auto imp = imports_.find(parts[0]);
    if (op) {
      // An operator is never a rule of the package, whatever the package names its rules.
    } else if (lookup(parts[0]) < 0 && imp != imports_.end()) {
      path = imp->second->path;
      path.insert(path.end(), parts.begin() + 1, parts.end());
    } else if (parts[0] == "data" && lookup("data") < 0) {
      path = parts;
    } else if (is_package_rule(parts[0]) && lookup(parts[0]) < 0) {
      // A function of the package, its name a path when its head was written with one
      // (`foo.bar(x)`); a longer name that is no rule of the package stays a builtin's.
      std::vector<std::string> full = pkg_;
      full.insert(full.end(), parts.begin(), parts.end());
      // With a rule `json` in the package, `json(x)` means that rule, but `json.marshal(x)` does
      // so only if the package has a function set at that longer path. Otherwise `path` stays
      // empty and the search goes on to host functions and builtins.
      if (parts.size() == 1 || prog_.ruleset(full) != nullptr) {
        path.push_back("data");
        path.insert(path.end(), full.begin(), full.end());
      }
    }
    if (!path.empty()) {
      // Once a path is found there is no falling back to a builtin of the same name. A path that
      // doesn't begin with data comes from an import of the input, which holds no functions.
      if (path[0] != "data") {
        if (quiet) return false;
        fail(ErrorCode::Compile, "cannot call '" + name + "'", loc);
      }
      std::vector<std::string> rest(path.begin() + 1, path.end());
      RuleSet* rs = prog_.ruleset(rest);
      if (rs == nullptr || rs->kind != RuleKind::Function) {
        if (quiet) return false;
        if (rs == nullptr) fail(ErrorCode::Compile, "undefined function " + dotted(path), loc);
        fail(ErrorCode::Compile, dotted(path) + " is not a function", loc);
      }
      out.kind = ast::CallKind::Function;
      out.path = rest;
      out.slot = rs->id;
      out.arity = rs->arity;
      // A called function counts as read, which is how recursion between functions is found.
      deps.push_back(rs->id);
    } else if (auto nat = prog_.natives.find(name);
               !op && nat != prog_.natives.end() &&
               (mod_ == nullptr || !mod_->caller || nat->second->reach == HostReach::EveryModule)) {
      // A caller's module gets here only for host functions whose reach is EveryModule; for others
      // the search goes on as if they were not registered. A query has no module and sees them
      // all.
      out.kind = ast::CallKind::Native;
      out.slot = static_cast<int>(
          std::find(prog_.native_index.begin(), prog_.native_index.end(), nat->second.get()) -
          prog_.native_index.begin());
      out.arity = nat->second->arity;
    } else if (const builtins::Builtin* b = builtins::find(name)) {
      out.kind = ast::CallKind::Builtin;
      // `b` points into the builtin table, so the difference is its index there.
      out.slot = static_cast<int>(b - builtins::table().data());
      out.arity = static_cast<std::size_t>(b->arity);
    } else if (const char* why = refused(name)) {
      // Thrown even when `quiet` is set. It comes after host functions and builtins, so a host
      // that registers a function under one of these names has its own called.
      fail(ErrorCode::Unsupported, "builtin function '" + name + "' is not available: " + why, loc);
    } else if (quiet) {
      return false;
    } else {
      fail(ErrorCode::Unsupported, "unsupported builtin function '" + name + "'", loc);
    }
    return true;
  }

  void resolve_call(Term& t) {
    FnTarget fn;
    find_function(t.name, t.op, t.loc, fn);
    t.call = fn.kind;
    t.slot = fn.slot;
    t.fn_path = std::move(fn.path);
    std::size_t arity = fn.arity;
    if (t.items.size() == arity + 1) {
      // One argument more than the function takes is the place for its answer: for a function of
      // one argument, `f(xs, n)` unifies the result with `n`.
      t.has_output = true;
    } else if (t.items.size() != arity && t.call == ast::CallKind::Native) {
      // Host functions may be registered after modules that misuse them: the call fails
      // when it is evaluated, not the whole program.
      t.wrong_arity = true;
    } else if (t.items.size() != arity) {
      fail(ErrorCode::Compile,
           "function " + t.name + " takes " + std::to_string(arity) + " argument" +
               (arity == 1 ? "" : "s") + ", got " + std::to_string(t.items.size()),
           t.loc);
    }
  }

  // ---- dependencies for the recursion check
  void add_dep_prefix(const std::vector<std::string>& prefix) { add_dep_below(prog_.node(prefix)); }

  // Every rule set at or under the node.
  void add_dep_below(const Node* n) {
    // Null when the path is not in the tree: plain data, which depends on nothing.
    if (n == nullptr) return;
    std::vector<const Node*> stack{n};
    while (!stack.empty()) {
      const Node* c = stack.back();
      stack.pop_back();
      if (c->rules != nullptr) deps.push_back(c->rules->id);
      for (const auto& [k, ch] : c->children) stack.push_back(ch.get());
    }
  }

  // The rule sets a reference under data may read: a computed key may name any child, so it
  // follows them all; the keys written as constants still narrow the search.
  void add_dep_ref(const Term& ref) {
    // Each entry is a node with the index of the next key to apply. Keys start at 1, after the
    // head `data`.
    std::vector<std::pair<const Node*, std::size_t>> stack{{&prog_.root, 1}};
    while (!stack.empty()) {
      auto [n, i] = stack.back();
      stack.pop_back();
      // A rule that doesn't merge holds its whole value itself, so the remaining keys look inside
      // that value and no deeper rule can be meant.
      if (n->rules != nullptr && !n->rules->merges) {
        deps.push_back(n->rules->id);
        continue;
      }
      if (i == ref.items.size()) {
        // The keys are used up above the rules: the reference reads the whole subtree as one
        // document.
        add_dep_below(n);
        continue;
      }
      const Term& k = *ref.items[i];
      std::int64_t num;
      std::string name;
      if (k.kind == TermKind::Scalar && k.value.is_string()) {
        name = k.value.as_string();
      } else if (k.kind == TermKind::Scalar && k.value.is_number() && k.value.integral(&num)) {
        name = std::to_string(num);
      } else if (k.kind == TermKind::Scalar) {
        continue;  // no rule is named by another constant
      } else {
        // A rule set still present here is one that merges, so its own value is read together with
        // the rules below it.
        if (n->rules != nullptr) deps.push_back(n->rules->id);
        for (const auto& [key, ch] : n->children) stack.emplace_back(ch.get(), i + 1);
        continue;
      }
      if (n->rules != nullptr) deps.push_back(n->rules->id);
      auto it = n->children.find(name);
      // A name with no node is base data or a key of the merging rule just added, so the search
      // ends there.
      if (it != n->children.end()) stack.emplace_back(it->second.get(), i + 1);
    }
  }

  // ---- safety: order literals so that each reads only bound variables
  static bool is_bound(const Bound& b, int slot) {
    // Negative slots belong to no variable of the rule, and there is nothing to wait for.
    return slot < 0 || b[static_cast<std::size_t>(slot)] != 0;
  }

  // Can `t` be evaluated with `b` bound? Reference keys that are unbound variables become
  // bound by the evaluation; they are appended to `outs`.
  bool evaluable(const Term& t, const Bound& b, std::vector<int>& outs) const {
    // On a false answer `outs` may already hold slots found along the way, so callers must discard
    // it.
    switch (t.kind) {
      case TermKind::Scalar:
        return true;
      case TermKind::Var:
        return is_bound(b, t.slot) ||
               std::find(outs.begin(), outs.end(), t.slot) != outs.end();
      case TermKind::Ref: {
        if (!evaluable(*t.items[0], b, outs)) return false;
        for (std::size_t i = 1; i < t.items.size(); ++i) {
          const Term& k = *t.items[i];
          if (k.kind == TermKind::Var) {
            // In `input.a[i]` an unbound `i` is no obstacle: the lookup walks the keys and binds
            // `i` to each.
            if (!is_bound(b, k.slot)) outs.push_back(k.slot);
          } else if (k.kind == TermKind::Array || k.kind == TermKind::Object) {
            std::vector<int> pv;
            // A composite key is computed if possible; otherwise it is matched against the keys,
            // so an unbound `x` in `s[[x, 1]]` gets bound by the members of `s`.
            if (evaluable(k, b, outs)) continue;
            if (!pattern(k, b, pv)) return false;
            outs.insert(outs.end(), pv.begin(), pv.end());
          } else if (!evaluable(k, b, outs)) {
            return false;
          }
        }
        return true;
      }
      case TermKind::Array:
      case TermKind::Set:
      case TermKind::Object:
        for (const auto& x : t.items) {
          if (!evaluable(*x, b, outs)) return false;
        }
        return true;
      case TermKind::ArrayCompr:
      case TermKind::SetCompr:
      case TermKind::ObjectCompr: {
        std::vector<int> free;
        // A comprehension binds nothing outside itself, so each outer variable it reads must be
        // bound beforehand. A variable in `outs` is not enough here.
        free_slots(t, t.slot, free);
        for (int s : free) {
          if (!is_bound(b, s)) return false;
        }
        return true;
      }
      case TermKind::Call: {
        // The output argument receives the answer and is judged as a pattern by expr_safe, not as
        // an input.
        std::size_t n = t.items.size() - (t.has_output ? 1 : 0);
        // Arguments that are bare unbound variables are checked last (their values may come
        // from reference keys in the other arguments), as the evaluator orders them.
        for (int pass = 0; pass < 2; ++pass) {
          for (std::size_t i = 0; i < n; ++i) {
            const Term& a = *t.items[i];
            bool late = a.kind == TermKind::Var && !is_bound(b, a.slot);
            // In `f(x, input.a[x])` with `x` unbound, the first pass takes the reference, which
            // puts `x` in `outs`; the second pass then finds it there.
            if ((pass == 1) != late) continue;
            if (!evaluable(a, b, outs)) return false;
          }
        }
        return true;
      }
    }
    return false;
  }

  // Can a value be unified into `t`? Variables it binds are appended to `outs`.
  bool pattern(const Term& t, const Bound& b, std::vector<int>& outs) const {
    if (t.kind == TermKind::Var) {
      if (!is_bound(b, t.slot)) outs.push_back(t.slot);
      return true;
    }
    if (t.kind == TermKind::Array) {
      for (const auto& x : t.items) {
        if (!pattern(*x, b, outs)) return false;
      }
      return true;
    }
    if (t.kind == TermKind::Object) {
      for (std::size_t i = 0; i + 1 < t.items.size(); i += 2) {
        // The key must be known to look up the member; only the value can bind variables.
        if (!evaluable(*t.items[i], b, outs) || !pattern(*t.items[i + 1], b, outs)) return false;
      }
      return true;
    }
    // Any other term can't be taken apart, so it has to be computed and compared.
    return evaluable(t, b, outs);
  }

  // Slots read inside a nested body that belong to enclosing bodies (below `start`).
  void free_slots(const Term& t, int start, std::vector<int>& out) const {
    if (t.kind == TermKind::Var) {
      // Slots only count up, so a body nested deeper has still higher numbers. One `start`
      // therefore serves for all levels below the term.
      if (t.slot >= 0 && t.slot < start) out.push_back(t.slot);
      return;
    }
    for (const auto& x : t.items) free_slots(*x, start, out);
    if (t.head) free_slots(*t.head, start, out);
    if (t.head2) free_slots(*t.head2, start, out);
    if (t.body) free_body(*t.body, start, out);
  }

  void free_body(const Body& body, int start, std::vector<int>& out) const {
    for (const auto& e : body.exprs) {
      for (const auto& v : e.vars) free_slots(*v, start, out);
      if (e.a) free_slots(*e.a, start, out);
      if (e.b) free_slots(*e.b, start, out);
      if (e.c) free_slots(*e.c, start, out);
      // Only the value of a `with` reads variables; its target is a path of constants or a
      // function.
      for (const auto& w : e.withs) free_slots(*w.value, start, out);
      if (e.body) free_body(*e.body, start, out);
    }
  }

  bool unify_safe(const Term& a, const Term& c, const Bound& b, std::vector<int>& outs) const {
    std::vector<std::pair<const Term*, const Term*>> pairs;
    if (structural_pairs(a, c, pairs)) {
      // Pairs are retried until none is left, each success feeding the next. In `[x, y] = [y, 1]`
      // the pair (x, y) fails at first, (y, 1) binds `y`, and the second round binds `x` from it.
      // The copy keeps these trial bindings away from the caller.
      Bound nb = b;
      std::vector<bool> done(pairs.size(), false);
      std::size_t left = pairs.size();
      while (left > 0) {
        bool progress = false;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
          if (done[i]) continue;
          std::vector<int> o;
          if (unify_safe(*pairs[i].first, *pairs[i].second, nb, o)) {
            for (int s : o) nb[static_cast<std::size_t>(s)] = 1;
            outs.insert(outs.end(), o.begin(), o.end());
            done[i] = true;
            --left;
            progress = true;
          }
        }
        // A full round without success can't be followed by a better one, as nothing new was
        // bound.
        if (!progress) return false;
      }
      return true;
    }
    std::vector<int> o1;
    if (evaluable(a, b, o1)) {
      // What evaluating one side binds is known when the other is matched, as `i` is in
      // `input.a[i] = [i, x]`. If this direction fails, the reverse is tried from the original
      // bindings, and `outs` is filled only on success.
      Bound nb = b;
      for (int s : o1) nb[static_cast<std::size_t>(s)] = 1;
      std::vector<int> o2;
      if (pattern(c, nb, o2)) {
        outs.insert(outs.end(), o1.begin(), o1.end());
        outs.insert(outs.end(), o2.begin(), o2.end());
        return true;
      }
    }
    std::vector<int> o3;
    if (evaluable(c, b, o3)) {
      Bound nb = b;
      for (int s : o3) nb[static_cast<std::size_t>(s)] = 1;
      std::vector<int> o4;
      if (pattern(a, nb, o4)) {
        outs.insert(outs.end(), o3.begin(), o3.end());
        outs.insert(outs.end(), o4.begin(), o4.end());
        return true;
      }
    }
    return false;
  }

  bool expr_safe(const Expr& e, const Bound& b, std::vector<int>& outs) const {
    for (const auto& w : e.withs) {
      std::vector<int> o;  // a replacement's value is known before its expression runs
      // A value that would have to bind something, such as `input.a[i]` with `i` unbound, makes
      // the literal wait until another binds it.
      if (!evaluable(*w.value, b, o) || !o.empty()) return false;
    }
    switch (e.kind) {
      case ExprKind::SomeDecl:
        return true;
      case ExprKind::Term:
        if (e.a->kind == TermKind::Call && e.a->has_output) {
          if (!evaluable(*e.a, b, outs)) return false;
          // The inputs come first, so variables they bind count as known when the answer is
          // matched against the last argument.
          Bound nb = b;
          for (int s : outs) nb[static_cast<std::size_t>(s)] = 1;
          return pattern(*e.a->items.back(), nb, outs);
        }
        return evaluable(*e.a, b, outs);
      case ExprKind::Unify:
      case ExprKind::Assign:
        return unify_safe(*e.a, *e.b, b, outs);
      case ExprKind::SomeIn: {
        if (!evaluable(*e.c, b, outs)) return false;
        Bound nb = b;
        for (int s : outs) nb[static_cast<std::size_t>(s)] = 1;
        // The key and value are patterns matched against each member, after the collection has
        // been computed.
        if (e.a && !pattern(*e.a, nb, outs)) return false;
        return pattern(*e.b, nb, outs);
      }
      case ExprKind::Every:
        return evaluable(*e.c, b, outs);
    }
    return false;
  }

  // Marks the variables of a term through its items only. Names inside a comprehension's head or
  // body stay local to it and are not marked.
  void mark_all(const Term& t, Bound& b) const {
    if (t.kind == TermKind::Var && t.slot >= 0) b[static_cast<std::size_t>(t.slot)] = 1;
    for (const auto& x : t.items) mark_all(*x, b);
  }

  // Schedules nested bodies (comprehensions, every) inside an expression chosen with `b`.
  void schedule_nested_term(Term& t, const Bound& b) {
    if (t.body) {
      // A copy, so that what the nested body binds does not leak into the enclosing one. The head
      // is checked against the bindings left at the end of the body.
      Bound nb = b;
      nb.resize(static_cast<std::size_t>(nslots_ + 1), 0);
      schedule(*t.body, nb);
      require(*t.head, nb);
      if (t.head2) require(*t.head2, nb);
    }
    for (auto& x : t.items) schedule_nested_term(*x, b);
  }

  // Places, over and over, the earliest remaining literal that can run with what is bound so far.
  // In `x > 1; x := input.a` the assignment comes first and the comparison second, while a body
  // already in a workable order keeps it. On return `b` also holds what the body binds, which
  // rule() needs for the head.
  void schedule(Body& body, Bound& b) {
    std::vector<Expr> pending = std::move(body.exprs);
    std::vector<bool> used(pending.size(), false);
    std::vector<Expr> ordered;
    ordered.reserve(pending.size());
    std::size_t left = pending.size();
    std::size_t first = 0;  // literals before it are all placed
    while (left > 0) {
      bool found = false;
      while (first < pending.size() && used[first]) ++first;
      for (std::size_t i = first; i < pending.size(); ++i) {
        if (used[i]) continue;
        Expr& e = pending[i];
        std::vector<int> outs;
        // Each try is charged for the size of the bindings, which the safety tests may copy. With
        // 200 literals in the worst order and 300 slots there are 200 + 199 + ... + 1 = 20100
        // tries of 302 each, about 6 million. The sum runs over all bodies of the rule, nested
        // ones included.
        work_ += 1 + b.size();
        if (work_ > limits::kMaxOrderingWork) {
          fail(ErrorCode::Limit, "rule too large to order its literals", e.loc);
        }
        if (!expr_safe(e, b, outs)) continue;
        // A negated literal can't bind a variable for others. `not input.a[i]` waits until another
        // literal binds `i`, whereas `not input.a[_]` may run at once, because nobody else reads a
        // wildcard.
        if (e.negated) {
          bool ok = true;
          for (int s : outs) {
            if (!wild_[static_cast<std::size_t>(s)]) ok = false;
          }
          if (!ok) continue;
        }
        // Nested bodies see what was bound before this literal (and, for every, its vars).
        for (TermPtr* tp : {&e.a, &e.b, &e.c}) {
          if (*tp) schedule_nested_term(**tp, b);
        }
        for (auto& w : e.withs) schedule_nested_term(*w.value, b);
        if (e.kind == ExprKind::Every) {
          // The body of an `every` knows the key and value variables and what its domain binds, in
          // a copy that is dropped afterwards.
          Bound nb = b;
          nb.resize(static_cast<std::size_t>(nslots_ + 1), 0);
          for (int s : outs) nb[static_cast<std::size_t>(s)] = 1;
          if (e.a) nb[static_cast<std::size_t>(e.a->slot)] = 1;
          nb[static_cast<std::size_t>(e.b->slot)] = 1;
          schedule(*e.body, nb);
        }
        // Negated literals and `every` leave nothing bound behind them.
        if (!e.negated && e.kind != ExprKind::Every) {
          for (int s : outs) b[static_cast<std::size_t>(s)] = 1;
          if (e.kind == ExprKind::Unify || e.kind == ExprKind::Assign) {
            // After a unification both sides are known in full, whichever of them was computed.
            mark_all(*e.a, b);
            mark_all(*e.b, b);
          }
        }
        used[i] = true;
        --left;
        // Moves the literal out, so `pending[i]` must not be read again; `used` keeps later rounds
        // away from it.
        ordered.push_back(std::move(e));
        found = true;
        break;
      }
      if (!found) {
        // No remaining literal can run. The first of them is reported, and since report_unsafe
        // throws, the loop does not come to a second.
        for (std::size_t i = 0; i < pending.size(); ++i) {
          if (!used[i]) report_unsafe(pending[i], b);
        }
      }
    }
    body.exprs = std::move(ordered);
  }

  void require(const Term& t, const Bound& b) {
    std::vector<int> outs;
    // `outs` is ignored: a head may hold a reference with unbound keys, as evaluating it binds
    // them. Other unbound variables end the compilation.
    if (evaluable(t, b, outs)) return;
    int s = first_unbound(t, b);
    fail(ErrorCode::Compile,
         "var " + (s >= 0 ? names_[static_cast<std::size_t>(s)] : std::string("_")) + " is unsafe",
         t.loc);
  }

  int first_unbound(const Term& t, const Bound& b) const {
    if (t.kind == TermKind::Var && t.slot >= 0 && !is_bound(b, t.slot)) return t.slot;
    for (const auto& x : t.items) {
      int s = first_unbound(*x, b);
      if (s >= 0) return s;
    }
    // Only a comprehension has a head. Its own variables are not at fault, so the outer ones it
    // reads are the candidates.
    if (t.head) {
      std::vector<int> free;
      free_slots(t, t.slot, free);
      for (int s : free) {
        if (!is_bound(b, s)) return s;
      }
    }
    return -1;
  }

  [[noreturn]] void report_unsafe(const Expr& e, const Bound& b) {
    // Names the first unbound variable in the order of the operands and then the `with` values;
    // "_" stands in if none is found.
    int s = -1;
    for (const Term* t : {e.a.get(), e.b.get(), e.c.get()}) {
      if (t != nullptr && s < 0) s = first_unbound(*t, b);
    }
    for (const auto& w : e.withs) {
      if (s < 0) s = first_unbound(*w.value, b);
    }
    std::string name = s >= 0 ? names_[static_cast<std::size_t>(s)] : std::string("_");
    fail(ErrorCode::Compile, "var " + name + " is unsafe", e.loc);
  }

  const Program& prog_;
  const ast::Module* mod_;
  std::string module_;
  std::vector<std::string> pkg_;
  // Points into the module's import list, so the module must outlive the resolver.
  std::unordered_map<std::string, const ast::Import*> imports_;
  // The innermost scope is at the back. Popping one forgets its names, but the slots stay taken.
  std::vector<std::unordered_map<std::string, int>> scopes_;
  std::vector<std::string> names_;
  std::vector<char> wild_;
  // Never goes down, so each variable in a rule and its else chain has a number of its own, and
  // nested bodies have higher ones than the body around them.
  int nslots_ = 0;
  std::uint64_t work_ = 0;
};

// A depth-first search that keeps its own stack, so a long chain of rules doesn't deepen the call
// stack. Each entry is a rule set with the index of its next dependency to follow. Meeting a set
// that is still on the stack means a cycle.
void check_recursion(const Program& p, const std::vector<std::vector<int>>& deps) {
  std::size_t n = p.rulesets.size();
  std::vector<int> color(n, 0);  // 0 new, 1 on the stack, 2 done
  std::vector<int> parent(n, -1);
  for (std::size_t start = 0; start < n; ++start) {
    if (color[start] != 0) continue;
    std::vector<std::pair<int, std::size_t>> stack{{static_cast<int>(start), 0}};
    color[start] = 1;
    while (!stack.empty()) {
      auto& [node, idx] = stack.back();
      const auto& out = deps[static_cast<std::size_t>(node)];
      if (idx >= out.size()) {
        color[static_cast<std::size_t>(node)] = 2;
        stack.pop_back();
        continue;
      }
      // The index must move on before the push further down, which may reallocate the stack and
      // leave `node` and `idx` dangling.
      int next = out[idx++];
      if (color[static_cast<std::size_t>(next)] == 1) {
        // A cycle: from `next` up the stack to `node`.
        std::string chain;
        bool in = false;
        for (const auto& [sn, si] : stack) {
          if (sn == next) in = true;
          if (in) chain += "data." + dotted(p.rulesets[static_cast<std::size_t>(sn)]->path) + " -> ";
        }
        const RuleSet& rs = *p.rulesets[static_cast<std::size_t>(next)];
        // The name that closes the cycle is repeated at the end: "data.a -> data.b -> data.a".
        chain += "data." + dotted(rs.path);
        // A set without ordinary definitions exists because of its default rule, so the error is
        // placed there.
        const ast::Rule* r = rs.defs.empty() ? rs.default_rule : rs.defs[0];
        throw Failure{ErrorCode::Compile, "recursion found: " + chain,
                      rs.modules.empty() ? rs.default_module : rs.modules[0],
                      r != nullptr ? r->loc : Loc{}};
      }
      if (color[static_cast<std::size_t>(next)] == 0) {
        color[static_cast<std::size_t>(next)] = 1;
        stack.emplace_back(next, 0);
      }
    }
  }
}

// The rule's name and the constant names of its head's path.
std::vector<std::string> head_names(const Rule& r) {
  std::vector<std::string> out{r.name};
  out.insert(out.end(), r.names.begin(), r.names.end());
  return out;
}

// A rule whose head path lies below another rule's: the upper rule must make an object that
// the lower one adds keys to (a partial object rule, or a set rule with keys below its path).
void check_extents(Program& p) {
  for (auto& rs : p.rulesets) {
    const Node* n = p.node(rs->path);
    std::vector<std::string> below;
    std::vector<std::pair<const Node*, std::vector<std::string>>> stack;
    for (const auto& name : n->order) {
      const Node* c = n->children.at(name).get();
      // Only nodes made by rule heads count; a node that exists merely as part of a package path
      // is passed over.
      if (c->from_rule) stack.emplace_back(c, std::vector<std::string>{name});
    }
    while (!stack.empty()) {
      auto [c, rel] = std::move(stack.back());
      stack.pop_back();
      if (c->rules != nullptr) {
        std::vector<std::string> full = rs->path;
        full.insert(full.end(), rel.begin(), rel.end());
        below.push_back("data." + dotted(full));
      }
      for (const auto& name : c->order) {
        const Node* g = c->children.at(name).get();
        if (!g->from_rule) continue;
        auto r2 = rel;
        r2.push_back(name);
        stack.emplace_back(g, std::move(r2));
      }
    }
    if (below.empty()) continue;
    bool object = rs->kind == RuleKind::PartialObject || (rs->kind == RuleKind::PartialSet && rs->keyed);
    if (!object) {
      // Sorted so that the message lists the rules in the same order each time.
      std::sort(below.begin(), below.end());
      std::string list;
      for (const auto& b : below) list += (list.empty() ? "" : ", ") + b;
      const Rule* r = rs->defs.empty() ? rs->default_rule : rs->defs[0];
      throw Failure{ErrorCode::Compile, "rule data." + dotted(rs->path) + " conflicts with [" + list + "]",
                    rs->modules.empty() ? rs->default_module : rs->modules[0], r != nullptr ? r->loc : Loc{}};
    }
    // From here on a reference to this path also reads the rules below it. add_dep_ref then keeps
    // walking past the rule, and mark_pure treats the set as impure.
    rs->merges = true;
  }
}

Error to_error(const Failure& f) {
  Error e;
  e.code = f.code;
  e.text = f.text;
  e.module = f.module;
  e.line = f.loc.line;
  e.column = f.loc.column;
  return e;
}

}  // namespace

namespace {

// Whether a term, body or rule reads the input, calls a host function or the clock, or
// replaces a document or function with `with`: its value may differ between two evaluations
// over the same data.
bool reads_more_than_data(const ast::Body& b);

bool reads_more_than_data(const ast::Term& t) {
  // Goes by the slot and not the name, so a local variable called `input` doesn't count. This
  // holds only after the Resolver has set slots and call targets.
  if (t.kind == TermKind::Var && t.slot == kSlotInput) return true;
  if (t.kind == TermKind::Call) {
    if (t.call == ast::CallKind::Native) return true;
    if (t.call == ast::CallKind::Builtin &&
        std::string_view(builtins::table()[static_cast<std::size_t>(t.slot)].name) == "time.now_ns") {
      return true;
    }
  }
  for (const auto& x : t.items) {
    if (reads_more_than_data(*x)) return true;
  }
  if (t.head && reads_more_than_data(*t.head)) return true;
  if (t.head2 && reads_more_than_data(*t.head2)) return true;
  return t.body && reads_more_than_data(*t.body);
}

bool reads_more_than_data(const ast::Body& b) {
  for (const auto& e : b.exprs) {
    // The mere presence of a `with` is enough, whatever it replaces.
    if (!e.withs.empty()) return true;
    for (const auto* x : {e.a.get(), e.b.get(), e.c.get()}) {
      if (x != nullptr && reads_more_than_data(*x)) return true;
    }
    for (const auto& v : e.vars) {
      if (reads_more_than_data(*v)) return true;
    }
    if (e.body && reads_more_than_data(*e.body)) return true;
  }
  return false;
}

bool rule_reads_more_than_data(const ast::Rule& r) {
  for (const ast::Rule* cur = &r; cur != nullptr; cur = cur->else_rule.get()) {
    for (const auto* x : {cur->key.get(), cur->value.get()}) {
      if (x != nullptr && reads_more_than_data(*x)) return true;
    }
    for (const auto& x : cur->args) {
      if (reads_more_than_data(*x)) return true;
    }
    for (const auto& x : cur->prefix) {
      if (reads_more_than_data(*x)) return true;
    }
    if (reads_more_than_data(cur->body)) return true;
  }
  return false;
}

// A rule set is pure when none of its definitions reads more than the data and every rule set
// it depends on is pure; one whose value takes in the rules below its path is not.
void mark_pure(Program& p, const std::vector<std::vector<int>>& deps) {
  const std::size_t n = p.rulesets.size();
  // Indexed by rule set id, which equals the position in `rulesets`. All start as pure and can
  // only lose the mark.
  p.pure.assign(n, 1);
  for (const auto& rs : p.rulesets) {
    bool impure = rs->merges;
    for (const ast::Rule* r : rs->defs) impure = impure || rule_reads_more_than_data(*r);
    if (rs->default_rule != nullptr) impure = impure || rule_reads_more_than_data(*rs->default_rule);
    if (impure) p.pure[static_cast<std::size_t>(rs->id)] = 0;
  }
  // Impurity spreads to the dependents until nothing changes (at most one round per rule set).
  for (bool changed = true; changed;) {
    changed = false;
    // If 0 depends on 1, 1 on 2, and 2 is impure, the first round still sees 1 as pure when it
    // looks at 0 and then marks 1; the second marks 0, and the third changes nothing and ends the
    // loop.
    for (std::size_t id = 0; id < n; ++id) {
      if (p.pure[id] == 0) continue;
      for (int d : deps[id]) {
        if (p.pure[static_cast<std::size_t>(d)] == 0) {
          p.pure[id] = 0;
          changed = true;
          break;
        }
      }
    }
  }
}

// Constant text keys, from a text or an array term or value of texts.
bool constant_keys(const Term& t, std::vector<Value>& out) {
  if (t.kind == TermKind::Scalar && t.value.is_string()) {
    out.push_back(t.value);
    return true;
  }
  // Folding has usually turned an array of constants into one constant, so its elements are values
  // and not terms. On a false answer `out` may be partly filled; input_member_path clears it.
  if (t.kind == TermKind::Scalar && t.value.is_array()) {
    for (const Value& v : t.value.items()) {
      if (!v.is_string()) return false;
      out.push_back(v);
    }
    return true;
  }
  if (t.kind != TermKind::Array) return false;
  for (const auto& item : t.items) {
    if (item->kind != TermKind::Scalar || !item->value.is_string()) return false;
    out.push_back(item->value);
  }
  return true;
}

bool empty_collection_term(const Term& t) {
  // An empty collection may be a term without items or, once folded, a constant; both are
  // accepted.
  if (t.kind == TermKind::Array || t.kind == TermKind::Object || t.kind == TermKind::Set) return t.items.empty();
  if (t.kind != TermKind::Scalar) return false;
  const Value& v = t.value;
  return (v.is_array() || v.is_set()) ? v.items().empty() : v.is_object() && v.entries().empty();
}

// The keys of an input reference whose keys are constant texts or variables, the first
// iteration of a body (`x := input.a[id].b[_]`): a variable, unbound there, iterates, and is
// written as a null key. Only short paths with few such keys, so that looking for a value
// stays a shallow walk.
bool input_walk_path(const Term& t, std::vector<Value>& path) {
  constexpr std::size_t kMaxKeys = 16;
  constexpr std::size_t kMaxIterated = 4;
  // Item 0 is the head `input`, hence one more item than keys.
  if (t.kind != TermKind::Ref || t.items.size() < 2 || t.items.size() > kMaxKeys + 1) return false;
  const Term& head = *t.items[0];
  if (head.kind != TermKind::Var || head.slot != kSlotInput) return false;
  std::size_t iterated = 0;
  for (std::size_t i = 1; i < t.items.size(); ++i) {
    const Term& key = *t.items[i];
    if (key.kind == TermKind::Scalar && key.value.is_string()) {
      path.push_back(key.value);
    } else if (key.kind == TermKind::Var && key.slot >= 0 && ++iterated <= kMaxIterated) {
      // The default value is the null that marks an iterated key. `input.a[id].b[_]` gives "a",
      // null, "b", null with two of the four allowed iterations used; a fifth variable rejects the
      // whole path.
      path.emplace_back();
    } else {
      path.clear();
      return false;
    }
  }
  return true;
}

// The keys of a member of the input a term reads: `input.a.b`, or `object.get(input, k, d)`
// with constant keys `k` and an empty collection `d`.
bool input_member_path(const Term& t, std::vector<Value>& path) {
  const auto is_input = [](const Term& v) { return v.kind == TermKind::Var && v.slot == kSlotInput; };
  if (t.kind == TermKind::Ref) {
    // The reference's keys, all constant texts.
    if (input_walk_path(t, path) && std::none_of(path.begin(), path.end(), [](const Value& k) { return k.is_null(); })) {
      // A null key would mean an iteration, whereas a member is one fixed place in the input.
      return true;
    }
    path.clear();
    return false;
  }
  if (t.kind == TermKind::Call && t.call == ast::CallKind::Builtin && !t.has_output && t.items.size() == 3 &&
      std::string_view(builtins::table()[static_cast<std::size_t>(t.slot)].name) == "object.get" &&
      is_input(*t.items[0]) && empty_collection_term(*t.items[2])) {
    // Without keys, object.get would answer the input itself and not a member of it. The empty
    // default means that a missing member gives nothing to iterate.
    if (constant_keys(*t.items[1], path) && !path.empty()) return true;
  }
  path.clear();
  return false;
}

// A definition's first iteration when its body starts with host calls whose arguments are
// constants, then iterates the answer of a host function to one constant text, a member of
// the input at constant keys, or the values of an input reference whose other keys iterate.
FirstIteration first_iteration(const ast::Rule& r) {
  FirstIteration out;
  const auto constant_host_call = [](const Term& t) {
    if (t.kind != TermKind::Call || t.call != ast::CallKind::Native || t.has_output || t.wrong_arity) return false;
    for (const auto& arg : t.items) {
      if (arg->kind != TermKind::Scalar) return false;
    }
    return true;
  };
  // With an else branch the first body does not decide alone, so nothing is recorded.
  if (r.else_rule != nullptr) return out;
  // The opening call is noted on its own, whether or not an iteration is found after it.
  if (!r.body.exprs.empty()) {
    const Expr& e = r.body.exprs.front();
    if (e.kind == ExprKind::Term && !e.negated && e.withs.empty() && constant_host_call(*e.a) &&
        e.a->items.size() == 1 && e.a->items[0]->value.is_string()) {
      out.opening_slot = e.a->slot;
      out.opening_text = e.a->items[0]->value.as_string();
    }
  }
  // Follows the order that schedule has chosen, so this must run after the rule is resolved.
  for (const Expr& e : r.body.exprs) {
    if (!e.withs.empty() || e.negated) return out;
    // An expression, its term and each argument nest one level deeper than the last.
    out.depth += 1;
    if (e.kind == ExprKind::SomeDecl) continue;
    if (e.kind == ExprKind::Term && constant_host_call(*e.a)) {
      out.calls_before.push_back(e.a->slot);
      // For `f("a")` followed by `some x in g("b")`, the first literal adds 1 + 1 + 1 = 3, the
      // second 1, and the sum at the end 1 + 2 + 0 + 8 = 11, which makes 15.
      out.depth += 1 + e.a->items.size();
      continue;
    }
    if (e.kind == ExprKind::SomeIn && constant_host_call(*e.c) && e.c->items.size() == 1 &&
        e.c->items[0]->value.is_string()) {
      out.slot = e.c->slot;
      out.text = e.c->items[0]->value.as_string();
    } else if (e.kind == ExprKind::SomeIn) {
      // A fixed member is preferred. Only if a key iterates is the path taken as a walk, with one
      // more null for the members: `some x in input.a[_].b` gives "a", null, "b", null. The failed
      // first attempt has left the path empty.
      out.reads_input = input_member_path(*e.c, out.input_path);
      if (!out.reads_input && input_walk_path(*e.c, out.input_path)) {
        // Members of the collections the reference reaches.
        out.input_path.emplace_back();
        out.reads_input = out.walks_input = true;
      }
    } else if ((e.kind == ExprKind::Assign || e.kind == ExprKind::Unify) && e.a->kind == TermKind::Var &&
               e.a->slot >= 0) {
      out.reads_input = out.walks_input = input_walk_path(*e.b, out.input_path);
    }
    // Only the first literal that is neither a declaration nor a constant host call is looked at.
    break;
  }
  // The calls matter as what precedes an iteration; without one they are dropped.
  if (out.slot < 0 && !out.reads_input) out.calls_before.clear();
  // The definition itself, the iterated term with its arguments or keys, and some room.
  out.depth += 1 + 2 + out.input_path.size() + 8;
  return out;
}

void note_first_iterations(Program& p) {
  // Points into the first_iterations vectors. These are filled completely in the first loop and no
  // longer grow in the second, which keeps the pointers valid.
  std::vector<const FirstIteration*> paths;  // the distinct input paths (with how they are read), by number
  for (auto& rs : p.rulesets) {
    if (rs->keyed || (rs->kind != RuleKind::PartialSet && rs->kind != RuleKind::PartialObject)) continue;
    // One entry per definition, in the order of `defs`, even when nothing was found for it.
    for (const ast::Rule* r : rs->defs) rs->first_iterations.push_back(first_iteration(*r));
  }
  for (auto& rs : p.rulesets) {
    for (FirstIteration& first : rs->first_iterations) {
      if (!first.reads_input) continue;
      // Numbered only up to the bound: the search stays short however many paths modules read.
      std::size_t id = 0;
      while (id < paths.size() &&
             (paths[id]->walks_input != first.walks_input || paths[id]->input_path != first.input_path)) {
        ++id;
      }
      if (id == paths.size()) {
        // Past the bound a new path keeps its default id, while later ones equal to a numbered
        // path still get that number.
        if (paths.size() == kNumberedInputPaths) continue;
        paths.push_back(&first);
      }
      first.input_path_id = static_cast<int>(id);
    }
  }
}

}  // namespace

// The order of the steps matters: parse everything, build the tree from all modules, settle which
// rules merge, resolve each rule, then run the checks over the whole program. A rule may refer to
// one in a module that comes later, so resolving can't start before the tree is complete.
Result<std::shared_ptr<Program>> program(const std::vector<Source>& sources,
                                         const Natives& natives) {
  auto prog = std::make_shared<Program>();
  prog->natives = natives;
  for (const auto& [name, def] : prog->natives) {
    // A raw pointer to a definition held by prog->natives. Calls store the position in this list,
    // so its order must stay as it is once rules are resolved.
    prog->native_index.push_back(def.get());
    prog->native_names.push_back(name);
  }
  for (const auto& s : sources) {
    // A module parsed beforehand is taken over; if there is none, or take() gives null, the text
    // is parsed here.
    if (auto parsed = s.parsed ? s.parsed->take() : nullptr) {
      prog->modules.push_back(std::move(parsed));
    } else {
      auto m = parse::module(s.name, s.text);
      if (!m.ok()) return m.error();
      prog->modules.push_back(std::move(m.value()));
    }
    // find_function reads this to hide some host functions from the module.
    prog->modules.back()->caller = s.origin == ModuleOrigin::Caller;
  }
  try {
    // The rule tree: one node per package path and rule name.
    for (const auto& m : prog->modules) {
      for (const auto& r : m->rules) {
        Node* n = &prog->root;
        for (const auto& seg : m->package) {
          auto& c = n->children[seg];
          if (!c) {
            c = std::make_unique<Node>();
            c->parent = n;
          }
          n = c.get();
        }
        // For package `a.b` and a head `c.d` the package loop has walked to `a.b`. This one adds
        // `c` and `d`, both marked from_rule, and only the node of `d` gets the rule set.
        std::vector<std::string> rel = head_names(*r);
        for (const auto& seg : rel) {
          auto& c = n->children[seg];
          if (!c) {
            c = std::make_unique<Node>();
            c->parent = n;
          }
          n = c.get();
          n->from_rule = true;
        }
        std::string name = dotted(rel);
        // The first rule to reach a node fixes the kind and arity of the set; later ones are
        // checked against it.
        if (n->rules == nullptr) {
          auto rs = std::make_unique<RuleSet>();
          rs->id = static_cast<int>(prog->rulesets.size());
          rs->path = m->package;
          rs->path.insert(rs->path.end(), rel.begin(), rel.end());
          rs->package = dotted(m->package);
          rs->kind = r->kind;
          rs->arity = r->args.size();
          rs->keyed = !r->prefix.empty();
          // The tree only borrows the rule set. It is owned through a pointer in `rulesets`, so
          // its address survives the growth of that vector.
          n->rules = rs.get();
          prog->rulesets.push_back(std::move(rs));
        }
        RuleSet& rs = *n->rules;
        // Set rules with and without keys before the last one can't share a path, as one builds an
        // object and the other a set. Partial object rules may mix the two, and one keyed rule
        // makes the set keyed.
        bool set_keyed = r->kind == RuleKind::PartialSet && rs.kind == RuleKind::PartialSet &&
                         rs.keyed != !r->prefix.empty();
        if (rs.kind != r->kind || set_keyed) {
          auto text = [](const RuleSet& s, const Rule& x, bool first) {
            RuleKind k = first ? s.kind : x.kind;
            bool keyed = first ? s.keyed : !x.prefix.empty();
            return k == RuleKind::PartialSet && keyed ? "partial object rule" : kind_text(k);
          };
          throw Failure{ErrorCode::Compile,
                        "rule " + name + " is defined both as a " + text(rs, *r, true) +
                            " and as a " + text(rs, *r, false),
                        m->name, r->loc};
        }
        rs.keyed = rs.keyed || !r->prefix.empty();
        if (rs.kind == RuleKind::Function && rs.arity != r->args.size()) {
          throw Failure{ErrorCode::Compile,
                        "function " + name + " is defined with different numbers of arguments",
                        m->name, r->loc};
        }
        if (r->is_default) {
          if (rs.default_rule != nullptr) {
            throw Failure{ErrorCode::Compile, "multiple default rules for " + name, m->name,
                          r->loc};
          }
          rs.default_rule = r.get();
          rs.default_module = m->name;
        } else {
          // `defs` and `modules` are filled together, so the same index gives a definition and the
          // module it came from.
          rs.defs.push_back(r.get());
          rs.modules.push_back(m->name);
        }
      }
    }
    std::vector<Node*> stack{&prog->root};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      for (auto& [k, c] : n->children) {
        n->order.push_back(k);
        stack.push_back(c.get());
      }
      // A fixed order of the children, which check_extents follows.
      std::sort(n->order.begin(), n->order.end());
    }
    // Must precede the resolvers, whose dependency search reads the merge flags set here.
    check_extents(*prog);
    // Names, order and safety, rule by rule.
    std::vector<std::vector<int>> deps(prog->rulesets.size());
    for (const auto& m : prog->modules) {
      for (const auto& r : m->rules) {
        std::vector<std::string> full = m->package;
        for (auto& seg : head_names(*r)) full.push_back(std::move(seg));
        RuleSet* rs = prog->ruleset(full);
        // A new resolver per rule, so slots start at 0 in each and the limit on ordering work
        // applies rule by rule. The dependencies of all rules of a set are pooled below. The set
        // is known to exist, as the first loop made it for this very path.
        Resolver res(*prog, m.get(), m->name, m->package);
        res.rule(*r);
        auto& d = deps[static_cast<std::size_t>(rs->id)];
        d.insert(d.end(), res.deps.begin(), res.deps.end());
      }
    }
    for (auto& d : deps) {
      std::sort(d.begin(), d.end());
      d.erase(std::unique(d.begin(), d.end()), d.end());
    }
    check_recursion(*prog, deps);
    // Needs the slots and call targets from resolving, and the complete dependencies.
    mark_pure(*prog, deps);
    note_first_iterations(*prog);
  } catch (const Failure& f) {
    // The half-built program is released with its pointer; the caller receives only the error.
    return to_error(f);
  }
  return prog;
}

Result<Query> query(const Program& p, std::string_view text) {
  auto body = parse::query(text);
  if (!body.ok()) return body.error();
  try {
    // No module, so neither imports nor bare rule names, and an empty module name in errors. The
    // dependencies gathered are dropped: no rule can refer to a query, so it can't be part of a
    // cycle.
    Resolver res(p, nullptr, "", {});
    return res.query(std::move(body.value()));
  } catch (const Failure& f) {
    return to_error(f);
  }
}

}  // namespace formwork::rego::compile
