#include "formwork/cel/parser.hpp"

#include <cstdint>
#include <limits>

#include "formwork/cel/cel.hpp"
#include "formwork/cel/lexer.hpp"

namespace formwork::cel {

namespace {

struct Failure {};

class Parser {
 public:
  Parser(std::string_view src, bool macros, Ast& ast, ParseError& err)
      : lex_(src), macros_(macros), ast_(ast), err_(err) {
    advance();
  }

  const Node* run() {
    const Node* n = expr();
    if (tok_.kind != Tok::End) fail(tok_.offset, "unexpected " + describe(tok_));
    return n;
  }

 private:
  [[noreturn]] void fail(std::uint32_t at, std::string msg) {
    err_.offset = at;
    err_.message = std::move(msg);
    throw Failure{};
  }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of expression";
      case Tok::Ident: return "identifier '" + t.text + "'";
      case Tok::Int:
      case Tok::Uint:
      case Tok::Double: return "number";
      case Tok::String: return "string";
      case Tok::Bytes: return "bytes";
      default: return "token";
    }
  }

  void advance() {
    tok_ = lex_.next();
    if (tok_.kind == Tok::Error) fail(tok_.offset, tok_.text);
  }

  void expect(Tok k, const char* what) {
    if (tok_.kind != k) fail(tok_.offset, std::string("expected ") + what + ", found " + describe(tok_));
    advance();
  }

