/*
 * Turns the arena nodes of condition functions into ConditionExpr and ValueExpr trees, and answers
 * questions about those trees. The parse_* entry points start two recursive readers at depth 0;
 * input they cannot read becomes an Invalid or Opaque node in its place, not an error. The
 * remaining functions only read a tree: they write it as display or canonical text, gather the
 * names it uses, or look for unreadable parts. The gathering functions add to the caller's
 * container without clearing it.
 */
#include "formwork/template_model/conditions/expr.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::conditions {
namespace {

// Marks a Ref that names a condition: the target "Condition:IsProd" is read as a reference to
// IsProd.
constexpr std::string_view CONDITION_PREFIX = "Condition:";
constexpr std::string_view PSEUDO_PREFIX = "AWS::";

ValueExpr parse_value_at(const Arena& arena, NodeId id, const ParameterTable& params,
                         std::uint32_t depth);

// Accepts two shapes of the same functions: intrinsic nodes, and plain objects whose single key
// names the function. params is only handed on to parse_value_at, which uses it to tell parameters
// from other Ref targets. A node at depth MAX_EXPR_DEPTH becomes Invalid, which bounds the
// recursion while the rest of the tree is kept.
ConditionExpr parse_condition_at(const Arena& arena, NodeId id, const ParameterTable& params,
                                 std::uint32_t depth) {
  if (depth >= MAX_EXPR_DEPTH) return ConditionExpr::invalid();
  const Node& node = arena.node(id);
  // Keeps one entry per child in written order. An unreadable child becomes Invalid instead of
  // being dropped, so the loss stays visible to expr_has_opaque_value.
  auto parse_list = [&](const std::vector<NodeId>& ids) {
    std::vector<ConditionExpr> out;
    out.reserve(ids.size());
    for (NodeId child : ids) out.push_back(parse_condition_at(arena, child, params, depth + 1));
    return out;
  };

  if (const IntrinsicFn* fn = node.as_intrinsic()) {
    if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) {
      std::string_view target = ref->target;
      if (target.starts_with(CONDITION_PREFIX)) {
        return ConditionExpr::ref(std::string(target.substr(CONDITION_PREFIX.size())));
      }
      return ConditionExpr::invalid();
    }
    if (const auto* a = fn->get_if<IntrinsicFn::And>()) return ConditionExpr::and_(parse_list(a->conditions));
    if (const auto* o = fn->get_if<IntrinsicFn::Or>()) return ConditionExpr::or_(parse_list(o->conditions));
    if (const auto* n = fn->get_if<IntrinsicFn::Not>()) {
      return ConditionExpr::not_(parse_condition_at(arena, n->condition, params, depth + 1));
    }
    if (const auto* e = fn->get_if<IntrinsicFn::Equals>()) {
      return ConditionExpr::equals(parse_value_at(arena, e->left, params, depth + 1),
                                   parse_value_at(arena, e->right, params, depth + 1));
    }
    return ConditionExpr::invalid();
  }

  if (const Node::Object* obj = node.as_object()) {
    // With more than one key it would be unclear which function is meant, and an empty object
    // names none.
    if (obj->members.size() != 1) return ConditionExpr::invalid();
    const Node::Member& m = obj->members.front();
    const Node& value = arena.node(m.value);
    const Node::Array* arr = value.as_array();
    if (m.key == "Fn::And" || m.key == "Fn::Or") {
      if (arr == nullptr) return ConditionExpr::invalid();
      auto children = parse_list(arr->items);
      return m.key == "Fn::And" ? ConditionExpr::and_(std::move(children))
                                : ConditionExpr::or_(std::move(children));
    }
    if (m.key == "Fn::Not") {
      if (arr == nullptr || arr->items.empty()) return ConditionExpr::invalid();
      return ConditionExpr::not_(parse_condition_at(arena, arr->items.front(), params, depth + 1));
    }
    if (m.key == "Condition") {
      if (const std::string* s = value.as_string()) return ConditionExpr::ref(*s);
      return ConditionExpr::invalid();
    }
    if (m.key == "Fn::Equals") {
      if (arr == nullptr || arr->items.size() != 2) return ConditionExpr::invalid();
      return ConditionExpr::equals(parse_value_at(arena, arr->items[0], params, depth + 1),
                                   parse_value_at(arena, arr->items[1], params, depth + 1));
    }
    return ConditionExpr::invalid();
  }
  return ConditionExpr::invalid();
}

