/*
 * Turns the text of a Rego module, a query or a single term into the ast types by recursive
 * descent over a token list built in full before parsing starts. The free functions at the end
 * each create a Parser, run one entry method and turn a thrown Failure into an Error result. Each
 * expression method handles one precedence level, calls the next tighter one for its operands and
 * folds operators from left to right into Call terms. The methods share a cursor and two counters,
 * one bounding recursion and one telling whether a line break may end a literal, plus a flag that
 * reserves `|` for comprehensions.
 */
#include "formwork/rego/parser.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/lexer.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::parse {

using ast::Body;
using ast::Expr;
using ast::ExprKind;
using ast::Loc;
using ast::Rule;
using ast::RuleKind;
using ast::Term;
using ast::TermKind;
using ast::TermPtr;
using lex::Tok;
using lex::Token;

// `true`, `false` and `null` are absent because parse_primary turns them into scalars before it
// tests for keywords. `contains` is absent too: parse_rule looks for it only after a rule head, so
// it stays usable as an ordinary name.
bool is_keyword(std::string_view s) {
  return s == "not" || s == "some" || s == "every" || s == "in" || s == "if" || s == "else" || s == "with" || s == "as" || s == "default" ||
         s == "import" || s == "package";
}

namespace {

// Thrown by Parser::fail and caught by the free functions below. try_member3 also catches it, to
// back out of a guess, so a failure does not always end the parse.
struct Failure {
  ErrorCode code;
  std::string text;
  Loc loc;
};

TermPtr make(TermKind k, Loc loc) {
  auto t = std::make_unique<Term>();
  t->kind = k;
  t->loc = loc;
  return t;
}

TermPtr scalar(Value v, Loc loc) {
  auto t = make(TermKind::Scalar, loc);
  t->value = std::move(v);
  return t;
}

// An operator call, located where its left operand begins.
TermPtr call(std::string name, TermPtr a, TermPtr b) {
  // The location is read from `a` here, before `a` is moved into the items.
  auto t = make(TermKind::Call, a->loc);
  t->name = std::move(name);
  // Marks a call that comes from operator syntax; parse_postfix builds calls written `name(...)`
  // without setting it.
  t->op = true;
  t->items.push_back(std::move(a));
  t->items.push_back(std::move(b));
  return t;
}

class Parser {
 public:
  // `names`: the texts a module or query writes are interned (Value::interned), so that they
  // share their part with the keys a host writes under the same names; a constant value read
  // as data keeps texts of its own.
  explicit Parser(std::string_view text, bool names = true) : toks_(lex::tokenize(text)), names_(names) {
    // A lexical error arrives as the last token, so looking at that one is enough. The constructor
    // can therefore throw, which is why callers create the Parser inside their try block.
    const Token& last = toks_.back();
    if (last.kind == Tok::Error) fail(ErrorCode::Parse, last.text, last.loc);
  }

  Value text_value(const std::string& text) const { return names_ ? Value::interned(text) : Value::string(text); }

  // The order is fixed: the package, then the imports, then rules up to the end of the text.
  // Misplaced `package` and `import` words are tested before each rule so that they get their own
  // message instead of a complaint about a rule name.
  std::shared_ptr<ast::Module> module() {
    auto m = std::make_shared<ast::Module>();
    if (!ident("package")) fail_here("expected 'package' at the start of the module");
    m->package_loc = peek().loc;
    next();
    m->package.push_back(expect_name("package name"));
    // A dot on a new line does not continue the path.
    while (at(Tok::Dot) && !peek().newline_before) {
      next();
      m->package.push_back(expect_name("package name"));
      // Tested after the push, so a path of exactly kMaxNesting names passes and the next name
      // fails. The messages spell the number out and must be changed together with the constant.
      if (m->package.size() > static_cast<std::size_t>(limits::kMaxNesting)) {
        fail(ErrorCode::Limit, "package path longer than 512 names", m->package_loc);
      }
    }
    if (at(Tok::LBrack)) unsupported("package paths with brackets");
    while (ident("import")) parse_import(*m);
    while (!at(Tok::End)) {
      if (ident("package")) fail_here("a module holds one package declaration");
      if (ident("import")) fail_here("imports must come before the rules");
      m->rules.push_back(parse_rule());
    }
    return m;
  }

  std::shared_ptr<Body> query() {
    auto b = std::make_shared<Body>();
    parse_literals(*b, Tok::End);
    // parse_literals lets an empty body pass when it closes at the end of the text, so a query
    // that is blank or holds only semicolons is refused here.
    if (b->exprs.empty()) fail_here("empty query");
    return b;
  }

  std::shared_ptr<Term> term() {
    TermPtr t = parse_expr();
    // nest_ is 0 at this level, so an operator on a new line does not continue the term: `1`
    // followed by `+ 2` on the next line stops after the 1 and fails here.
    if (!at(Tok::End)) fail_here(std::string("unexpected ") + describe(peek()));
    return std::shared_ptr<Term>(std::move(t));
  }

