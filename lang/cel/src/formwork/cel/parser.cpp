#include "formwork/cel/parser.hpp"

#include <cstdint>
#include <iterator>
#include <limits>

#include "formwork/cel/cel.hpp"
#include "formwork/cel/lexer.hpp"

namespace formwork::cel {

namespace {

class Parser {
 public:
  Parser(std::string_view src, bool macros, Ast& ast, ParseError& err)
      : lex_(src), macros_(macros), ast_(ast), err_(err) {
    advance();
  }

  const Node* run() {
    const Node* n = expr();
    if (!failed_ && tok_.kind != Tok::End) fail(tok_.offset, "unexpected " + describe(tok_));
    return n;
  }
  bool failed() const { return failed_; }

 private:
  // Records the first problem and ends the token stream, so every loop and recursion
  // winds down; callers return the placeholder node it gives.
  [[gnu::noinline]] const Node* fail(std::uint32_t at, std::string msg) {
    if (!failed_) {
      err_.offset = at;
      err_.message = std::move(msg);
      failed_ = true;
    }
    tok_ = Token{};
    return &placeholder_;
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
      default: break;
    }
    static constexpr const char* kPunct[] = {
        "'('", "')'", "'['", "']'", "'{'", "'}'", "'.'", "','", "':'", "'?'", "'+'", "'-'", "'*'", "'/'", "'%'",
        "'!'", "'<'", "'<='", "'>'", "'>='", "'=='", "'!='", "'&&'", "'||'", "'in'"};
    const int i = static_cast<int>(t.kind) - static_cast<int>(Tok::LParen);
    if (i >= 0 && i < static_cast<int>(std::size(kPunct))) return kPunct[i];
    switch (t.kind) {
      case Tok::True: return "'true'";
      case Tok::False: return "'false'";
      case Tok::Null: return "'null'";
      default: return "token";
    }
  }