// Booleans and integers become their text, so true and "true", or 1 and "1", give equal literals.
// Other plain nodes, intrinsics besides Ref and FindInMap, and nodes at the depth limit are
// Opaque.
ValueExpr parse_value_at(const Arena& arena, NodeId id, const ParameterTable& params,
                         std::uint32_t depth) {
  if (depth >= MAX_EXPR_DEPTH) return ValueExpr::opaque();
  const Node& node = arena.node(id);
  if (const auto* b = node.get_if<Node::Bool>()) return ValueExpr::literal(b->value ? "true" : "false");
  if (const auto* i = node.get_if<Node::Int>()) return ValueExpr::literal(std::to_string(i->value));
  if (const auto* s = node.get_if<Node::String>()) return ValueExpr::literal(s->value);
  const IntrinsicFn* fn = node.as_intrinsic();
  if (fn == nullptr) return ValueExpr::opaque();
  if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) {
    // The prefix is tested before the table, so a pseudo parameter is recognised without being in
    // params. A Ref to a name in neither group is Opaque.
    if (std::string_view(ref->target).starts_with(PSEUDO_PREFIX)) return ValueExpr::pseudo(ref->target);
    if (params.contains(ref->target)) return ValueExpr::param(ref->target);
    return ValueExpr::opaque();
  }
  if (const auto* fim = fn->get_if<IntrinsicFn::FindInMap>()) {
    // The name stays "?" when it is not a plain string. The two keys are read as values of their
    // own, since they may be parameters or further lookups.
    std::string map_name = "?";
    if (const std::string* s = arena.node(fim->map_name).as_string()) map_name = *s;
    return ValueExpr::find_in_map(std::move(map_name),
                                  parse_value_at(arena, fim->top_level_key, params, depth + 1),
                                  parse_value_at(arena, fim->second_level_key, params, depth + 1));
  }
  return ValueExpr::opaque();
}

template <class F>
std::string join_mapped(const std::vector<ConditionExpr>& items, std::string_view sep, F&& f) {
  std::string out;
  bool first = true;
  for (const ConditionExpr& e : items) {
    if (!first) out += sep;
    first = false;
    out += f(e);
  }
  return out;
}

// Sorting the child texts makes operand order irrelevant: And(B, A) and And(A, B) both give
// AND(CREF(A),CREF(B)). Repeated children stay, and an And inside an And is not flattened.
std::string canonical_children(std::string_view op, const std::vector<ConditionExpr>& children) {
  std::vector<std::string> texts;
  texts.reserve(children.size());
  for (const ConditionExpr& c : children) texts.push_back(canonical_form(c));
  std::sort(texts.begin(), texts.end());
  std::string out(op);
  out += '(';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    out += texts[i];
  }
  out += ')';
  return out;
}

}  // namespace

// The overloads differ only in where the arena comes from. The depth limit counts from the node
// passed in, not from the template root.
ConditionExpr parse_condition_expr(const TemplateIR& ir, NodeId id, const ParameterTable& params) {
  return parse_condition_at(ir.arena, id, params, 0);
}

ConditionExpr parse_condition_expr(const Arena& arena, NodeId id, const ParameterTable& params) {
  return parse_condition_at(arena, id, params, 0);
}

ValueExpr parse_value_expr(const TemplateIR& ir, NodeId id, const ParameterTable& params) {
  return parse_value_at(ir.arena, id, params, 0);
}

