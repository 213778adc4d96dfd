// Tree-walking evaluation with error and unknown absorption.
#include <algorithm>
#include <array>

#include "formwork/cel/builtins.hpp"
#include "formwork/cel/limits.hpp"
#include "formwork/cel/program.hpp"

namespace formwork::cel {

namespace {

// Names that evaluate to a type value when no variable of that name is found first.
bool is_type_name(std::string_view n) {
  static constexpr std::array<std::string_view, 12> kTypes = {
      "int", "uint", "double", "bool", "string", "bytes", "list", "map", "null_type", "type",
      "google.protobuf.Duration", "google.protobuf.Timestamp"};
  for (auto t : kTypes)
    if (t == n) return true;
  return false;
}

// Runs one evaluation by recursing over the tree. Errors and unknowns travel as ordinary values,
// so each method that takes an operand has to test for them before using it. The budget and the
// stack of macro variables are shared by the whole recursion.
class Evaluator {
 public:
  Evaluator(const Program::Impl& prog, const Context& ctx, std::uint64_t limit)
      : prog_(prog), ctx_(ctx), budget_(limit) {}

  Value run() { return eval(prog_.ast.root); }
  Budget& budget() { return budget_; }

 private:
  Value eval(const Node* n) {
    // Every visited node costs one step, which bounds the work whatever the shape of the tree.
    if (!budget_.charge(1)) return Value::error(budget_.failure());
    Value v = eval_node(n);
    // Offset 0 means not set yet, so positions are stored plus one: a failure at offset 0 is kept
    // as 1. The innermost node sets it first and its parents leave it alone, so the error points
    // at the part that failed.
    if (v.is_error() && v.error_offset() == 0) v.set_error_offset(n->offset + 1);
    return v;
  }

  Value eval_node(const Node* n) {
    switch (n->kind) {
      case NodeKind::Literal: return n->value;
      case NodeKind::Ident: return ident(n);
      case NodeKind::Select: return select(n);
      case NodeKind::Has: return has(n);
      case NodeKind::Call: return call(n);
      case NodeKind::List: return list(n);
      case NodeKind::Map: return map(n);
      case NodeKind::And: return logic(n, false);
      case NodeKind::Or: return logic(n, true);
      case NodeKind::Cond: return cond(n);
      case NodeKind::Macro: return macro(n);
    }
    return Value::error("unsupported expression");
  }

  // Searches from the newest entry, so the variable of an inner macro hides an outer one of the
  // same name.
  const Value* local(std::string_view name) const {
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  }

  // Candidates run from the longest container prefix to the plain name, and the first one the
  // context knows wins.
  const Value* resolve(const Node* n) const {
    for (const std::string& c : n->candidates)
      if (const Value* v = ctx_.variable(c)) return v;
    return nullptr;
  }

  // A macro variable comes first, then a context variable, then a type name, so a variable called
  // "int" hides the type. A name with a leading dot skips the macro variables.
  Value ident(const Node* n) {
    if (!n->root)
      if (const Value* v = local(n->name)) return *v;
    if (const Value* v = resolve(n)) return *v;
    if (is_type_name(n->name)) return Value::type(n->name);
    return undeclared(n->name);
  }

  Value undeclared(const std::string& name) const {
    if (name.starts_with("google.protobuf."))
      return Value::error("protobuf type '" + name + "' is not supported");
    return Value::error("undeclared reference to '" + name + "' (in container '" + prog_.container + "')");
  }

  // The leftmost name of a qualified chain, when the chain is all names.
  static const Node* chain_root(const Node* n) {
    while (n->kind == NodeKind::Select) n = n->args[0];
    return n;
  }

  // A chain such as a.b.c may be a variable of that full name or a field of something shorter. The
  // full name is tried first; otherwise the operand a.b is evaluated by this same method, so the
  // longest known name wins and the rest become field lookups.
  Value select(const Node* n) {
    if (!n->qualified.empty()) {
      const Node* root = chain_root(n);
      // When the first name is a macro variable, the chain means fields of that variable, and
      // context variables with the dotted name must not take over.
      if (root->root || !local(root->name)) {
        if (const Value* v = resolve(n)) return *v;
        if (is_type_name(n->qualified)) return Value::type(n->qualified);
        // Without this return the operand would be evaluated next and the error would name only a
        // shorter part of the chain.
        if (n->qualified.starts_with("google.protobuf.")) return undeclared(n->qualified);
      }
    }
    Value operand = eval(n->args[0]);
    return field(operand, n->name, false);
  }

