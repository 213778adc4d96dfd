// The parse tree as indented text: one construct per line, children two spaces deeper.
#include "formwork/guard/ast.hpp"

namespace formwork::guard {

namespace {

class Dumper {
 public:
  std::string out;

  void file(const RuleFile& f) {
    for (const auto& l : f.lets) let(l, 0);
    for (const auto& r : f.rules) rule(r);
    if (!f.defaults.clauses.empty() || !f.defaults.lets.empty()) {
      line(0, "default");
      body(f.defaults, 1);
    }
  }

 private:
  void line(int depth, const std::string& text) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += text;
    out += '\n';
  }

  static std::string literal(const Literal& l) {
    switch (l.kind) {
      case Literal::Kind::Regex: return "/" + l.pattern + "/";
      case Literal::Kind::Range:
        return std::string("r") + (l.lo_inclusive ? "[" : "(") + to_json(l.lo) + "," + to_json(l.hi) +
               (l.hi_inclusive ? "]" : ")");
      case Literal::Kind::List: {
        std::string s = "[";
        for (size_t i = 0; i < l.items.size(); ++i) s += (i ? ", " : "") + literal(l.items[i]);
        return s + "]";
      }
      case Literal::Kind::Map: {
        std::string s = "{";
        for (size_t i = 0; i < l.items.size(); ++i) s += (i ? ", " : "") + l.keys[i] + ": " + literal(l.items[i]);
        return s + "}";
      }
      case Literal::Kind::Plain: return to_json(l.value);
    }
    return {};
  }

  static std::string inline_conj(const Conjunction& c) {
    std::string s;
    for (size_t i = 0; i < c.size(); ++i) {
      if (i) s += "; ";
      for (size_t j = 0; j < c[i].size(); ++j) s += (j ? " or " : "") + inline_clause(c[i][j]);
    }
    return s;
  }

  static std::string query(const Query& q) {
    std::string s;
    for (size_t i = 0; i < q.parts.size(); ++i) {
      const QueryPart& p = q.parts[i];
      switch (p.kind) {
        case QueryPart::Kind::Key: s += (i ? "." : "") + p.name; break;
        case QueryPart::Kind::Variable: s += (i ? ".%" : "%") + p.name; break;
        case QueryPart::Kind::This: s += "this"; break;
        case QueryPart::Kind::AllValues: s += i ? ".*" : "*"; break;
        case QueryPart::Kind::AllIndices: s += "[*]"; break;
        case QueryPart::Kind::Index: s += "[" + std::to_string(p.index) + "]"; break;
        case QueryPart::Kind::Filter: s += "[" + inline_conj(p.filter) + "]"; break;
        case QueryPart::Kind::KeyFilter: s += "[" + inline_clause(p.key_clause.front()) + "]"; break;
      }
    }
    return s;
  }

  static std::string arg(const Arg& a) {
    switch (a.kind) {
      case Arg::Kind::Literal: return literal(a.literal);
      case Arg::Kind::Query: return query(a.query);
      case Arg::Kind::Call: {
        const Call& c = a.call.front();
        std::string s = c.name + "(";
        for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + arg(c.args[i]);
        return s + ")";
      }
    }
    return {};
  }

  static std::string head(const Clause& c) {
    std::string s;
    if (c.some) s += "some ";
    if (c.negated) s += "not ";
    switch (c.kind) {
      case Clause::Kind::Access:
        if (c.op == CmpOp::Eq) s += query(c.query) + (c.op_not ? " !=" : " ==");
        else s += query(c.query) + " " + (c.op_not ? "NOT " : "") + op_name(c.op);
        if (c.has_rhs) s += " " + arg(c.rhs);
        break;
      case Clause::Kind::Block: s += "block " + query(c.query); break;
      case Clause::Kind::TypeBlock: s += "type " + c.name; break;
      case Clause::Kind::When: s += "when"; break;
      case Clause::Kind::RuleRef: s += "rule " + c.name; break;
      case Clause::Kind::RuleCall: {
        s += "call " + c.name + "(";
        for (size_t i = 0; i < c.args.size(); ++i) s += (i ? ", " : "") + arg(c.args[i]);
        s += ")";
        break;
      }
    }
    if (!c.message.empty()) s += " <<" + c.message + ">>";
    return s;
  }

  static std::string inline_clause(const Clause& c) {
    std::string s = head(c);
    if (!c.conditions.empty()) s += " when " + inline_conj(c.conditions);
    if (c.kind == Clause::Kind::Block || c.kind == Clause::Kind::TypeBlock || c.kind == Clause::Kind::When)
      s += " { " + inline_conj(c.body.clauses) + " }";
    return s;
  }

  void let(const Let& l, int depth) { line(depth, "let " + l.name + " = " + arg(l.value)); }

  void conj(const Conjunction& c, int depth) {
    for (const auto& d : c) {
      if (d.size() == 1) {
        clause(d.front(), depth);
        continue;
      }
      line(depth, "or");
      for (const auto& cl : d) clause(cl, depth + 1);
    }
  }

  void body(const Body& b, int depth) {
    for (const auto& l : b.lets) let(l, depth);
    conj(b.clauses, depth);
  }

  void clause(const Clause& c, int depth) {
    line(depth, head(c));
    if (!c.conditions.empty()) {
      line(depth + 1, "conditions");
      conj(c.conditions, depth + 2);
    }
    if (c.kind == Clause::Kind::Block || c.kind == Clause::Kind::TypeBlock || c.kind == Clause::Kind::When)
      body(c.body, depth + 1);
  }

  void rule(const Rule& r) {
    std::string h = "rule " + r.name;
    if (!r.params.empty()) {
      h += "(";
      for (size_t i = 0; i < r.params.size(); ++i) h += (i ? ", " : "") + r.params[i];
      h += ")";
    }
    line(0, h);
    if (!r.conditions.empty()) {
      line(1, "when");
      conj(r.conditions, 2);
    }
    body(r.body, 1);
  }
};

}  // namespace

std::string dump_tree(const RuleSet& rules) {
  Dumper d;
  d.file(rules.file());
  return d.out;
}

}  // namespace formwork::guard