// Quotes tell a literal from the other kinds, as in FindInMap(M, Param(Env), "size"). Quotes
// inside a literal are not escaped.
std::string format_value_expr(const ValueExpr& value) {
  struct V {
    std::string operator()(const ValueExpr::Param& p) const { return fmt::format("Param({})", p.name); }
    std::string operator()(const ValueExpr::Literal& l) const { return fmt::format("\"{}\"", l.text); }
    std::string operator()(const ValueExpr::PseudoParam& p) const { return p.name; }
    std::string operator()(const ValueExpr::FindInMap& f) const {
      return fmt::format("FindInMap({}, {}, {})", f.map_name, format_value_expr(*f.top_key),
                         format_value_expr(*f.second_key));
    }
    std::string operator()(const ValueExpr::Opaque&) const { return "?"; }
  };
  return std::visit(V{}, value.value);
}

// Operands keep their written order, unlike in canonical_form, for example And(Condition(A),
// Not(Equals(Param(Env), "prod"))).
std::string format_condition_expr(const ConditionExpr& expr) {
  struct V {
    std::string operator()(const ConditionExpr::Equals& e) const {
      return fmt::format("Equals({}, {})", format_value_expr(e.left), format_value_expr(e.right));
    }
    std::string operator()(const ConditionExpr::And& a) const {
      return "And(" + join_mapped(a.children, ", ", format_condition_expr) + ")";
    }
    std::string operator()(const ConditionExpr::Or& o) const {
      return "Or(" + join_mapped(o.children, ", ", format_condition_expr) + ")";
    }
    std::string operator()(const ConditionExpr::Not& n) const {
      return "Not(" + format_condition_expr(*n.child) + ")";
    }
    std::string operator()(const ConditionExpr::Condition& c) const { return "Condition(" + c.name + ")"; }
    std::string operator()(const ConditionExpr::Invalid&) const { return "Invalid"; }
  };
  return std::visit(V{}, expr.value);
}

// The tags keep kinds apart: a parameter X gives P(X), a literal X gives L(X). Opaque values all
// give "?", so equal texts that contain one do not show equal values; expr_has_opaque_value finds
// such trees.
std::string canonical_value(const ValueExpr& value) {
  struct V {
    std::string operator()(const ValueExpr::Param& p) const { return "P(" + p.name + ")"; }
    std::string operator()(const ValueExpr::Literal& l) const { return "L(" + l.text + ")"; }
    std::string operator()(const ValueExpr::PseudoParam& p) const { return "PP(" + p.name + ")"; }
    std::string operator()(const ValueExpr::FindInMap& f) const {
      return "MAP(" + f.map_name + "," + canonical_value(*f.top_key) + "," +
             canonical_value(*f.second_key) + ")";
    }
    std::string operator()(const ValueExpr::Opaque&) const { return "?"; }
  };
  return std::visit(V{}, value.value);
}

// Only operand order is normalised: a double Not is kept, and a named condition is written by its
// name, not expanded.
std::string canonical_form(const ConditionExpr& expr) {
  struct V {
    std::string operator()(const ConditionExpr::Equals& e) const {
      std::string a = canonical_value(e.left);
      std::string b = canonical_value(e.right);
      // Equality is symmetric, so the smaller text goes first: Env = prod and prod = Env both give
      // EQ(L(prod),P(Env)).
      if (b < a) std::swap(a, b);
      return "EQ(" + a + "," + b + ")";
    }
    std::string operator()(const ConditionExpr::And& a) const { return canonical_children("AND", a.children); }
    std::string operator()(const ConditionExpr::Or& o) const { return canonical_children("OR", o.children); }
    std::string operator()(const ConditionExpr::Not& n) const { return "NOT(" + canonical_form(*n.child) + ")"; }
    std::string operator()(const ConditionExpr::Condition& c) const { return "CREF(" + c.name + ")"; }
    std::string operator()(const ConditionExpr::Invalid&) const { return "INVALID"; }
  };
  return std::visit(V{}, expr.value);
}

