#pragma once
// The syntax tree of a module, as the parser builds it and the compiler annotates it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formwork/rego/value.hpp"

namespace formwork::rego::ast {

// The names of a rule or import path joined by ".".
inline std::string join_path(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& name : path) {
    if (!out.empty()) out.push_back('.');
    out += name;
  }
  return out;
}

struct Loc {
  int line = 0;
  int column = 0;
};

struct Body;
struct Term;
using TermPtr = std::unique_ptr<Term>;

enum class TermKind { Scalar, Var, Ref, Array, Object, Set, ArrayCompr, SetCompr, ObjectCompr, Call };

// What a call resolves to, filled by the compiler.
enum class CallKind { Unresolved, Builtin, Native, Function };

// The fields every evaluation step reads (kind, call, slot, the flags, value, items and the
// constant key's place) come first, so that a step reads few cache lines of a term.
struct Term {
  TermKind kind = TermKind::Scalar;
  CallKind call = CallKind::Unresolved;
  // Var: its local slot (compiler); Call: the native index; comprehension: the first slot
  // of its body's scope (slots below belong to enclosing bodies).
  int slot = -1;
  bool has_output = false;  // Call: the last argument receives the result
  bool wrong_arity = false;  // Call of a host function: fails when evaluated
  bool op = false;  // Call written as an operator (`a + b`): always the builtin
  bool wildcard = false;  // Var written as `_`
  Value value;          // Scalar
  // Array, Set: elements. Object: key, value, key, value... Ref: head, then path terms
  // (a `.name` path element is a string scalar). Call: arguments.
  std::vector<TermPtr> items;
  // A constant key of a reference: where it sat in the last object it was looked up in, and
  // the node of the rule tree it last led to (a compile::Node, which knows its parent).
  struct PlaceHint {
    mutable std::atomic<std::uint32_t> at{0};
    mutable std::atomic<const void*> node{nullptr};
    PlaceHint() = default;
    PlaceHint(const PlaceHint&) noexcept {}
    PlaceHint& operator=(const PlaceHint&) noexcept { return *this; }
  } place;
  Loc loc;
  int height = 0;  // parser: height of the tree below (0 until measured)
  std::string name;     // Var: its name; Call: the function's name as written (dotted)
  TermPtr head;   // comprehension: its element term (the key term for an object comprehension)
  TermPtr head2;  // object comprehension: its value term
  std::unique_ptr<Body> body;  // comprehension body
  std::vector<std::string> fn_path;  // Function: the package path and rule name
};

enum class ExprKind { Term, Unify, Assign, SomeDecl, SomeIn, Every };

// `with <target> as <value>`: the input or a base document replaced while one expression runs.
struct With {
  Loc loc;
  TermPtr target;  // a reference to input or data, or a function's name; kept as written
  TermPtr value;
  bool data = false;              // compiler: the target is under data (else under input)
  std::vector<std::string> path;  // compiler: the target's keys after input or data
  // compiler: the target is a function or builtin (`with count as mock_count`), called as
  // `kind`/`slot` name it; replaced by the function `by`/`by_slot`, or, when `by` stays
  // unresolved, by `value` as the answer of every call.
  bool function = false;
  CallKind kind = CallKind::Unresolved;
  int slot = -1;
  CallKind by = CallKind::Unresolved;
  int by_slot = -1;
};

struct Expr {
  ExprKind kind = ExprKind::Term;
  bool negated = false;
  int scope = 0;  // Every (compiler): first slot of its body's scope
  TermPtr a;  // Term: the term; Unify/Assign: left side; SomeIn/Every: key (may be null)
  TermPtr b;  // Unify/Assign: right side; SomeIn/Every: value
  TermPtr c;  // SomeIn/Every: collection
  std::vector<With> withs;
  Loc loc;
  std::vector<TermPtr> vars;  // SomeDecl
  std::unique_ptr<Body> body;  // Every
};

struct Body {
  std::vector<Expr> exprs;
  int nslots = 0;  // compiler: slots of the enclosing rule used up to here
};

enum class RuleKind { Complete, PartialSet, PartialObject, Function };

struct Rule {
  RuleKind kind = RuleKind::Complete;
  int nslots = 0;  // compiler: local slots of this rule and its else chain
  TermPtr key;                // PartialSet member, PartialObject key
  TermPtr value;              // value (null when the rule's value is `true`)
  std::unique_ptr<Rule> else_rule;
  Body body;
  std::vector<TermPtr> args;  // Function
  Loc loc;
  bool is_default = false;
  std::string name;
  // A head written with a path (`a.b.c := 1`, `deny.s3[n] := m`): the constant names after
  // `name` that lead to the rule's document, then the keys computed below it (`prefix`) that
  // lead to the set member or object key.
  std::vector<std::string> names;
  std::vector<TermPtr> prefix;
};

struct Import {
  Loc loc;
  std::vector<std::string> path;  // starts with "data" or "input"
  std::string alias;
};

struct Module {
  std::string name;
  bool caller = false;  // added as a caller's module: calls only host functions of every module
  Loc package_loc;
  std::vector<std::string> package;
  std::vector<Import> imports;
  std::vector<std::unique_ptr<Rule>> rules;
};

// A readable dump of the tree, one construct per line, for tests and debugging.
std::string dump(const Module& m);
std::string dump(const Body& b);

}  // namespace formwork::rego::ast
