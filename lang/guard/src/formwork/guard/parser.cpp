// Recursive descent over the token list; nesting is bounded by limits::kMaxNesting.
#include <re2/re2.h>

#include "formwork/guard/ast.hpp"
#include "formwork/guard/lexer.hpp"
#include "formwork/guard/limits.hpp"

namespace formwork::guard {

namespace {

// Thrown by Parser::fail() and caught in parse(), so the recursive methods can return plain nodes
// instead of checking a Result at each level.
struct ParseFailure {
  Error error;
};

bool is_word(const Token& t, std::string_view w) { return t.kind == Tok::Ident && t.text == w; }

bool is_not_word(const Token& t) { return is_word(t, "not") || is_word(t, "NOT"); }
bool is_or_word(const Token& t) {
  return is_word(t, "or") || is_word(t, "OR") || t.kind == Tok::OrBar;
}

// Accepts a keyword in all lower or all upper case. "IS_LIST" lowers to "is_list", and raising
// that again gives back the original, so it matches; "Is_List" equals neither form and stays an
// ordinary name.
std::optional<CmpOp> unary_op(const Token& t) {
  if (t.kind != Tok::Ident) return std::nullopt;
  static const struct {
    const char* word;
    CmpOp op;
  } kWords[] = {
      {"exists", CmpOp::Exists},     {"empty", CmpOp::Empty},
      {"is_string", CmpOp::IsString}, {"is_list", CmpOp::IsList},
      {"is_struct", CmpOp::IsStruct}, {"is_bool", CmpOp::IsBool},  {"is_int", CmpOp::IsInt},
      {"is_float", CmpOp::IsFloat},  {"is_null", CmpOp::IsNull},
  };
  // Keywords are written in lower or upper case.
  std::string lower = t.text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower != t.text) {
    std::string upper = lower;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper != t.text) return std::nullopt;
  }
  for (const auto& w : kWords)
    if (lower == w.word) return w.op;
  return std::nullopt;
}

bool is_in_word(const Token& t) { return is_word(t, "in") || is_word(t, "IN"); }

// Builds the tree by recursive descent: file() drives let(), rule() and disjunction(), which reach
// down through clause() to arg(), literal() and query(), and filters and blocks lead back up to
// disjunction(). The methods share the cursor p_ and the nesting count depth_. t_ is not changed
// after construction, so references returned by cur() and take() stay valid while the cursor moves
// on, and several methods use them that way.
class Parser {
 public:
  Parser(std::string_view src, std::vector<Token> toks) : src_(src), t_(std::move(toks)) {}

  std::unique_ptr<RuleFile> file() {
    auto f = std::make_unique<RuleFile>();
    f->source.assign(src_);
    // Whatever starts with neither `let` nor `rule` is a clause outside any rule. End itself never
    // enters the loop body, so each pass either consumes tokens or throws.
    while (cur().kind != Tok::End) {
      if (is_word(cur(), "let")) {
        f->lets.push_back(let());
      } else if (is_word(cur(), "rule")) {
        f->rules.push_back(rule());
      } else {
        f->defaults.clauses.push_back(disjunction(false));
      }
    }
    return f;
  }

 private:
  std::string_view src_;
  std::vector<Token> t_;
  size_t p_ = 0;
  uint32_t depth_ = 0;