 private:
  // ---- token helpers
  const Token& peek(std::size_t k = 0) const {
    // Looking beyond the end gives the last token again, so lookahead needs no bounds test by the
    // caller.
    std::size_t i = pos_ + k;
    return i < toks_.size() ? toks_[i] : toks_.back();
  }
  // The cursor stops at the last token. The reference returned stays valid for the parser's life
  // because toks_ is not changed after construction; parse_primary relies on that when it reads a
  // token after stepping past it.
  const Token& next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool at(Tok k) const { return peek().kind == k; }
  // Keywords come from the lexer as plain identifiers, so they are recognised by their text
  // wherever the grammar allows them.
  bool ident(std::string_view word, std::size_t k = 0) const {
    return peek(k).kind == Tok::Ident && peek(k).text == word;
  }
  static std::string describe(const Token& t) {
    if (t.kind == Tok::Ident) return "'" + t.text + "'";
    return lex::tok_name(t.kind);
  }
  [[noreturn]] void fail(ErrorCode c, std::string text, Loc loc) {
    throw Failure{c, std::move(text), loc};
  }
  [[noreturn]] void fail_here(std::string text) { fail(ErrorCode::Parse, std::move(text), peek().loc); }
  [[noreturn]] void unsupported(const std::string& feature) {
    fail(ErrorCode::Unsupported, "unsupported: " + feature, peek().loc);
  }
  void expect(Tok k, const char* what) {
    if (!at(k)) {
      fail_here(std::string("expected ") + lex::tok_name(k) + " " + what + ", found " +
                describe(peek()));
    }
    next();
  }
  std::string expect_name(const char* what) {
    if (!at(Tok::Ident) || is_keyword(peek().text)) {
      fail_here(std::string("expected ") + what + ", found " + describe(peek()));
    }
    return next().text;
  }