  // Only a missing last key gives false. The operand is evaluated normally, so in has(a.b.c) a
  // missing b is still an error.
  Value has(const Node* n) { return field(eval(n->args[0]), n->name, true); }

  static Value field(const Value& operand, const std::string& name, bool test) {
    if (operand.is_error() || operand.is_unknown()) return operand;
    if (operand.kind() == Kind::Map) {
      const Value* v = operand.as_map().find(std::string_view(name));
      if (test) return Value::boolean(v != nullptr);
      if (!v) return Value::error("no such key: '" + name + "'");
      return *v;
    }
    return Value::error("type '" + std::string(operand.type_name()) + "' does not support field selection");
  }

  // Evaluates every argument; the first unknown, else the first error, wins.
  bool args_of(const Node* n, std::vector<Value>& out, Value& bad) {
    // The err pointer below refers into this vector, so the space is reserved up front; a
    // reallocation during push_back would leave it dangling.
    out.reserve(n->args.size());
    const Value* err = nullptr;
    bool unknown = false;
    for (const Node* a : n->args) {
      out.push_back(eval(a));
      if (out.back().is_unknown()) unknown = true;
      else if (out.back().is_error() && !err) err = &out.back();
    }
    if (unknown) {
      bad = Value::unknown();
      return false;
    }
    if (err) {
      bad = *err;
      return false;
    }
    return true;
  }

  // Arguments are evaluated before the function is looked up, so a failing argument is reported
  // ahead of an unbound name, and functions never see error or unknown arguments.
  Value call(const Node* n) {
    std::vector<Value> args;
    Value bad;
    if (!args_of(n, args, bad)) return bad;
    // The context is asked first, so a host function replaces a builtin of the same name, whatever
    // the argument count.
    if (const HostFunction* fn = ctx_.function(n->name)) {
      HostResult r = (*fn)(std::span<const Value>(args));
      if (auto* msg = std::get_if<std::string>(&r)) return Value::error(*msg);
      Value v = std::get<Value>(std::move(r));
      return counted(std::move(v));
    }
    const auto* rows = n->builtins;
    if (!rows) return Value::error("unbound function '" + n->name + "'");
    const int argc = static_cast<int>(args.size());
    // The first row that fits the argument count and call style is used and later rows are not
    // tried, so the order of rows matters. Argument types are not looked at here.
    for (const Builtin* b : *rows) {
      if (argc < b->min_args || argc > b->max_args) continue;
      if (n->receiver ? b->style == Style::Global : b->style == Style::Member) continue;
      CallArgs c{std::span<const Value>(args), budget_};
      return b->fn(c);
    }
    return no_overload(n->name, args);
  }

  // Host results count toward the output limit (builtins count what they build).
  Value counted(Value v) {
    if (!budget_.produce(output_size(v))) return Value::error(budget_.failure());
    return v;
  }

  Value list(const Node* n) {
    std::vector<Value> items;
    Value bad;
    // One unknown or failing element makes the whole list unknown or an error.
    if (!args_of(n, items, bad)) return bad;
    if (!budget_.produce(items.size() * sizeof(Value))) return Value::error(budget_.failure());
    return Value::list(std::move(items));
  }

  // Arguments alternate between key and value: {1: 2, 3: 4} arrives as four parts and is read at i
  // = 0 and i = 2.
  Value map(const Node* n) {
    std::vector<Value> parts;
    Value bad;
    if (!args_of(n, parts, bad)) return bad;
    if (!budget_.produce(parts.size() * sizeof(Value))) return Value::error(budget_.failure());
    auto m = std::make_shared<MapValue>();
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      const Kind k = parts[i].kind();
      // Only these four kinds can be keys; a double, for example, is refused.
      if (k != Kind::Bool && k != Kind::Int && k != Kind::Uint && k != Kind::String)
        return Value::error("unsupported key type '" + std::string(parts[i].type_name()) + "'");
      if (!m->insert(parts[i], parts[i + 1])) return Value::error("repeated key in map literal");
    }
    return Value::map(std::move(m));
  }