  // p_ always points at a token, because the lexer's list ends with End and take() does not step
  // past the last entry.
  const Token& cur() const { return t_[p_]; }
  const Token& peek(size_t n) const { return t_[std::min(p_ + n, t_.size() - 1)]; }
  const Token& take() {
    const Token& t = t_[p_];
    // Taking End leaves the cursor on it, so lookahead and later error messages still have a token
    // to use.
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  // End offset of the token just consumed; clause(), query() and the range literal use it to close
  // their source spans.
  uint32_t last_end() const { return p_ == 0 ? 0 : t_[p_ - 1].end; }
  // True when no blank or comment separates the current token from the next. This is what tells
  // the call `check(x)` from the name `check` followed by a parenthesis: the name ends at offset 5
  // and '(' begins at 5.
  bool adjacent() const { return p_ + 1 < t_.size() && t_[p_].end == t_[p_ + 1].begin; }

  [[noreturn]] void fail(const Token& t, std::string msg) const { throw ParseFailure{Error{std::move(msg), t.pos}}; }
  [[noreturn]] void expected(std::string_view what) const {
    const Token& t = cur();
    std::string found = t.kind == Tok::End ? std::string("end of file") : "'" + std::string(src_.substr(t.begin, t.end - t.begin)) + "'";
    // Keeps long tokens from flooding the message: the first 37 characters, opening quote
    // included, then an ellipsis and the closing quote.
    if (found.size() > 40) found = found.substr(0, 37) + "...'";
    fail(t, "expected " + std::string(what) + ", found " + found);
  }
  const Token& expect(Tok k, std::string_view what) {
    if (cur().kind != k) expected(what);
    return take();
  }

  // Holds one nesting level for as long as it lives, so early returns and exceptions give the
  // level back. Without the limit, deeply nested input could exhaust the call stack. When the
  // constructor itself throws, its destructor does not run, but the whole parse is abandoned then,
  // so the leftover count does not matter.
  struct Nest {
    Parser& p;
    Nest(Parser& parser, const Token& at) : p(parser) {
      if (++p.depth_ > limits::kMaxNesting)
        p.fail(at, "nesting deeper than " + std::to_string(limits::kMaxNesting) + " levels");
    }
    ~Nest() { --p.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  std::string ident_name(std::string_view what) {
    if (cur().kind != Tok::Ident) expected(what);
    return take().text;
  }

  Let let() {
    Let l;
    l.position = take().pos;  // `let`
    if (cur().kind != Tok::Ident) expected("a variable name after 'let'");
    l.name = take().text;
    expect(Tok::Assign, "'=' or ':=' after the variable name");
    l.value = arg();
    return l;
  }

  Rule rule() {
    Rule r;
    r.position = take().pos;  // `rule`
    r.name = ident_name("a rule name after 'rule'");
    if (cur().kind == Tok::LParen) {
      take();
      while (cur().kind != Tok::RParen) {
        r.params.push_back(ident_name("a parameter name"));
        // The comma is consumed if present and the loop then tests for ')', so a trailing comma is
        // accepted. Argument lists, list literals and map literals work the same way.
        if (cur().kind == Tok::Comma) take();
        else if (cur().kind != Tok::RParen) expected("',' or ')' in the parameter list");
      }
      take();
    }
    if (is_word(cur(), "when")) {
      take();
      r.conditions = conditions();
    }
    const Token& open = expect(Tok::LBrace, "'{' to open the rule body");
    Nest n(*this, open);
    r.body = body();
    expect(Tok::RBrace, "'}' to close the rule body");
    return r;
  }

  // Clauses up to the '{' that opens the guarded block.
  Conjunction conditions() {
    Conjunction c;
    while (cur().kind != Tok::LBrace) {
      // End has to be caught here, since this loop stops only at '{'; the error then names the
      // missing brace rather than a missing query.
      if (cur().kind == Tok::End) expected("'{' after the conditions");
      c.push_back(disjunction(true));
    }
    return c;
  }

  Body body() {
    Body b;
    while (cur().kind != Tok::RBrace) {
      if (cur().kind == Tok::End) expected("'}'");
      if (is_word(cur(), "let")) b.lets.push_back(let());
      else b.clauses.push_back(disjunction(false));
    }
    return b;
  }

  // Reads clauses joined by `or`, `OR` or `|OR|`. There is no word for "and": callers collect
  // consecutive groups in a list, so `a exists or b exists c exists` gives two groups, the first
  // with two clauses. `cond` is passed to each clause.
  Disjunction disjunction(bool cond) {
    Disjunction d;
    d.push_back(clause(cond));
    while (is_or_word(cur())) {
      take();
      d.push_back(clause(cond));
    }
    return d;
  }

  // Looks ahead without consuming. A `!` or `not` counts as an operator only when `in` or a unary
  // keyword follows; otherwise it may be the start of the next clause, as in `ready not done`,
  // which is two rule references.
  bool at_operator() const {
    const Token& t = cur();
    switch (t.kind) {
      case Tok::Eq: case Tok::Ne: case Tok::Lt: case Tok::Gt: case Tok::Le: case Tok::Ge: return true;
      case Tok::Bang: return is_in_word(peek(1)) || unary_op(peek(1)).has_value();
      case Tok::Ident:
        if (is_in_word(t) || unary_op(t)) return true;
        return is_not_word(t) && (is_in_word(peek(1)) || unary_op(peek(1)).has_value());
      default: return false;
    }
  }

  // Chooses the clause kind from its first tokens and, for queries, from what follows them. `cond`
  // is true for conditions and key filters, where a '{' must not be read as a block of this
  // clause: in `when ready {` the brace opens the guarded body. It also rules out nested `when`
  // and type blocks.
  Clause clause(bool cond) {
    Clause c;
    const Token& first = cur();
    c.position = first.pos;
    c.begin = first.begin;
    if (!cond && is_word(first, "when")) {
      take();
      c.kind = Clause::Kind::When;
      c.conditions = conditions();
      block_body(c);
    } else if (first.kind == Tok::Ident && first.text.find("::") != std::string::npos && !cond) {
      take();
      c.kind = Clause::Kind::TypeBlock;
      c.name = first.text;
      if (is_word(cur(), "when")) {
        take();
        c.conditions = conditions();
      }
      block_body(c);
    } else {
      // The order is fixed: `some` comes before `not` or `!`. This negation covers the whole
      // clause and is stored apart from op_not, which belongs to the operator: `not x exists` sets
      // negated, `x not exists` sets op_not.
      if (is_word(cur(), "some")) {
        take();
        c.some = true;
      }
      if (is_not_word(cur()) || cur().kind == Tok::Bang) {
        take();
        c.negated = true;
      }
      // A call needs the parenthesis directly after the name. With `some` in front the name is
      // read as a query instead.
      if (cur().kind == Tok::Ident && peek(1).kind == Tok::LParen && adjacent() && !c.some) {
        c.kind = Clause::Kind::RuleCall;
        c.name = take().text;
        take();
        while (cur().kind != Tok::RParen) {
          c.args.push_back(arg());
          if (cur().kind == Tok::Comma) take();
          else if (cur().kind != Tok::RParen) expected("',' or ')' in the argument list");
        }
        take();
      } else {
        c.query = query();
        // Operators are tried before blocks and rule references, so a single name followed by an
        // operator is a query on that key, not a reference to a rule.
        if (at_operator()) {
          c.kind = Clause::Kind::Access;
          comparison(c);
        } else if (cur().kind == Tok::LBrace && !cond) {
          if (c.negated) fail(first, "a block cannot be negated");
          c.kind = Clause::Kind::Block;
          // A lone key with nothing after it refers to a rule. The name moves to c.name and the
          // query parts are cleared, so a RuleRef carries no query to evaluate. Longer queries
          // without an operator are errors.
          block_body(c);
        } else if (c.query.parts.size() == 1 && c.query.parts[0].kind == QueryPart::Kind::Key && !c.some) {
          c.kind = Clause::Kind::RuleRef;
          c.name = c.query.parts[0].name;
          c.query.parts.clear();
        } else {
          expected("an operator after the query");
        }
      }
    }
    // Taken before the message is read, so the span begin..end covers the clause without its `<<
    // >>` text.
    c.end = last_end();
    if (cur().kind == Tok::Message) c.message = take().text;
    return c;
  }

  void block_body(Clause& c) {
    const Token& open = expect(Tok::LBrace, "'{' to open the block");
    Nest n(*this, open);
    c.body = body();
    expect(Tok::RBrace, "'}' to close the block");
  }

  // Relies on at_operator() having returned true: after an optional negation, the next token is a
  // comparison sign, `in` or a unary keyword, so unary_op() can be dereferenced in the default
  // case.
  void comparison(Clause& c) {
    if (cur().kind == Tok::Bang || is_not_word(cur())) {
      take();
      c.op_not = true;
    }
    const Token& t = take();
    switch (t.kind) {
      case Tok::Eq: c.op = CmpOp::Eq; break;
      // There is no separate operator for `!=`; `a != 1` is stored as Eq with op_not set.
      case Tok::Ne: c.op = CmpOp::Eq; c.op_not = true; break;
      case Tok::Lt: c.op = CmpOp::Lt; break;
      case Tok::Gt: c.op = CmpOp::Gt; break;
      case Tok::Le: c.op = CmpOp::Le; break;
      case Tok::Ge: c.op = CmpOp::Ge; break;
      default:
        if (is_in_word(t)) c.op = CmpOp::In;
        else c.op = *unary_op(t);
    }
    if (!is_unary(c.op)) {
      c.has_rhs = true;
      c.rhs = arg();
    }
  }

  // Decides between a literal and a query or call in arg(). A '{' here starts a map, so in `x ==
  // {` the brace belongs to the value and not to a block.
  bool at_literal() const {
    const Token& t = cur();
    switch (t.kind) {
      case Tok::String: case Tok::Int: case Tok::Float: case Tok::Regex: case Tok::LBracket: case Tok::LBrace:
        return true;
      case Tok::Ident:
        if (t.text == "true" || t.text == "false" || t.text == "True" || t.text == "False" ||
            t.text == "TRUE" || t.text == "FALSE" || t.text == "null" || t.text == "NULL")
          return true;
        // `r` starts a range only when a bracket touches it, as in `r[1,5)`; on its own it remains
        // a usable key name.
        return t.text == "r" && adjacent() && (peek(1).kind == Tok::LBracket || peek(1).kind == Tok::LParen);
      default: return false;
    }
  }

  Arg arg() {
    Arg a;
    if (at_literal()) {
      a.kind = Arg::Kind::Literal;
      a.literal = literal();
    } else if (cur().kind == Tok::Ident && peek(1).kind == Tok::LParen && adjacent()) {
      a.kind = Arg::Kind::Call;
      Call call;
      call.position = cur().pos;
      call.name = take().text;
      // The '(' is consumed while building the guard, so calls nested in arguments count toward
      // the nesting limit and an overflow is reported at that parenthesis.
      Nest n(*this, take());
      while (cur().kind != Tok::RParen) {
        call.args.push_back(arg());
        if (cur().kind == Tok::Comma) take();
        else if (cur().kind != Tok::RParen) expected("',' or ')' in the argument list");
      }
      take();
      // This is the only place that adds to `call`, so it holds one element for a Call argument
      // and none for the other kinds.
      a.call.push_back(std::move(call));
    } else {
      a.kind = Arg::Kind::Query;
      a.query = query();
    }
    return a;
  }

  Literal literal() {
    const Token& t = cur();
    Literal l;
    switch (t.kind) {
      case Tok::String: l.value = Value::string(take().text); return l;
      case Tok::Int: l.value = Value::integer(take().int_value); return l;
      case Tok::Float: l.value = Value::floating(take().float_value); return l;
      case Tok::Regex: {
        take();
        l.kind = Literal::Kind::Regex;
        l.has_pattern = true;
        l.pattern = t.text;
        RE2::Options opts;
        // A bad pattern is reported through the parse error below, so RE2's own logging would only
        // repeat it.
        opts.set_log_errors(false);
        opts.set_max_mem(limits::kMaxRegexMemory);
        // Compiled once while parsing, so invalid or oversized patterns are refused before any
        // evaluation, and the result is held through a shared pointer.
        auto re = std::make_shared<RE2>(t.text, opts);
        if (!re->ok()) fail(t, "invalid regular expression /" + t.text + "/: " + re->error());
        l.re = std::move(re);
        l.value = Value::string(t.text);
        return l;
      }
      case Tok::LBracket: {
        Nest n(*this, take());
        l.kind = Literal::Kind::List;
        l.value = Value::list();
        while (cur().kind != Tok::RBracket) {
          Literal item = literal();
          // Passes the flag upward: one regex or range deep inside a list or map marks every
          // enclosing literal, while `value` holds the plain form and `items` keeps the parsed
          // elements.
          l.has_pattern |= item.has_pattern;
          l.value.push_back(item.value);
          l.items.push_back(std::move(item));
          if (cur().kind == Tok::Comma) take();
          else if (cur().kind != Tok::RBracket) expected("',' or ']' in the list");
        }
        take();
        return l;
      }
      case Tok::LBrace: {
        Nest n(*this, take());
        l.kind = Literal::Kind::Map;
        l.value = Value::map();
        while (cur().kind != Tok::RBrace) {
          if (cur().kind != Tok::Ident && cur().kind != Tok::String) expected("a key in the map");
          std::string key = take().text;
          expect(Tok::Colon, "':' after the key");
          Literal item = literal();
          l.has_pattern |= item.has_pattern;
          l.value.set(key, item.value);
          // `keys` and `items` grow together, so the entry at an index in one belongs to the same
          // index in the other.
          l.keys.push_back(std::move(key));
          l.items.push_back(std::move(item));
          if (cur().kind == Tok::Comma) take();
          else if (cur().kind != Tok::RBrace) expected("',' or '}' in the map");
        }
        take();
        return l;
      }
      case Tok::Ident: {
        if (t.text == "r") {
          take();
          l.kind = Literal::Kind::Range;
          l.has_pattern = true;
          // The bracket shapes set which bounds count: `r(1,5]` gives lo 1 excluded and hi 5
          // included.
          l.lo_inclusive = take().kind == Tok::LBracket;
          l.lo = number();
          expect(Tok::Comma, "',' in the range");
          l.hi = number();
          if (cur().kind == Tok::RBracket) l.hi_inclusive = true;
          else if (cur().kind != Tok::RParen) expected("']' or ')' to close the range");
          take();
          // The plain value of a range is its source text from the `r` through the closing
          // bracket, which has just been consumed, so last_end() includes it.
          l.value = Value::string(std::string(src_.substr(t.begin, last_end() - t.begin)));
          return l;
        }
        take();
        if (t.text == "null" || t.text == "NULL") return l;
        l.value = Value::boolean(t.text[0] == 't' || t.text[0] == 'T');
        return l;
      }
      default: expected("a literal");
    }
  }

  Value number() {
    const Token& t = cur();
    if (t.kind == Tok::Int) return Value::integer(take().int_value);
    if (t.kind == Tok::Float) return Value::floating(take().float_value);
    expected("a number in the range");
  }

  // Reads a head part, then as many `.part` and `[...]` steps as follow. White space is not
  // significant, so a '[' on the next line still continues the query.
  Query query() {
    Query q;
    q.begin = cur().begin;
    const Token& first = cur();
    QueryPart head;
    switch (first.kind) {
      case Tok::Variable: head.kind = QueryPart::Kind::Variable; head.name = take().text; break;
      case Tok::Ident:
        if (first.text == "this") {
          head.kind = QueryPart::Kind::This;
          take();
        } else {
          head.name = take().text;
        }
        break;
      case Tok::String: head.name = take().text; break;
      case Tok::Star: head.kind = QueryPart::Kind::AllValues; take(); break;
      default: expected("a query");
    }
    q.parts.push_back(std::move(head));
    while (true) {
      if (cur().kind == Tok::Dot) {
        take();
        QueryPart part;
        const Token& t = cur();
        if (t.kind == Tok::Ident || t.kind == Tok::String) {
          part.name = take().text;
        } else if (t.kind == Tok::Variable) {
          take();
          part.kind = QueryPart::Kind::Variable;
          part.name = t.text;
        } else if (t.kind == Tok::Star) {
          take();
          // `.*` and `[*]` are kept apart as AllValues and AllIndices.
          part.kind = QueryPart::Kind::AllValues;
        } else if (t.kind == Tok::Int && t.int_value >= 0) {
          // After a dot a negative index is refused, while the bracket form below takes the
          // integer with its sign.
          take();
          part.kind = QueryPart::Kind::Index;
          part.index = t.int_value;
        } else {
          expected("a key, '*' or an index after '.'");
        }
        q.parts.push_back(std::move(part));
      } else if (cur().kind == Tok::LBracket) {
        Nest n(*this, take());
        QueryPart part;
        // Checking for the closing bracket as well keeps a filter that merely begins with `*`,
        // such as `[* exists]`, out of this branch.
        if (cur().kind == Tok::Star && peek(1).kind == Tok::RBracket) {
          take();
          part.kind = QueryPart::Kind::AllIndices;
        } else if (cur().kind == Tok::Int && peek(1).kind == Tok::RBracket) {
          part.kind = QueryPart::Kind::Index;
          part.index = take().int_value;
        } else if (is_word(cur(), "keys")) {
          part.kind = QueryPart::Kind::KeyFilter;
          // `keys` is left unconsumed so that clause() reads it as the query on the left side, as
          // in `[keys == "a"]`. A result other than Access, such as a bare `[keys]`, has nothing
          // to compare and is refused.
          Clause c = clause(true);
          if (c.kind != Clause::Kind::Access) fail(cur(), "expected a comparison of 'keys'");
          part.key_clause.push_back(std::move(c));
        } else {
          part.kind = QueryPart::Kind::Filter;
          while (cur().kind != Tok::RBracket) {
            if (cur().kind == Tok::End) expected("']' to close the filter");
            // Passing false lets a filter contain blocks and `when` clauses. Several groups may
            // stand side by side before the ']'.
            part.filter.push_back(disjunction(false));
          }
        }
        expect(Tok::RBracket, "']'");
        q.parts.push_back(std::move(part));
      } else {
        break;
      }
    }
    q.end = last_end();
    return q;
  }
};

}  // namespace

Result<std::unique_ptr<RuleFile>> parse(std::string_view source) {
  // Removed before lexing, so the first column is 1 and the token offsets match the text that
  // file() stores in the tree.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // a byte-order mark
  auto toks = lex(source);
  if (!toks) return toks.error();
  try {
    Parser p(source, std::move(*toks));
    return p.file();
  } catch (const ParseFailure& f) {
    // Lexical and syntax errors leave by the same Result. Only ParseFailure is caught; other
    // exceptions, such as a failed allocation, pass through to the caller.
    return f.error;
  }
}

}  // namespace formwork::guard