  // Bounds the recursion of the parser for as long as the object lives. Unwinding runs the
  // destructors, so depth_ corrects itself after a failure, unlike nest_, which is counted by
  // hand. When the constructor itself throws, its destructor does not run and depth_ stays one too
  // high; that is harmless only because try_member3 passes limit failures on instead of resuming.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& pp, Loc loc) : p(pp) {
      if (++p.depth_ > limits::kMaxNesting) {
        p.fail(ErrorCode::Limit, "nesting deeper than 512 levels", loc);
      }
    }
    ~Nest() { --p.depth_; }
  };

  // ---- module level
  void parse_import(ast::Module& m) {
    ast::Import imp;
    imp.loc = next().loc;
    imp.path.push_back(expect_name("import path"));
    while (at(Tok::Dot) && !peek().newline_before) {
      next();
      // Only the first name is barred from being a keyword; later ones may be, as in
      // `future.keywords.in`.
      if (!at(Tok::Ident)) fail_here("expected import path, found " + describe(peek()));
      imp.path.push_back(next().text);
      if (imp.path.size() > static_cast<std::size_t>(limits::kMaxNesting)) {
        fail(ErrorCode::Limit, "import path longer than 512 names", imp.loc);
      }
    }
    if (at(Tok::LBrack) && !peek().newline_before) unsupported("import paths with brackets");
    if (ident("as") && !peek().newline_before) {
      next();
      imp.alias = expect_name("import alias");
    }
    const std::string& root = imp.path[0];
    if (root == "rego") {
      // This import and the `future.keywords` ones are accepted and dropped, since the parser
      // knows those keywords without them. They leave no entry in the module's imports.
      if (imp.path.size() == 2 && imp.path[1] == "v1") return;
      fail(ErrorCode::Unsupported, "unsupported: import of " + ast::join_path(imp.path), imp.loc);
    }
    if (root == "future") {
      if (imp.path.size() >= 2 && imp.path[1] == "keywords") return;
      fail(ErrorCode::Unsupported, "unsupported: import of " + ast::join_path(imp.path), imp.loc);
    }
    if (root != "data" && root != "input") {
      fail(ErrorCode::Parse, "import path must begin with data or input", imp.loc);
    }
    // Without `as`, the last name of the path becomes the alias: `import data.a.b` is known as
    // `b`, and `import input` as `input`.
    if (imp.alias.empty()) imp.alias = imp.path.back();
    m.imports.push_back(std::move(imp));
  }


  // Reads the whole head first and only then picks the kind from what follows it. `p.q := 1` is a
  // complete rule with `q` in names; `p["q"] := 1` is a partial object with key "q", because the
  // last part was in brackets; `p[x].q := 1` is a partial object with `x` in prefix and key "q".
  std::unique_ptr<Rule> parse_rule() {
    auto r = std::make_unique<Rule>();
    r->loc = peek().loc;
    if (ident("default")) {
      next();
      r->is_default = true;
    }
    r->name = expect_name("rule name");
    // The head's path: `.name` and `[term]` parts after the rule name.
    std::vector<TermPtr> parts;
    bool last_bracket = false;  // the last part was written `[term]`
    while ((at(Tok::Dot) || at(Tok::LBrack)) && !peek().newline_before) {
      if (parts.size() >= static_cast<std::size_t>(limits::kMaxNesting)) {
        fail(ErrorCode::Limit, "rule head path longer than 512 parts", r->loc);
      }
      if (at(Tok::Dot)) {
        next();
        // Any identifier may follow the dot here, keywords included, whereas parse_postfix refuses
        // a keyword after a dot.
        if (!at(Tok::Ident)) fail_here("expected a name after '.' in the rule head, found " + describe(peek()));
        const Token& t = next();
        parts.push_back(scalar(Value::string(t.text), t.loc));
        last_bracket = false;
        continue;
      }
      last_bracket = true;
      next();
      ++nest_;
      parts.push_back(parse_expr());
      --nest_;
      expect(Tok::RBrack, "after the rule key");
    }
    auto constant_name = [](const TermPtr& t) { return t->kind == TermKind::Scalar && t->value.is_string(); };
    // Leading constant names lead to the rule's document; `keep` parts stay keys.
    auto take_names = [&](std::size_t keep) {
      // Names are taken up to the first part that is not a constant string; from there on every
      // part goes to prefix, constants included. Parts `b`, `[x]`, `c` give names b and prefix x,
      // c.
      std::size_t i = 0;
      while (i + keep < parts.size() && constant_name(parts[i])) r->names.push_back(parts[i++]->value.as_string());
      for (; i < parts.size(); ++i) r->prefix.push_back(std::move(parts[i]));
    };
    // True for a head without parts as well, so a bare `p` can be a function or a complete rule.
    // It must be worked out before take_names moves parts away.
    bool all_names = std::all_of(parts.begin(), parts.end(), constant_name);
    if (at(Tok::LParen) && !peek().newline_before) {
      if (!all_names) fail_here("a function's name is a path of constant names");
      take_names(0);
      r->kind = RuleKind::Function;
      next();
      ++nest_;
      if (!at(Tok::RParen)) {
        for (;;) {
          if (r->args.size() >= static_cast<std::size_t>(limits::kMaxNesting)) {
            fail(ErrorCode::Limit, "function with more than 512 arguments", r->loc);
          }
          // The comma separates arguments here, so it must not be tried as `k, v in c`. A comma
          // right before the closing parenthesis fails, because another argument is then required.
          r->args.push_back(parse_expr(false));
          if (!at(Tok::Comma)) break;
          next();
        }
      }
      --nest_;
      expect(Tok::RParen, "after the function's arguments");
    } else if (ident("contains") && !peek().newline_before) {
      next();
      take_names(0);
      r->kind = RuleKind::PartialSet;
      r->key = parse_expr();
    } else if (!parts.empty() && (!all_names || last_bracket)) {
      // The last part is the key of an object; the parts before it lead to that object.
      TermPtr last = std::move(parts.back());
      parts.pop_back();
      take_names(0);
      r->kind = RuleKind::PartialObject;
      r->key = std::move(last);
    } else {
      take_names(0);
    }
    if ((at(Tok::Assign) || at(Tok::Unify)) && !peek().newline_before) {
      if (r->kind == RuleKind::PartialSet) fail_here("a 'contains' rule has no value");
      next();
      r->value = parse_expr();
    } else if (r->is_default) {
      fail_here("a default rule needs a value");
    }
    if (r->is_default) {
      // A default for a set or an object is refused, whichever way the head made it partial.
      if (r->kind != RuleKind::Complete && r->kind != RuleKind::Function) {
        fail(ErrorCode::Parse, "a default rule must be a complete rule or function", r->loc);
      }
      if (ident("if")) fail_here("a default rule has no body");
      return r;
    }
    parse_rule_body(*r);
    // Points at the rule the next `else` hangs on; each branch is owned by the one before it. The
    // chain is built in a loop, so its length costs no recursion and needs its own limit.
    Rule* tail = r.get();
    int chain = 0;
    while (ident("else")) {
      if (++chain > limits::kMaxNesting) fail(ErrorCode::Limit, "more than 512 else branches", peek().loc);
      if (r->kind != RuleKind::Complete && r->kind != RuleKind::Function) {
        fail_here("'else' follows only complete rules and functions");
      }
      auto e = std::make_unique<Rule>();
      e->loc = next().loc;
      // A branch takes over only the kind and the name; the arguments and the path parts stay on
      // the first rule of the chain.
      e->kind = r->kind;
      e->name = r->name;
      if ((at(Tok::Assign) || at(Tok::Unify)) && !peek().newline_before) {
        next();
        e->value = parse_expr();
      }
      parse_rule_body(*e);
      tail->else_rule = std::move(e);
      tail = tail->else_rule.get();
    }
    return r;
  }

  void parse_rule_body(Rule& r) {
    if (ident("if")) {
      next();
      // A `{` after `if` is read as the opening of a body, so a set or object literal can start a
      // one-literal body only inside parentheses.
      if (at(Tok::LBrace)) {
        parse_braced_body(r.body);
      } else {
        int save = nest_;
        nest_ = 0;
        r.body.exprs.push_back(parse_literal());
        parse_withs(r.body.exprs.back());
        nest_ = save;
        end_of_literal(Tok::End);
      }
      return;
    }
    // Reached after a head or an `else` without `if`. Without a brace either, the rule simply has
    // an empty body.
    if (at(Tok::LBrace)) unsupported("rule bodies without 'if' (v0 syntax)");
  }

  void parse_braced_body(Body& b) {
    Nest n(*this, peek().loc);
    expect(Tok::LBrace, "to open the body");
    parse_literals(b, Tok::RBrace);
    expect(Tok::RBrace, "to close the body");
  }

  // Literals up to (not including) `close`, separated by ';' or line breaks.
  void parse_literals(Body& b, Tok close) {
    // Line breaks separate literals even when the body sits inside brackets, so the count starts
    // again from 0. With the outer count kept, a `[` opening the next line would be read as an
    // index on the term before it. A failure skips the restore below, which is why try_member3
    // saves nest_ itself.
    int save = nest_;
    nest_ = 0;
    while (!at(close)) {
      if (at(Tok::Semi)) {
        next();
        continue;
      }
      if (at(Tok::End)) fail_here("unexpected end of text in a body");
      b.exprs.push_back(parse_literal());
      parse_withs(b.exprs.back());
      end_of_literal(close);
    }
    nest_ = save;
    // Braced bodies and comprehensions need at least one literal; query gives its own message for
    // an empty text.
    if (b.exprs.empty() && close != Tok::End) fail_here("empty body");
  }

  // `with <target> as <value>` modifiers written after a literal on its line.
  void parse_withs(Expr& e) {
    while (ident("with") && !peek().newline_before) {
      if (e.kind == ExprKind::SomeDecl || e.kind == ExprKind::Every) fail_here("'with' after 'some' or 'every'");
      ast::With w;
      w.loc = peek().loc;
      next();
      // Read without `in`, so neither `in` nor a comma is pulled into the target or the value.
      w.target = parse_expr_no_in();
      if (!ident("as")) fail_here(std::string("expected 'as' but found ") + describe(peek()));
      next();
      w.value = parse_expr_no_in();
      e.withs.push_back(std::move(w));
    }
  }

  void end_of_literal(Tok close) {
    // Only checks that the literal ends here; the separator is left for the caller to consume.
    if (at(close) || at(Tok::Semi) || at(Tok::End) || peek().newline_before) return;
    // A query also closes at the end of the text and so passes here on `else`, but the literal it
    // tries to read next then refuses the keyword.
    if (close == Tok::End && ident("else")) return;  // after a one-literal rule body
    fail_here(std::string("unexpected ") + describe(peek()) + " after an expression");
  }

  Expr parse_literal() {
    Nest n(*this, peek().loc);
    Expr e;
    e.loc = peek().loc;
    if (ident("some")) {
      next();
      std::vector<TermPtr> terms;
      // parse_expr would fold `x in xs` into one membership call and hide the `in` that decides
      // which form of `some` this is.
      terms.push_back(parse_expr_no_in());
      while (at(Tok::Comma)) {
        next();
        terms.push_back(parse_expr_no_in());
      }
      if (ident("in")) {
        next();
        if (terms.size() > 2) fail_here("'some ... in' takes one or two variables");
        e.kind = ExprKind::SomeIn;
        // With two terms `a` holds the key and `b` the value; with one, `a` stays empty and `b`
        // holds it. So `some k, v in xs` fills a, b and c, while `some v in xs` fills b and c.
        // `every` uses the same layout.
        if (terms.size() == 2) e.a = std::move(terms[0]);
        e.b = std::move(terms.back());
        e.c = parse_expr_no_in();
        return e;
      }
      e.kind = ExprKind::SomeDecl;
      for (auto& t : terms) {
        // Without `in` the terms are declarations and must be plain variables; with `in`, patterns
        // such as `[x, y]` are allowed.
        if (t->kind != TermKind::Var) fail(ErrorCode::Parse, "'some' declares variables", t->loc);
      }
      e.vars = std::move(terms);
      return e;
    }
    if (ident("every")) {
      next();
      e.kind = ExprKind::Every;
      TermPtr first = make(TermKind::Var, peek().loc);
      first->name = expect_name("a variable after 'every'");
      if (at(Tok::Comma)) {
        next();
        e.a = std::move(first);
        e.b = make(TermKind::Var, peek().loc);
        e.b->name = expect_name("a variable after 'every'");
      } else {
        e.b = std::move(first);
      }
      if (!ident("in")) fail_here("expected 'in' after the variables of 'every'");
      next();
      e.c = parse_expr_no_in();
      e.body = std::make_unique<Body>();
      parse_braced_body(*e.body);
      return e;
    }
    if (ident("not")) {
      next();
      if (ident("not") || ident("some") || ident("every")) {
        fail_here("'not' takes an expression");
      }
      // Negation is a flag on the expression itself, so the `with` modifiers that parse_withs
      // reads afterwards land on the negated expression. The location is moved back to the word
      // `not`.
      Expr inner = parse_literal();
      inner.negated = true;
      inner.loc = e.loc;
      return inner;
    }
    TermPtr lhs = parse_expr();
    if (at(Tok::Assign) || at(Tok::Unify)) {
      e.kind = at(Tok::Assign) ? ExprKind::Assign : ExprKind::Unify;
      next();
      e.a = std::move(lhs);
      e.b = parse_expr();
      return e;
    }
    e.a = std::move(lhs);
    return e;
  }

  // The height of a term's tree (bodies of comprehensions included), measured once. Operator
  // chains are built in loops, not by recursion, so their height is checked here: no tree the
  // compiler and evaluator walk is deeper than the nesting limit (plus the parser's own).
  static int height(Term& t) {
    // Zero means not yet measured, as a leaf already has height 1. The cached result keeps long
    // operator chains cheap, since each new operator finds its left side measured. A term must not
    // gain children after this, or the stored height would be too small.
    if (t.height > 0) return t.height;
    int h = 0;
    for (const auto& x : t.items) h = std::max(h, height(*x));
    if (t.head) h = std::max(h, height(*t.head));
    if (t.head2) h = std::max(h, height(*t.head2));
    if (t.body) h = std::max(h, body_height(*t.body));
    t.height = h + 1;
    return t.height;
  }

  static int body_height(Body& b) {
    // The body counts as a level of its own: in `[x | true]` the literal has height 1, the body 2
    // and the comprehension 3.
    int h = 0;
    for (auto& e : b.exprs) {
      for (TermPtr* x : {&e.a, &e.b, &e.c}) {
        if (*x) h = std::max(h, height(**x));
      }
      for (auto& v : e.vars) h = std::max(h, height(*v));
      for (auto& w : e.withs) h = std::max({h, height(*w.target), height(*w.value)});
      if (e.body) h = std::max(h, body_height(*e.body));
    }
    return h + 1;
  }

  TermPtr binary(std::string name, TermPtr a, TermPtr b) {
    // Must come before the call below, which moves both operands away. For `1 + 2 + 3` the first
    // sum has height 2 and the second max(2, 1) + 1 = 3, so a chain of n operators over plain
    // operands reaches n + 1.
    int h = std::max(height(*a), height(*b)) + 1;
    TermPtr t = call(std::move(name), std::move(a), std::move(b));
    if (h > limits::kMaxNesting) fail(ErrorCode::Limit, "nesting deeper than 512 levels", t->loc);
    t->height = h;
    return t;
  }

  // ---- expressions, lowest precedence first
  bool op_here() const { return nest_ > 0 || !peek().newline_before; }

  // A full expression. Outside lists (`key_value`), `k, v in c` is one membership test; in
  // array, set and object items and call arguments the comma separates items instead.
  TermPtr parse_expr(bool key_value = true) {
    Nest n(*this, peek().loc);
    TermPtr lhs = parse_or();
    for (;;) {
      if (key_value && at(Tok::Comma) && op_here()) {
        // On null the key is untouched and the cursor is back at the comma, so the test for `in`
        // below fails and the expression ends before the comma. Parentheses allow the three-part
        // form inside lists, as in `[(k, v in c)]`.
        if (TermPtr t = try_member3(lhs)) {
          lhs = std::move(t);
          continue;
        }
      }
      if (!(ident("in") && op_here())) return lhs;
      next();
      // `in` binds more loosely than the other operators, so `x in a | b` tests x against the
      // union. Repeated uses group to the left.
      lhs = binary("internal.member_2", std::move(lhs), parse_or());
    }
  }

  // After `k` at a comma: `, v in c` makes `internal.member_3(k, v, c)`; anything else leaves
  // the comma where it was and gives null.
  TermPtr try_member3(TermPtr& key) {
    // Everything a failed attempt may leave changed is saved here, except depth_, which the Nest
    // destructors restore. A new piece of parser state must be added to this list.
    std::size_t save = pos_;
    int save_nest = nest_;
    bool save_head = in_compr_head_;
    next();
    TermPtr v;
    try {
      v = parse_or();
    } catch (const Failure& f) {
      // A limit is a real error, not a sign that the guess was wrong, and depth_ may be off by one
      // after it.
      if (f.code == ErrorCode::Limit) throw;
      pos_ = save;
      nest_ = save_nest;
      in_compr_head_ = save_head;
      return nullptr;
    }
    if (!(ident("in") && op_here())) {
      // parse_or returned normally, so nest_ and the head flag are already balanced and only the
      // cursor goes back.
      pos_ = save;
      return nullptr;
    }
    next();
    // Once `in` has been seen the guess is settled, so a failure from here on is reported and not
    // undone.
    TermPtr c = parse_or();
    auto t = make(TermKind::Call, key->loc);
    t->name = "internal.member_3";
    t->op = true;
    t->items.push_back(std::move(key));
    t->items.push_back(std::move(v));
    t->items.push_back(std::move(c));
    return t;
  }

  // For places where a following `in`, `as` or comma belongs to the surrounding construct.
  TermPtr parse_expr_no_in() {
    Nest n(*this, peek().loc);
    return parse_or();
  }

  TermPtr parse_or() {
    TermPtr lhs = parse_and();
    // In a comprehension head or the first element of a bracket the bar is left in place, so that
    // parse_array or parse_brace can see it.
    while (at(Tok::Bar) && op_here() && !in_compr_head_) {
      next();
      lhs = binary("or", std::move(lhs), parse_and());
    }
    return lhs;
  }

  TermPtr parse_and() {
    TermPtr lhs = parse_cmp();
    while (at(Tok::Amp) && op_here()) {
      next();
      lhs = binary("and", std::move(lhs), parse_cmp());
    }
    return lhs;
  }

  // Comparisons chain to the left like the other levels: `a < b < c` becomes lt(lt(a, b), c).
  TermPtr parse_cmp() {
    TermPtr lhs = parse_arith();
    for (;;) {
      const char* op = nullptr;
      switch (peek().kind) {
        case Tok::Eq: op = "equal"; break;
        case Tok::Neq: op = "neq"; break;
        case Tok::Lt: op = "lt"; break;
        case Tok::Lte: op = "lte"; break;
        case Tok::Gt: op = "gt"; break;
        case Tok::Gte: op = "gte"; break;
        default: break;
      }
      if (op == nullptr || !op_here()) return lhs;
      next();
      lhs = binary(op, std::move(lhs), parse_arith());
    }
  }

  TermPtr parse_arith() {
    TermPtr lhs = parse_factor();
    // Outside brackets an operator on a new line is not taken, so a line starting with `-` begins
    // a new literal instead of continuing a subtraction.
    while ((at(Tok::Plus) || at(Tok::Minus)) && op_here()) {
      const char* op = at(Tok::Plus) ? "plus" : "minus";
      next();
      lhs = binary(op, std::move(lhs), parse_factor());
    }
    return lhs;
  }

  TermPtr parse_factor() {
    TermPtr lhs = parse_unary();
    while ((at(Tok::Star) || at(Tok::Slash) || at(Tok::Percent)) && op_here()) {
      const char* op = at(Tok::Star) ? "mul" : (at(Tok::Slash) ? "div" : "rem");
      next();
      lhs = binary(op, std::move(lhs), parse_unary());
    }
    return lhs;
  }

  TermPtr parse_unary() {
    // A minus directly before a number on the same line gives one negative scalar; anything else
    // becomes a subtraction from zero, so `-x` is minus(0, x). The zero carries the location of
    // the sign, which thereby becomes the location of the call.
    if (at(Tok::Minus)) {
      Nest n(*this, peek().loc);
      Loc loc = next().loc;
      if (at(Tok::Number) && !peek().newline_before) {
        return number(next(), true);
      }
      return binary("minus", scalar(Value::integer(0), loc), parse_unary());
    }
    return parse_postfix();
  }

  // Tells whether a term can name a function: a variable, or a reference from a variable through
  // constant strings only. `a.b` and `a["b"]` qualify, `a[x]` does not. The result of a call does
  // not qualify either, so `f(x)(y)` is not read as a second call.
  static bool name_like(const Term& t) {
    if (t.kind == TermKind::Var) return true;
    if (t.kind != TermKind::Ref || t.items[0]->kind != TermKind::Var) return false;
    for (std::size_t i = 1; i < t.items.size(); ++i) {
      if (t.items[i]->kind != TermKind::Scalar || !t.items[i]->value.is_string()) return false;
    }
    return true;
  }

  // Needs a term that name_like accepted, since it reads each key as a string. `a["b"].c` gives
  // "a.b.c".
  static std::string dotted(const Term& t) {
    if (t.kind == TermKind::Var) return t.name;
    std::string s = t.items[0]->name;
    for (std::size_t i = 1; i < t.items.size(); ++i) s += "." + t.items[i]->value.as_string();
    return s;
  }

  TermPtr parse_postfix() {
    TermPtr t = parse_primary();
    for (;;) {
      // Outside brackets a suffix must begin on the same line; a `[` or `(` on the next line
      // starts a new literal.
      if (peek().newline_before && nest_ == 0) return t;
      if (at(Tok::Dot)) {
        next();
        Loc loc = peek().loc;
        std::string name = expect_name("a name after '.'");
        // `a.b` and `a["b"]` produce the same tree, a reference with a string scalar as key.
        t = extend(std::move(t), scalar(text_value(name), loc));
      } else if (at(Tok::LBrack)) {
        next();
        ++nest_;
        TermPtr key = parse_expr();
        --nest_;
        expect(Tok::RBrack, "after the reference key");
        t = extend(std::move(t), std::move(key));
      } else if (at(Tok::LParen) && name_like(*t)) {
        Loc loc = t->loc;
        auto c = make(TermKind::Call, loc);
        c->name = dotted(*t);
        next();
        ++nest_;
        if (!at(Tok::RParen)) {
          for (;;) {
            if (c->items.size() >= static_cast<std::size_t>(limits::kMaxNesting)) {
              fail(ErrorCode::Limit, "call with more than 512 arguments", loc);
            }
            c->items.push_back(parse_expr(false));
            if (!at(Tok::Comma)) break;
            next();
          }
        }
        --nest_;
        expect(Tok::RParen, "after the call's arguments");
        // The empty set needs this spelling because `{}` is the empty object in parse_brace.
        if (c->name == "set" && c->items.empty()) {
          t = make(TermKind::Set, loc);
        } else {
          t = std::move(c);
        }
      } else {
        return t;
      }
    }
  }

  TermPtr extend(TermPtr t, TermPtr key) {
    // A reference holds its base as the first item and the keys after it, so later suffixes extend
    // the same term instead of nesting one reference in another.
    if (t->kind != TermKind::Ref) {
      auto r = make(TermKind::Ref, t->loc);
      r->items.push_back(std::move(t));
      t = std::move(r);
    }
    // The base counts in the size, so a reference can hold kMaxNesting keys besides it.
    if (t->items.size() > static_cast<std::size_t>(limits::kMaxNesting)) {
      fail(ErrorCode::Limit, "reference longer than 512 parts", t->loc);
    }
    t->items.push_back(std::move(key));
    return t;
  }

  TermPtr number(const Token& tok, bool negative) {
    std::string text = negative ? "-" + tok.text : tok.text;
    Value v;
    switch (big::literal(text, v)) {
      case big::Parsed::Ok:
        return scalar(std::move(v), tok.loc);
      case big::Parsed::TooLong:
        // fail does not return, so this case cannot run on into the next one.
        fail(ErrorCode::Limit, "number with more than " + std::to_string(limits::kMaxNumberDigits) + " digits", tok.loc);
      case big::Parsed::Malformed:
        break;
    }
    fail(ErrorCode::Parse, "malformed number", tok.loc);
  }

  TermPtr parse_primary() {
    Nest n(*this, peek().loc);
    const Token& tok = peek();
    switch (tok.kind) {
      case Tok::Number:
        next();
        return number(tok, false);
      case Tok::String:
        next();
        return scalar(text_value(tok.text), tok.loc);
      case Tok::Ident: {
        if (tok.text == "true" || tok.text == "false") {
          next();
          return scalar(Value::boolean(tok.text == "true"), tok.loc);
        }
        if (tok.text == "null") {
          next();
          return scalar(Value::null(), tok.loc);
        }
        if (is_keyword(tok.text)) fail_here("unexpected keyword '" + tok.text + "'");
        auto v = make(TermKind::Var, tok.loc);
        v->name = tok.text;
        v->wildcard = tok.text == "_";
        next();
        return v;
      }
      case Tok::LParen: {
        next();
        ++nest_;
        // Parentheses leave no node in the tree; their effect is the grouping and, through nest_,
        // that line breaks inside them do not end the literal.
        TermPtr t = parse_expr();
        --nest_;
        expect(Tok::RParen, "to close the parenthesis");
        return t;
      }
      case Tok::LBrack:
        return parse_array();
      case Tok::LBrace:
        return parse_brace();
      default:
        fail_here("unexpected " + describe(tok));
    }
  }

  // A comprehension head or first element: `|` there starts the comprehension body.
  TermPtr parse_head() {
    // Saved instead of simply cleared because heads nest: in `[[x | x := 1] | true]` the inner
    // head must leave the flag set for the outer one.
    bool save = in_compr_head_;
    in_compr_head_ = true;
    TermPtr t = parse_expr(false);
    in_compr_head_ = save;
    return t;
  }

  // Expects the cursor at the bar and nest_ already lowered by the caller. Inside the body the bar
  // is an operator again, so `[x | x := a | b]` assigns the union of a and b.
  TermPtr parse_compr_body(TermPtr t, Tok close) {
    next();  // '|'
    t->body = std::make_unique<Body>();
    bool save = in_compr_head_;
    in_compr_head_ = false;
    parse_literals(*t->body, close);
    in_compr_head_ = save;
    expect(close, "to close the comprehension");
    return t;
  }

  TermPtr parse_array() {
    Loc loc = next().loc;
    ++nest_;
    auto t = make(TermKind::Array, loc);
    if (at(Tok::RBrack)) {
      next();
      --nest_;
      return t;
    }
    // Whether this is a list or a comprehension shows only after the first element, so just that
    // one is read as a head. In `[a, b | c]` the bar belongs to the second element and forms a
    // union.
    TermPtr first = parse_head();
    if (at(Tok::Bar)) {
      auto c = make(TermKind::ArrayCompr, loc);
      c->head = std::move(first);
      // The bracket is counted out before the body is read, so that the count parse_literals saves
      // and restores is the one that holds after the closing bracket.
      --nest_;
      return parse_compr_body(std::move(c), Tok::RBrack);
    }
    t->items.push_back(std::move(first));
    while (at(Tok::Comma)) {
      next();
      // A trailing comma is allowed, as in `[1, 2,]`; sets and objects follow the same rule.
      if (at(Tok::RBrack)) break;
      t->items.push_back(parse_expr(false));
    }
    --nest_;
    expect(Tok::RBrack, "to close the array");
    return t;
  }

  // The token after the first element decides the form: `:` makes an object or object
  // comprehension, `|` a set comprehension, and anything else a set. Empty braces are an object.
  TermPtr parse_brace() {
    Loc loc = next().loc;
    ++nest_;
    if (at(Tok::RBrace)) {
      next();
      --nest_;
      return make(TermKind::Object, loc);
    }
    TermPtr first = parse_head();
    if (at(Tok::Colon)) {
      next();
      // The value is read as a head too, because in `{k: v | ...}` the bar comes after the value.
      TermPtr val = parse_head();
      if (at(Tok::Bar)) {
        auto c = make(TermKind::ObjectCompr, loc);
        c->head = std::move(first);
        c->head2 = std::move(val);
        --nest_;
        return parse_compr_body(std::move(c), Tok::RBrace);
      }
      auto t = make(TermKind::Object, loc);
      // Keys and values alternate in one flat list: `{"a": 1, "b": 2}` has four items, so the
      // count is even.
      t->items.push_back(std::move(first));
      t->items.push_back(std::move(val));
      while (at(Tok::Comma)) {
        next();
        if (at(Tok::RBrace)) break;
        t->items.push_back(parse_expr(false));
        expect(Tok::Colon, "between an object key and its value");
        t->items.push_back(parse_expr(false));
      }
      --nest_;
      expect(Tok::RBrace, "to close the object");
      return t;
    }
    if (at(Tok::Bar)) {
      auto c = make(TermKind::SetCompr, loc);
      c->head = std::move(first);
      --nest_;
      return parse_compr_body(std::move(c), Tok::RBrace);
    }
    auto t = make(TermKind::Set, loc);
    t->items.push_back(std::move(first));
    while (at(Tok::Comma)) {
      next();
      if (at(Tok::RBrace)) break;
      t->items.push_back(parse_expr(false));
    }
    --nest_;
    expect(Tok::RBrace, "to close the set");
    return t;
  }

  std::vector<Token> toks_;
  bool names_ = true;
  std::size_t pos_ = 0;
  // Levels of recursion, kept by Nest. This differs from nest_, which counts brackets and is reset
  // to 0 inside each body.
  int depth_ = 0;
  int nest_ = 0;  // open brackets inside the current literal: line breaks do not end it
  bool in_compr_head_ = false;
};

Error to_error(const Failure& f, const std::string& module) {
  Error e;
  e.code = f.code;
  e.text = f.text;
  e.module = module;
  e.line = f.loc.line;
  e.column = f.loc.column;
  return e;
}

}  // namespace

Result<std::shared_ptr<ast::Module>> module(const std::string& name, std::string_view text) {
  // Only modules drop the mark; a query or term goes to the lexer as given. A text shorter than
  // three bytes just fails the comparison.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  try {
    Parser p(text);
    auto m = p.module();
    m->name = name;
    return m;
  } catch (const Failure& f) {
    return to_error(f, name);
  }
}

Result<std::shared_ptr<ast::Body>> query(std::string_view text) {
  try {
    Parser p(text);
    return p.query();
  } catch (const Failure& f) {
    // A query has no module, so the name in its error is empty; term does the same.
    return to_error(f, "");
  }
}

Result<std::shared_ptr<ast::Term>> term(std::string_view text) {
  try {
    // A term is read as data here, so its strings are made as values of their own instead of being
    // interned.
    Parser p(text, false);
    return p.term();
  } catch (const Failure& f) {
    return to_error(f, "");
  }
}

}  // namespace formwork::rego::parse