  // `a && b` (or `a || b`): a decisive operand (false, or true for ||) wins over errors
  // and unknowns on the other side; unknown wins over error.
  Value logic(const Node* n, bool is_or) {
    Value a = eval(n->args[0]);
    if (a.kind() == Kind::Bool && a.as_bool() == is_or) return a;
    // The right side is evaluated even when the left is an error or unknown, because it may still
    // decide the result.
    Value b = eval(n->args[1]);
    if (b.kind() == Kind::Bool && b.as_bool() == is_or) return b;
    // An operand that is not a bool turns into an error only after both sides had their chance to
    // decide, so 1 || true is still true.
    auto normal = [&](Value v) {
      if (v.kind() == Kind::Bool || v.is_error() || v.is_unknown()) return v;
      return no_overload(is_or ? "_||_" : "_&&_", std::span<const Value>(&v, 1));
    };
    a = normal(std::move(a));
    b = normal(std::move(b));
    if (a.kind() == Kind::Bool) return b;  // a is the neutral value
    if (b.kind() == Kind::Bool) return a;
    if (a.is_unknown()) return a;
    if (b.is_unknown()) return b;
    return a;
  }

  // Only the chosen branch is evaluated, so an error in the other one never shows.
  Value cond(const Node* n) {
    Value c = eval(n->args[0]);
    if (c.is_error() || c.is_unknown()) return c;
    if (c.kind() != Kind::Bool) return no_overload("_?_:_", std::span<const Value>(&c, 1));
    return eval(n->args[c.as_bool() ? 1 : 2]);
  }

  // Holds the macro variable for as long as the loop runs. The destructor pops it on every early
  // return. set() writes to the top entry, which is the right one because scopes opened inside the
  // body are closed before the next item.
  struct Scope {
    Evaluator& e;
    Scope(Evaluator& ev, const std::string& name) : e(ev) { e.locals_.emplace_back(name, Value()); }
    ~Scope() { e.locals_.pop_back(); }
    void set(Value v) { e.locals_.back().second = std::move(v); }
  };

  Value macro(const Node* n) {
    // The range is evaluated before the scope opens, so it cannot see the macro's own variable.
    Value range = eval(n->args[0]);
    if (range.is_error() || range.is_unknown()) return range;
    std::vector<Value> keys;
    const std::vector<Value>* items;
    if (range.kind() == Kind::List) {
      items = &range.as_list();
    } else if (range.kind() == Kind::Map) {
      keys.reserve(range.as_map().size());
      // A map is iterated by its keys, not its values.
      for (const auto& e : range.as_map().entries()) keys.push_back(e.first);
      items = &keys;
    } else {
      return Value::error("expression of type '" + std::string(range.type_name()) + "' cannot be the range of '" +
                          n->qualified + "'");
    }
    Scope scope(*this, n->name);
    const MacroKind kind = n->macro;
    // all / exists: fold with && / ||.
    if (kind == MacroKind::All || kind == MacroKind::Exists) {
      const bool decisive = kind == MacroKind::Exists;
      Value pending;  // the first unknown, else the first error
      bool have_pending = false;
      for (const Value& item : *items) {
        // Each item costs a step on top of what its body is charged.
        if (!budget_.charge(1)) return Value::error(budget_.failure());
        scope.set(item);
        Value p = eval(n->args[1]);
        if (p.kind() == Kind::Bool) {
          // A deciding item ends the loop and drops any pending error or unknown. For exists, the
          // results error, false, true give true, while error, false, false give the error.
          if (p.as_bool() == decisive) return p;
          continue;
        }
        if (!p.is_error() && !p.is_unknown()) p = no_overload(n->qualified, std::span<const Value>(&p, 1));
        // The first problem is kept, except that an unknown replaces an earlier error.
        if (!have_pending || (p.is_unknown() && !pending.is_unknown())) {
          pending = p;
          have_pending = true;
        }
      }
      // With nothing pending no item decided, so all gives true and exists gives false; an empty
      // range ends the same way.
      return have_pending ? pending : Value::boolean(!decisive);
    }
    if (kind == MacroKind::ExistsOne) {
      std::int64_t count = 0;
      for (const Value& item : *items) {
        if (!budget_.charge(1)) return Value::error(budget_.failure());
        scope.set(item);
        Value p = eval(n->args[1]);
        // Unlike all and exists, a single error or unknown ends the macro at once. The loop does
        // not stop at a second match either, so a later error still surfaces.
        if (p.is_error() || p.is_unknown()) return p;
        if (p.kind() != Kind::Bool) return no_overload(n->qualified, std::span<const Value>(&p, 1));
        if (p.as_bool()) ++count;
      }
      return Value::boolean(count == 1);
    }
    // map / filter build a list.
    std::vector<Value> out;
    for (const Value& item : *items) {
      if (!budget_.charge(1)) return Value::error(budget_.failure());
      scope.set(item);
      // Plain map has no predicate and its transform is argument 1. Filter has a predicate there.
      // The remaining form has both, with the predicate at 1 and the transform at 2.
      if (kind != MacroKind::Map) {
        Value p = eval(n->args[1]);
        if (p.is_error() || p.is_unknown()) return p;
        if (p.kind() != Kind::Bool) return no_overload(n->qualified, std::span<const Value>(&p, 1));
        if (!p.as_bool()) continue;
      }
      // Charged only for items that are kept, and before the list grows.
      if (!budget_.produce(sizeof(Value))) return Value::error(budget_.failure());
      if (kind == MacroKind::Filter) {
        out.push_back(item);
        continue;
      }
      Value t = eval(n->args[kind == MacroKind::Map ? 1 : 2]);
      if (t.is_error() || t.is_unknown()) return t;
      out.push_back(std::move(t));
    }
    return Value::list(std::move(out));
  }