  // Every node records its height; a tree taller than the nesting limit is refused,
  // so the evaluator's recursion stays bounded.
  Node& make(NodeKind kind, std::uint32_t offset) { return ast_.make(kind, offset); }
  const Node* finish(Node& n) {
    int h = 0;
    for (const Node* c : n.args) h = std::max(h, height_of(c));
    heights_[&n] = h + 1;
    // N levels of nesting make a tree of N + 1 nodes.
    if (h > Limits::kMaxNesting)
      fail(n.offset, "expression nests deeper than " + std::to_string(Limits::kMaxNesting) + " levels");
    return &n;
  }
  int height_of(const Node* n) const {
    auto it = heights_.find(n);
    return it == heights_.end() ? 1 : it->second;
  }

  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser, std::uint32_t at) : p(parser) {
      // The whole expression is level 0; each parenthesis, bracket or argument list
      // around a sub-expression adds one.
      if (++p.depth_ > Limits::kMaxNesting + 1)
        p.fail(at, "expression nests deeper than " + std::to_string(Limits::kMaxNesting) + " levels");
    }
    ~DepthGuard() { --p.depth_; }
  };

  const Node* call(const std::string& fn, std::uint32_t at, std::vector<const Node*> args) {
    Node& n = make(NodeKind::Call, at);
    n.name = fn;
    n.args = std::move(args);
    return finish(n);
  }

  const Node* expr() {
    DepthGuard guard(*this, tok_.offset);
    const Node* c = logical(false);
    if (tok_.kind != Tok::Question) return c;
    auto at = tok_.offset;
    advance();
    const Node* a = logical(false);
    expect(Tok::Colon, "':'");
    const Node* b = expr();
    Node& n = make(NodeKind::Cond, at);
    n.args = {c, a, b};
    return finish(n);
  }

  // `||` chains (or `&&` chains when `and_level`).
  const Node* logical(bool and_level) {
    const Node* left = and_level ? relation() : logical(true);
    const Tok op = and_level ? Tok::AndAnd : Tok::OrOr;
    while (tok_.kind == op) {
      auto at = tok_.offset;
      advance();
      const Node* right = and_level ? relation() : logical(true);
      Node& n = make(and_level ? NodeKind::And : NodeKind::Or, at);
      n.args = {left, right};
      left = finish(n);
    }
    return left;
  }

  const Node* relation() {
    const Node* left = addition();
    for (;;) {
      const char* fn = nullptr;
      switch (tok_.kind) {
        case Tok::Less: fn = "_<_"; break;
        case Tok::LessEq: fn = "_<=_"; break;
        case Tok::Greater: fn = "_>_"; break;
        case Tok::GreaterEq: fn = "_>=_"; break;
        case Tok::EqEq: fn = "_==_"; break;
        case Tok::NotEq: fn = "_!=_"; break;
        case Tok::In: fn = "@in"; break;
        default: return left;
      }
      auto at = tok_.offset;
      advance();
      left = call(fn, at, {left, addition()});
    }
  }

  const Node* addition() {
    const Node* left = multiplication();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      const char* fn = tok_.kind == Tok::Plus ? "_+_" : "_-_";
      auto at = tok_.offset;
      advance();
      left = call(fn, at, {left, multiplication()});
    }
    return left;
  }

  const Node* multiplication() {
    const Node* left = unary();
    for (;;) {
      const char* fn = nullptr;
      switch (tok_.kind) {
        case Tok::Star: fn = "_*_"; break;
        case Tok::Slash: fn = "_/_"; break;
        case Tok::Percent: fn = "_%_"; break;
        default: return left;
      }
      auto at = tok_.offset;
      advance();
      left = call(fn, at, {left, unary()});
    }
  }

  const Node* unary() {
    auto at = tok_.offset;
    if (tok_.kind == Tok::Not) {
      int count = 0;
      while (tok_.kind == Tok::Not) {
        ++count;
        advance();
      }
      const Node* operand = member();
      return count % 2 ? call("!_", at, {operand}) : operand;
    }
    if (tok_.kind == Tok::Minus) {
      int count = 0;
      while (tok_.kind == Tok::Minus) {
        ++count;
        advance();
      }
      // The last '-' before a number is the literal's sign.
      if (tok_.kind == Tok::Int || tok_.kind == Tok::Double) {
        --count;
        signed_literal_ = true;
      }
      const Node* operand = member();
      return count % 2 ? call("-_", at, {operand}) : operand;
    }
    return member();
  }

  std::vector<const Node*> arguments(Tok close, const char* what) {
    std::vector<const Node*> args;
    advance();
    while (tok_.kind != close) {
      args.push_back(expr());
      if (tok_.kind == Tok::Comma) {
        advance();
        continue;
      }
      if (tok_.kind != close) fail(tok_.offset, std::string("expected ',' or ") + what + ", found " + describe(tok_));
    }
    advance();
    return args;
  }

  const Node* member() {
    const Node* n = primary();
    for (;;) {
      auto at = tok_.offset;
      if (tok_.kind == Tok::Dot) {
        advance();
        if (tok_.kind == Tok::Question) fail(at, "optional field selection is not supported");
        if (tok_.kind != Tok::Ident) fail(tok_.offset, "expected field name after '.', found " + describe(tok_));
        std::string field = tok_.text;
        bool quoted = tok_.quoted_ident;
        advance();
        if (tok_.kind == Tok::LParen && !quoted) {
          std::vector<const Node*> args{n};
          for (const Node* a : arguments(Tok::RParen, "')'")) args.push_back(a);
          n = receiver_call(field, at, std::move(args));
          continue;
        }
        Node& s = make(NodeKind::Select, at);
        s.name = field;
        s.args = {n};
        if (!quoted && (n->kind == NodeKind::Ident || (n->kind == NodeKind::Select && !n->qualified.empty()))) {
          s.qualified = n->qualified + "." + field;
          s.root = n->root;
        }
        n = finish(s);
      } else if (tok_.kind == Tok::LBracket) {
        advance();
        if (tok_.kind == Tok::Question) fail(at, "optional indexing is not supported");
        const Node* index = expr();
        expect(Tok::RBracket, "']'");
        n = call("_[_]", at, {n, index});
      } else if (tok_.kind == Tok::LBrace && (n->kind == NodeKind::Ident || (n->kind == NodeKind::Select && !n->qualified.empty()))) {
        fail(at, "message construction '" + n->qualified + "' is not supported");
      } else {
        return n;
      }
    }
  }

  const Node* receiver_call(const std::string& fn, std::uint32_t at, std::vector<const Node*> args) {
    if (macros_) {
      bool comp = fn == "all" || fn == "exists" || fn == "exists_one" || fn == "existsOne" || fn == "map" ||
                  fn == "filter";
      bool arity_ok = args.size() == 3 || (fn == "map" && args.size() == 4);
      if (comp && arity_ok) {
        const Node* var = args[1];
        if (var->kind != NodeKind::Ident || var->root) fail(var->offset, "argument of " + fn + " is not an identifier");
        Node& m = make(NodeKind::Macro, at);
        m.name = var->name;
        m.qualified = fn;
        if (fn == "all") m.macro = MacroKind::All;
        else if (fn == "exists") m.macro = MacroKind::Exists;
        else if (fn == "filter") m.macro = MacroKind::Filter;
        else if (fn == "map") m.macro = args.size() == 4 ? MacroKind::MapFilter : MacroKind::Map;
        else m.macro = MacroKind::ExistsOne;
        m.args.push_back(args[0]);
        for (std::size_t i = 2; i < args.size(); ++i) m.args.push_back(args[i]);
        return finish(m);
      }
    }
    Node& n = make(NodeKind::Call, at);
    n.name = fn;
    n.receiver = true;
    n.args = std::move(args);
    return finish(n);
  }

  const Node* primary() {
    auto at = tok_.offset;
    const bool sign = signed_literal_;
    signed_literal_ = false;
    switch (tok_.kind) {
      case Tok::Int: {
        std::uint64_t mag = tok_.uint;
        Node& n = make(NodeKind::Literal, sign ? at - 1 : at);
        if (sign) {
          if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            fail(at, "integer literal out of range");
          n.value = Value::integer(static_cast<std::int64_t>(0 - mag));
        } else {
          if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(at, "integer literal out of range");
          n.value = Value::integer(static_cast<std::int64_t>(mag));
        }
        advance();
        return finish(n);
      }
      case Tok::Double: {
        Node& n = make(NodeKind::Literal, at);
        n.value = Value::dbl(sign ? -tok_.dbl : tok_.dbl);
        advance();
        return finish(n);
      }
      case Tok::Uint: return literal(Value::uinteger(tok_.uint));
      case Tok::String: return literal(Value::string(tok_.text));
      case Tok::Bytes: return literal(Value::bytes(tok_.text));
      case Tok::True: return literal(Value::boolean(true));
      case Tok::False: return literal(Value::boolean(false));
      case Tok::Null: return literal(Value::null());
      case Tok::LParen: {
        advance();
        const Node* n = expr();
        expect(Tok::RParen, "')'");
        return n;
      }
      case Tok::LBracket: {
        Node& n = make(NodeKind::List, at);
        n.args = arguments(Tok::RBracket, "']'");
        return finish(n);
      }
      case Tok::LBrace: {
        Node& n = make(NodeKind::Map, at);
        advance();
        while (tok_.kind != Tok::RBrace) {
          if (tok_.kind == Tok::Question) fail(tok_.offset, "optional map entries are not supported");
          n.args.push_back(expr());
          expect(Tok::Colon, "':'");
          n.args.push_back(expr());
          if (tok_.kind == Tok::Comma) {
            advance();
            continue;
          }
          if (tok_.kind != Tok::RBrace) fail(tok_.offset, "expected ',' or '}', found " + describe(tok_));
        }
        advance();
        return finish(n);
      }
      case Tok::Dot:
      case Tok::Ident: {
        bool root = false;
        if (tok_.kind == Tok::Dot) {
          root = true;
          advance();
          if (tok_.kind != Tok::Ident) fail(tok_.offset, "expected identifier after '.'");
        }
        if (tok_.quoted_ident) fail(tok_.offset, "a quoted name is only allowed after '.'");
        if (tok_.reserved) fail(tok_.offset, "reserved identifier '" + tok_.text + "'");
        std::string name = tok_.text;
        advance();
        if (tok_.kind == Tok::LParen) {
          auto args = arguments(Tok::RParen, "')'");
          if (macros_ && !root && name == "has" && args.size() == 1) {
            const Node* a = args[0];
            if (a->kind != NodeKind::Select) fail(a->offset, "invalid argument to has() macro");
            Node& h = make(NodeKind::Has, at);
            h.name = a->name;
            h.args = {a->args[0]};
            return finish(h);
          }
          Node& c = make(NodeKind::Call, at);
          c.name = name;
          c.root = root;
          c.args = std::move(args);
          return finish(c);
        }
        Node& n = make(NodeKind::Ident, at);
        n.name = name;
        n.qualified = name;
        n.root = root;
        return finish(n);
      }
      default: fail(at, "unexpected " + describe(tok_));
    }
  }

  const Node* literal(Value v) {
    Node& n = make(NodeKind::Literal, tok_.offset);
    n.value = std::move(v);
    advance();
    return finish(n);
  }

  Lexer lex_;
  bool macros_;
  Ast& ast_;
  ParseError& err_;
  Token tok_;
  int depth_ = 0;
  bool signed_literal_ = false;
  std::unordered_map<const Node*, int> heights_;
};

}  // namespace

bool parse(std::string_view src, bool macros, Ast& ast, ParseError& error) {
  try {
    Parser p(src, macros, ast, error);
    ast.root = p.run();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace formwork::cel
