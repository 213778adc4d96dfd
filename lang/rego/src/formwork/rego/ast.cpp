#include "formwork/rego/ast.hpp"

namespace formwork::rego::ast {

namespace {

void term(const Term& t, std::string& out);
void body(const Body& b, std::string& out, int indent);

void terms(const std::vector<TermPtr>& ts, std::string& out, const char* sep) {
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (i > 0) out += sep;
    term(*ts[i], out);
  }
}

void term(const Term& t, std::string& out) {
  switch (t.kind) {
    case TermKind::Scalar:
      out += to_string(t.value);
      return;
    case TermKind::Var:
      out += t.name;
      return;
    case TermKind::Ref:
      out += "ref(";
      terms(t.items, out, ", ");
      out += ")";
      return;
    case TermKind::Array:
      out += "array(";
      terms(t.items, out, ", ");
      out += ")";
      return;
    case TermKind::Set:
      out += "set(";
      terms(t.items, out, ", ");
      out += ")";
      return;
    case TermKind::Object:
      out += "object(";
      for (std::size_t i = 0; i + 1 < t.items.size(); i += 2) {
        if (i > 0) out += ", ";
        term(*t.items[i], out);
        out += ": ";
        term(*t.items[i + 1], out);
      }
      out += ")";
      return;
    case TermKind::ArrayCompr:
    case TermKind::SetCompr:
    case TermKind::ObjectCompr:
      out += t.kind == TermKind::ArrayCompr ? "array-of(" : (t.kind == TermKind::SetCompr ? "set-of(" : "object-of(");
      term(*t.head, out);
      if (t.head2) {
        out += ": ";
        term(*t.head2, out);
      }
      out += " | ";
      body(*t.body, out, -1);
      out += ")";
      return;
    case TermKind::Call:
      out += "call:" + t.name + "(";
      terms(t.items, out, ", ");
      out += ")";
      return;
  }
}

void expr_core(const Expr& e, std::string& out) {
  if (e.negated) out += "not ";
  switch (e.kind) {
    case ExprKind::Term:
      term(*e.a, out);
      return;
    case ExprKind::Unify:
    case ExprKind::Assign:
      out += e.kind == ExprKind::Unify ? "unify(" : "assign(";
      term(*e.a, out);
      out += ", ";
      term(*e.b, out);
      out += ")";
      return;
    case ExprKind::SomeDecl:
      out += "some(";
      terms(e.vars, out, ", ");
      out += ")";
      return;
    case ExprKind::SomeIn:
    case ExprKind::Every:
      out += e.kind == ExprKind::SomeIn ? "some-in(" : "every(";
      if (e.a) {
        term(*e.a, out);
        out += ", ";
      }
      term(*e.b, out);
      out += " in ";
      term(*e.c, out);
      out += ")";
      if (e.body) {
        out += " {";
        body(*e.body, out, -1);
        out += "}";
      }
      return;
  }
}

void expr(const Expr& e, std::string& out) {
  expr_core(e, out);
  for (const auto& w : e.withs) {
    out += " with ";
    term(*w.target, out);
    out += " as ";
    term(*w.value, out);
  }
}

void body(const Body& b, std::string& out, int indent) {
  for (std::size_t i = 0; i < b.exprs.size(); ++i) {
    if (indent < 0) {
      if (i > 0) out += "; ";
    } else {
      out += std::string(static_cast<std::size_t>(indent), ' ');
    }
    expr(b.exprs[i], out);
    if (indent >= 0) out += "\n";
  }
}

const char* kind_word(RuleKind k) {
  switch (k) {
    case RuleKind::Complete: return "complete";
    case RuleKind::PartialSet: return "set";
    case RuleKind::PartialObject: return "object";
    case RuleKind::Function: return "function";
  }
  return "";
}

void rule(const Rule& r, std::string& out, bool is_else) {
  out += is_else ? "else" : std::string(r.is_default ? "default " : "") + kind_word(r.kind) + " " + r.name;
  if (!is_else) {
    for (const auto& n : r.names) out += "." + n;
    for (const auto& p : r.prefix) {
      out += "[";
      term(*p, out);
      out += "]";
    }
  }
  if (r.kind == RuleKind::Function && !is_else) {
    out += "(";
    terms(r.args, out, ", ");
    out += ")";
  }
  if (r.key) {
    out += r.kind == RuleKind::PartialSet ? " contains " : "[";
    term(*r.key, out);
    if (r.kind == RuleKind::PartialObject) out += "]";
  }
  if (r.value) {
    out += " := ";
    term(*r.value, out);
  }
  out += "\n";
  body(r.body, out, 2);
  if (r.else_rule) rule(*r.else_rule, out, true);
}

}  // namespace

std::string dump(const Module& m) {
  std::string out = "package";
  for (const auto& p : m.package) out += " " + p;
  out += "\n";
  for (const auto& i : m.imports) {
    out += "import";
    for (const auto& p : i.path) out += " " + p;
    out += " as " + i.alias + "\n";
  }
  for (const auto& r : m.rules) rule(*r, out, false);
  return out;
}

std::string dump(const Body& b) {
  std::string out;
  body(b, out, -1);
  return out;
}

}  // namespace formwork::rego::ast