  void advance() {
    if (failed_) return;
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
      return fail(n.offset, "expression nests deeper than " + std::to_string(Limits::kMaxNesting) + " levels");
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

  [[gnu::noinline]] const Node* call(const std::string& fn, std::uint32_t at, std::vector<const Node*> args) {
    Node& n = make(NodeKind::Call, at);
    n.name = fn;
    n.args = std::move(args);
    return finish(n);
  }

  const Node* expr() {
    DepthGuard guard(*this, tok_.offset);
    if (failed_) return &placeholder_;
    const Node* c = binary(1);
    if (tok_.kind != Tok::Question) return c;
    auto at = tok_.offset;
    advance();
    const Node* a = binary(1);
    expect(Tok::Colon, "':'");
    const Node* b = expr();
    return node3(NodeKind::Cond, at, c, a, b);
  }

  // Binding strength of a binary operator: 1 ||, 2 &&, 3 relations, 4 + -, 5 * / %;
  // 0 for any other token.
  static int precedence(Tok k) {
    switch (k) {
      case Tok::OrOr: return 1;
      case Tok::AndAnd: return 2;
      case Tok::Less:
      case Tok::LessEq:
      case Tok::Greater:
      case Tok::GreaterEq:
      case Tok::EqEq:
      case Tok::NotEq:
      case Tok::In: return 3;
      case Tok::Plus:
      case Tok::Minus: return 4;
      case Tok::Star:
      case Tok::Slash:
      case Tok::Percent: return 5;
      default: return 0;
    }
  }

  static const char* operator_function(Tok k) {
    switch (k) {
      case Tok::Less: return "_<_";
      case Tok::LessEq: return "_<=_";
      case Tok::Greater: return "_>_";
      case Tok::GreaterEq: return "_>=_";
      case Tok::EqEq: return "_==_";
      case Tok::NotEq: return "_!=_";
      case Tok::In: return "@in";
      case Tok::Plus: return "_+_";
      case Tok::Minus: return "_-_";
      case Tok::Star: return "_*_";
      case Tok::Slash: return "_/_";
      default: return "_%_";
    }
  }

  // Precedence climbing: left-associative chains loop, only a tighter operator on the
  // right recurses, so the parser's depth follows the nesting and not the length.
  const Node* binary(int min_prec) {
    const Node* left = unary();
    for (;;) {
      const Tok op = tok_.kind;
      const int prec = precedence(op);
      if (prec == 0 || prec < min_prec) return left;
      const auto at = tok_.offset;
      advance();
      const Node* right = binary(prec + 1);
      left = binary_node(op, at, left, right);
    }
  }

  [[gnu::noinline]] const Node* binary_node(Tok op, std::uint32_t at, const Node* l, const Node* r) {
    if (op == Tok::OrOr || op == Tok::AndAnd) {
      Node& n = make(op == Tok::OrOr ? NodeKind::Or : NodeKind::And, at);
      n.args = {l, r};
      return finish(n);
    }
    return call(op == Tok::LBracket ? "_[_]" : operator_function(op), at, {l, r});
  }

  [[gnu::noinline]] const Node* node3(NodeKind kind, std::uint32_t at, const Node* a, const Node* b, const Node* c) {
    Node& n = make(kind, at);
    n.args = {a, b, c};
    return finish(n);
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
    while (!failed_ && tok_.kind != close) {
      if (tok_.kind == Tok::Question && close == Tok::RBracket) {
        fail(tok_.offset, "optional list elements are not supported");
        break;
      }
      args.push_back(expr());
      if (tok_.kind == Tok::Comma) {
        advance();
        // Lists take a trailing comma; argument lists do not.
        if (tok_.kind == close && close == Tok::RParen) unexpected();
        continue;
      }
      if (tok_.kind != close) fail(tok_.offset, std::string("expected ',' or ") + what + ", found " + describe(tok_));
    }
    advance();
    return args;
  }

  // `.name` or `.name(args)` after `n`.
  [[gnu::noinline]] const Node* dot(const Node* n, std::uint32_t at) {
    advance();
    if (tok_.kind == Tok::Question) return fail(at, "optional field selection is not supported");
    if (tok_.kind != Tok::Ident) return fail(tok_.offset, "expected field name after '.', found " + describe(tok_));
    std::string field = tok_.text;
    bool quoted = tok_.quoted_ident;
    advance();
    if (tok_.kind == Tok::LParen && !quoted) {
      std::vector<const Node*> args{n};
      for (const Node* a : arguments(Tok::RParen, "')'")) args.push_back(a);
      return receiver_call(field, at, std::move(args));
    }
    Node& s = make(NodeKind::Select, at);
    s.name = field;
    s.args = {n};
    if (!quoted && (n->kind == NodeKind::Ident || (n->kind == NodeKind::Select && !n->qualified.empty()))) {
      s.qualified = n->qualified + "." + field;
      s.root = n->root;
    }
    return finish(s);
  }

  const Node* member() {
    const Node* n = primary();
    for (;;) {
      auto at = tok_.offset;
      if (tok_.kind == Tok::Dot) {
        n = dot(n, at);
      } else if (tok_.kind == Tok::LBracket) {
        advance();
        if (tok_.kind == Tok::Question) return fail(at, "optional indexing is not supported");
        const Node* index = expr();
        expect(Tok::RBracket, "']'");
        n = binary_node(Tok::LBracket, at, n, index);
      } else if (tok_.kind == Tok::LBrace && (n->kind == NodeKind::Ident || (n->kind == NodeKind::Select && !n->qualified.empty()))) {
        return refuse_message(n, at);
      } else {
        return n;
      }
    }
  }

  [[gnu::noinline]] const Node* refuse_message(const Node* n, std::uint32_t at) {
    return fail(at, "message construction '" + n->qualified + "' is not supported");
  }

  // The two-variable forms (index or key, then value) are outside the supported language; left
  // to the call they would fail every evaluation on the unbound first variable.
  [[gnu::noinline]] const Node* refuse_two_variables(const std::string& fn, std::uint32_t at) {
    return fail(at, "two-variable comprehension '" + fn + "(i, v, ...)' is not supported; use the one-variable form '" +
                        fn + "(v, ...)' over the values, or over the keys of a map");
  }

  const Node* receiver_call(const std::string& fn, std::uint32_t at, std::vector<const Node*> args) {
    if (macros_) {
      bool comp = fn == "all" || fn == "exists" || fn == "exists_one" || fn == "existsOne" || fn == "map" ||
                  fn == "filter";
      bool arity_ok = args.size() == 3 || (fn == "map" && args.size() == 4);
      if (comp && fn != "map" && args.size() == 4 && args[1]->kind == NodeKind::Ident && !args[1]->root &&
          args[2]->kind == NodeKind::Ident && !args[2]->root) {
        return refuse_two_variables(fn, args[1]->offset);
      }
      if (comp && arity_ok) {
        const Node* var = args[1];
        if (var->kind != NodeKind::Ident || var->root) return fail(var->offset, "argument of " + fn + " is not an identifier");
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

  // Primary forms; each lives in its own small function so that the frames on the
  // nesting path stay small.
  const Node* primary() {
    const bool sign = signed_literal_;
    signed_literal_ = false;
    switch (tok_.kind) {
      case Tok::Int:
      case Tok::Double: return number(sign);
      case Tok::Uint:
      case Tok::String:
      case Tok::Bytes:
      case Tok::True:
      case Tok::False:
      case Tok::Null: return literal();
      case Tok::LParen: {
        advance();
        const Node* n = expr();
        expect(Tok::RParen, "')'");
        return n;
      }
      case Tok::LBracket: return list_literal();
      case Tok::LBrace: return map_literal();
      case Tok::Dot:
      case Tok::Ident: return name_or_call();
      default: return unexpected();
    }
  }

  [[gnu::noinline]] const Node* unexpected() { return fail(tok_.offset, "unexpected " + describe(tok_)); }

  [[gnu::noinline]] const Node* number(bool sign) {
    const auto at = tok_.offset;
    Node& n = make(NodeKind::Literal, at);
    if (tok_.kind == Tok::Double) {
      n.value = Value::dbl(sign ? -tok_.dbl : tok_.dbl);
    } else {
      const std::uint64_t mag = tok_.uint;
      const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (mag > max + (sign ? 1 : 0)) return fail(at, "integer literal out of range");
      n.value = Value::integer(sign ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag));
    }
    advance();
    return finish(n);
  }

  [[gnu::noinline]] const Node* list_literal() {
    Node& n = make(NodeKind::List, tok_.offset);
    n.args = arguments(Tok::RBracket, "']'");
    return finish(n);
  }

  [[gnu::noinline]] const Node* map_literal() {
    Node& n = make(NodeKind::Map, tok_.offset);
    advance();
    while (!failed_ && tok_.kind != Tok::RBrace) {
      if (tok_.kind == Tok::Question) return fail(tok_.offset, "optional map entries are not supported");
      n.args.push_back(expr());
      expect(Tok::Colon, "':'");
      n.args.push_back(expr());
      if (tok_.kind == Tok::Comma) {
        advance();
        continue;
      }
      if (tok_.kind != Tok::RBrace) return fail(tok_.offset, "expected ',' or '}', found " + describe(tok_));
    }
    advance();
    return finish(n);
  }

  [[gnu::noinline]] const Node* name_or_call() {
    const auto at = tok_.offset;
    bool root = false;
    if (tok_.kind == Tok::Dot) {
      root = true;
      advance();
      if (tok_.kind != Tok::Ident) return fail(tok_.offset, "expected identifier after '.'");
    }
    if (tok_.quoted_ident) return fail(tok_.offset, "a quoted name is only allowed after '.'");
    if (tok_.reserved) return fail(tok_.offset, "reserved identifier '" + tok_.text + "'");
    std::string name = tok_.text;
    advance();
    if (tok_.kind == Tok::LParen) {
      auto args = arguments(Tok::RParen, "')'");
      if (macros_ && !root && name == "has" && args.size() == 1) {
        const Node* a = args[0];
        if (a->kind != NodeKind::Select) return fail(a->offset, "invalid argument to has() macro");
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

  [[gnu::noinline]] const Node* literal() {
    Node& n = make(NodeKind::Literal, tok_.offset);
    switch (tok_.kind) {
      case Tok::Uint: n.value = Value::uinteger(tok_.uint); break;
      case Tok::String: n.value = Value::string(tok_.text); break;
      case Tok::Bytes: n.value = Value::bytes(tok_.text); break;
      case Tok::True: n.value = Value::boolean(true); break;
      case Tok::False: n.value = Value::boolean(false); break;
      default: break;
    }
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
  bool failed_ = false;
  Node placeholder_;
  std::unordered_map<const Node*, int> heights_;
};

}  // namespace

bool parse(std::string_view src, bool macros, Ast& ast, ParseError& error) {
  Parser p(src, macros, ast, error);
  const Node* root = p.run();
  if (p.failed()) return false;
  ast.root = root;
  return true;
}

}  // namespace formwork::cel