  // The program and context are held by reference and must outlive the evaluator.
  const Program::Impl& prog_;
  const Context& ctx_;
  Budget budget_;
  // Variables of the open macros, innermost last.
  std::vector<std::pair<std::string, Value>> locals_;
};

}  // namespace

// Size of a value as output: text bytes plus a small charge per element, counted with
// an explicit stack and stopped once past the limit.
std::size_t output_size(const Value& root) {
  std::size_t total = 0;
  std::vector<const Value*> stack{&root};
  while (!stack.empty() && total <= Limits::kMaxOutputBytes) {
    const Value* v = stack.back();
    stack.pop_back();
    // Every visited value costs 8, containers included: ["ab", 5] counts 8 + (8 + 2) + 8 = 26.
    // Past the limit the loop stops, so the total then only tells that the limit was passed.
    total += 8;
    switch (v->kind()) {
      case Kind::String:
      case Kind::Bytes: total += v->as_string().size(); break;
      case Kind::List:
        for (const Value& x : v->as_list()) stack.push_back(&x);
        break;
      case Kind::Map:
        for (const auto& [k, x] : v->as_map().entries()) {
          stack.push_back(&k);
          stack.push_back(&x);
        }
        break;
      default: break;
    }
  }
  return total;
}

Result<Value> evaluate(const Program& program, const Context& context, std::uint64_t* cost,
                       std::uint64_t step_limit) {
  const Program::Impl& impl = program.impl();
  Evaluator ev(impl, context, std::min(step_limit, Limits::kMaxCost));
  Value v = ev.run();
  if (cost) *cost = ev.budget().cost();
  // The budget is asked before the value is looked at, because operators such as || can drop an
  // error operand and the value alone would not show that the budget ran out.
  if (ev.budget().exhausted()) return Error{ev.budget().failure(), 0, 0};
  if (v.is_error()) {
    Error e{v.as_string(), 0, 0};
    // Undoes the plus one added when the error was stamped; 0 leaves the error without a position.
    if (v.error_offset() > 0) impl.position(v.error_offset() - 1, e.line, e.column);
    return e;
  }
  // The finished value is measured as a whole because a list literal is charged per element, not
  // for the text inside: [s, s] with a long s counts that text twice only here.
  if (output_size(v) > Limits::kMaxOutputBytes)
    return Error{"evaluation produces more than " + std::to_string(Limits::kMaxOutputBytes) + " bytes", 0, 0};
  return v;
}

}  // namespace formwork::cel