namespace {

// Calls `f` on every node of the tree reachable through Not, And and Or, depth first.
template <class F>
void for_each_node(const ConditionExpr& expr, F&& f) {
  // A parent is visited before its children. A named condition is a leaf: its definition is not
  // followed.
  f(expr);
  if (const auto* a = expr.get_if<ConditionExpr::And>()) {
    for (const ConditionExpr& c : a->children) for_each_node(c, f);
  } else if (const auto* o = expr.get_if<ConditionExpr::Or>()) {
    for (const ConditionExpr& c : o->children) for_each_node(c, f);
  } else if (const auto* n = expr.get_if<ConditionExpr::Not>()) {
    for_each_node(*n->child, f);
  }
}

}  // namespace

// The views point into names stored in expr, so expr must outlive them unchanged;
// collect_condition_refs gives owned copies instead. Both keep duplicates, in tree order.
void condition_ref_names(const ConditionExpr& expr, std::vector<std::string_view>& out) {
  for_each_node(expr, [&](const ConditionExpr& e) {
    if (const auto* c = e.get_if<ConditionExpr::Condition>()) out.emplace_back(c->name);
  });
}

void collect_condition_refs(const ConditionExpr& expr, std::vector<std::string>& out) {
  for_each_node(expr, [&](const ConditionExpr& e) {
    if (const auto* c = e.get_if<ConditionExpr::Condition>()) out.push_back(c->name);
  });
}

// Includes pseudo parameters, unlike collect_param_refs_from_value. FindInMap keys are searched
// too, because the value looked up depends on them. The views point into value.
void parameter_names_of_value(const ValueExpr& value, std::vector<std::string_view>& out) {
  if (const auto* p = value.get_if<ValueExpr::Param>()) {
    out.emplace_back(p->name);
  } else if (const auto* pp = value.get_if<ValueExpr::PseudoParam>()) {
    out.emplace_back(pp->name);
  } else if (const auto* f = value.get_if<ValueExpr::FindInMap>()) {
    parameter_names_of_value(*f->top_key, out);
    parameter_names_of_value(*f->second_key, out);
  }
}

void parameter_names(const ConditionExpr& expr, std::vector<std::string_view>& out) {
  for_each_node(expr, [&](const ConditionExpr& e) {
    if (const auto* eq = e.get_if<ConditionExpr::Equals>()) {
      parameter_names_of_value(eq->left, out);
      parameter_names_of_value(eq->right, out);
    }
  });
}

// Pseudo parameters are left out, so for a parsed value the result holds only names found in the
// parameter table.
void collect_param_refs_from_value(const ValueExpr& value, std::vector<std::string>& out) {
  if (const auto* p = value.get_if<ValueExpr::Param>()) {
    out.push_back(p->name);
  } else if (const auto* f = value.get_if<ValueExpr::FindInMap>()) {
    collect_param_refs_from_value(*f->top_key, out);
    collect_param_refs_from_value(*f->second_key, out);
  }
}

void collect_param_refs_from_expr(const ConditionExpr& expr, std::vector<std::string>& out) {
  for_each_node(expr, [&](const ConditionExpr& e) {
    if (const auto* eq = e.get_if<ConditionExpr::Equals>()) {
      collect_param_refs_from_value(eq->left, out);
      collect_param_refs_from_value(eq->right, out);
    }
  });
}

void collect_param_refs_from_value_into_pairs(const ValueExpr& value, EqualsPairs& out) {
  if (const auto* p = value.get_if<ValueExpr::Param>()) {
    // Adds an empty entry for a new name and leaves literals already gathered under an existing
    // one untouched.
    out.try_emplace(p->name);
  } else if (const auto* pp = value.get_if<ValueExpr::PseudoParam>()) {
    out.try_emplace(pp->name);
  } else if (const auto* f = value.get_if<ValueExpr::FindInMap>()) {
    collect_param_refs_from_value_into_pairs(*f->top_key, out);
    collect_param_refs_from_value_into_pairs(*f->second_key, out);
  }
}

// Groups compared literals by the parameter or pseudo parameter they are compared with. Or(Env =
// prod, dev = Env) gives Env the list prod, dev; a literal compared twice is listed twice.
void collect_equals_pairs(const ConditionExpr& expr, EqualsPairs& out) {
  auto name_of = [](const ValueExpr& v) -> const std::string* {
    if (const auto* p = v.get_if<ValueExpr::Param>()) return &p->name;
    if (const auto* pp = v.get_if<ValueExpr::PseudoParam>()) return &pp->name;
    return nullptr;
  };
  for_each_node(expr, [&](const ConditionExpr& e) {
    const auto* eq = e.get_if<ConditionExpr::Equals>();
    if (eq == nullptr) return;
    const std::string* ln = name_of(eq->left);
    const std::string* rn = name_of(eq->right);
    const auto* ll = eq->left.get_if<ValueExpr::Literal>();
    const auto* rl = eq->right.get_if<ValueExpr::Literal>();
    if (ln != nullptr && rl != nullptr) {
      out[*ln].push_back(rl->text);
    } else if (rn != nullptr && ll != nullptr) {
      out[*rn].push_back(ll->text);
    } else {
      // No name faces a literal directly, as in A = B or a FindInMap compared with a literal. The
      // names are still entered, without adding a literal, so the map shows that they take part.
      collect_param_refs_from_value_into_pairs(eq->left, out);
      collect_param_refs_from_value_into_pairs(eq->right, out);
    }
  });
}

// Recognises one parameter compared with one literal, on either side, under any number of Nots.
// Each Not flips positive: Not(Env = prod) gives false, a double Not gives true. Pseudo
// parameters, lookups, And and Or give none.
std::optional<EqualsTest> extract_equals_test(const ConditionExpr& expr) {
  bool positive = true;
  const ConditionExpr* cur = &expr;
  // Not chains are walked in a loop: their length is not bounded by the tree walks above.
  while (const auto* n = cur->get_if<ConditionExpr::Not>()) {
    positive = !positive;
    cur = &n->child.get();
  }
  const auto* eq = cur->get_if<ConditionExpr::Equals>();
  if (eq == nullptr) return std::nullopt;
  if (const auto* p = eq->left.get_if<ValueExpr::Param>()) {
    if (const auto* l = eq->right.get_if<ValueExpr::Literal>()) return EqualsTest{p->name, l->text, positive};
  }
  if (const auto* p = eq->right.get_if<ValueExpr::Param>()) {
    if (const auto* l = eq->left.get_if<ValueExpr::Literal>()) return EqualsTest{p->name, l->text, positive};
  }
  return std::nullopt;
}

// Lists the named conditions joined by one operator, looking through nested uses of that same
// operator. With and_flag true, And(A, And(B, Or(C, D))) gives A and B; the Or is skipped because
// C and D need not both hold.
void collect_same_operator_refs(const std::vector<ConditionExpr>& children, bool and_flag,
                                std::vector<std::string>& out) {
  for (const ConditionExpr& c : children) {
    if (const auto* ref = c.get_if<ConditionExpr::Condition>()) {
      out.push_back(ref->name);
    } else if (and_flag) {
      if (const auto* a = c.get_if<ConditionExpr::And>()) collect_same_operator_refs(a->children, true, out);
    } else {
      if (const auto* o = c.get_if<ConditionExpr::Or>()) collect_same_operator_refs(o->children, false, out);
    }
  }
}

// A lookup is as unknown as its keys, so one Opaque key at any nesting makes the whole FindInMap
// opaque.
bool value_is_opaque(const ValueExpr& value) {
  if (value.is<ValueExpr::Opaque>()) return true;
  if (const auto* f = value.get_if<ValueExpr::FindInMap>()) {
    return value_is_opaque(*f->top_key) || value_is_opaque(*f->second_key);
  }
  return false;
}

bool expr_has_opaque_value(const ConditionExpr& expr) {
  bool found = false;
  for_each_node(expr, [&](const ConditionExpr& e) {
    // for_each_node cannot be stopped early. Without this return, a later Equals with readable
    // sides would set found back to false.
    if (found) return;
    if (e.is<ConditionExpr::Invalid>()) {
      found = true;
    } else if (const auto* eq = e.get_if<ConditionExpr::Equals>()) {
      found = value_is_opaque(eq->left) || value_is_opaque(eq->right);
    }
  });
  return found;
}

}  // namespace formwork::template_model::conditions
