// Preparing modules: one namespace per package across modules, recursion and unsafe variables
// rejected at prepare with the module and position, unknown builtins refused by name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

// Builds small interpreters from inline Rego text and checks either the error they give or the
// exact value of their rules. The rejection tests add modules first and call prepare after, so a
// bad module is accepted as text and refused later with a code, a message and a position. The
// evaluation tests skip the explicit prepare and go straight to a query or a rule. The last tests
// take compiled modules from one interpreter and hand them to another, which needs matching host
// functions registered beforehand. Each test makes its own interpreters, so no state passes from
// one test to the next.
struct Case {
  const char* what;
  // Pairs of module name and source text, added in this order. The name matters to the result,
  // because the expected position in `where` begins with it.
  std::vector<std::pair<const char*, const char*>> modules;
  ErrorCode code;
  // Searched for anywhere in the message, so a row may give just a part, as the longer recursion
  // cycles do.
  const char* text;
  // Lines and columns count from 1: in "p contains x if" the unbound x stands at column 12, hence
  // u.rego:2:12.
  const char* where;  // "module:line:column"
};

// Two codes divide the table: Compile is for modules that contradict themselves or the language's
// rules, Unsupported for builtins and 'with' targets the interpreter declines to handle. A new row
// has to pick between them, since the code is compared as well as the text.
TEST(Compiler, RejectsAtPrepare) {
  const Case cases[] = {
      {"a rule that reads itself", {{"a.rego", "package a\np if q\nq if p\n"}}, ErrorCode::Compile,
       "recursion found: data.a.p -> data.a.q -> data.a.p", "a.rego:2:1"},
      {"a function that calls itself",
       {{"f.rego", "package a\n\nf(x) := y if { y := f(x - 1) }\n"}}, ErrorCode::Compile,
       "recursion found: data.a.f -> data.a.f", "f.rego:3:1"},
      {"recursion across modules of two packages",
       {{"one.rego", "package one\np := data.two.q\n"}, {"two.rego", "package two\nq := data.one.p\n"}},
       ErrorCode::Compile, "recursion found", "one.rego:2:1"},
      {"recursion through a comprehension",
       {{"c.rego", "package c\np := [x | some x in q]\nq contains 1 if count(p) > 0\n"}},
       ErrorCode::Compile, "recursion found", "c.rego:2:1"},
      {"an unbound head variable", {{"u.rego", "package u\np contains x if { y := 1 }\n"}},
       ErrorCode::Compile, "var x is unsafe", "u.rego:2:12"},
      {"a variable only compared", {{"u.rego", "package u\np if {\n  x > 1\n}\n"}},
       ErrorCode::Compile, "var x is unsafe", "u.rego:3:3"},
      {"a variable only negated", {{"u.rego", "package u\np if { not input.a[x] }\n"}},
       ErrorCode::Compile, "var x is unsafe", "u.rego:2:8"},
      {"an unknown builtin", {{"b.rego", "package b\np := nope.nothing([1, 2])\n"}},
       ErrorCode::Unsupported, "unsupported builtin function 'nope.nothing'", "b.rego:2:6"},
      {"a builtin that reaches the network", {{"b.rego", "package b\np := http.send({})\n"}},
       ErrorCode::Unsupported, "builtin function 'http.send' is not available: rules run without network access",
       "b.rego:2:6"},
      {"a builtin that answers at random", {{"b.rego", "package b\np := rand.intn(\"x\", 9)\n"}},
       ErrorCode::Unsupported,
       "builtin function 'rand.intn' is not available: rules give the same answer every time they run", "b.rego:2:6"},
      {"a name assigned twice in one body", {{"a.rego", "package a\np if {\n  x := 1\n  x := 2\n}\n"}},
       ErrorCode::Compile, "var x assigned above", "a.rego:4:3"},
      {"a name assigned inside a pattern after being assigned",
       {{"a.rego", "package a\np if { x := 1; [x, y] := [2, 3] }\n"}}, ErrorCode::Compile,
       "var x assigned above", "a.rego:2:17"},
      {"a name assigned after it was read",
       {{"a.rego", "package a\np if {\n  y := v + 1\n  v := 2\n}\n"}}, ErrorCode::Compile,
       "var v referenced above", "a.rego:4:3"},
      {"a name declared by some and then assigned",
       {{"a.rego", "package a\np if { some x in [1]; x := 2 }\n"}}, ErrorCode::Compile,
       "var x assigned above", "a.rego:2:23"},
      {"a with that replaces a function by one of another arity",
       {{"w.rego", "package w\nf(a, b) := a + b\np if { count([]) == 1 with count as f }\n"}}, ErrorCode::Compile,
       "'with' replaces count (1 argument) by f (2)", "w.rego:3:23"},
      {"a with that replaces a builtin left out on purpose",
       {{"w.rego", "package w\np if { input.x with http.send as {} }\n"}}, ErrorCode::Unsupported,
       "builtin function 'http.send' is not available: rules run without network access", "w.rego:2:16"},
      {"a with whose replacement is a builtin left out on purpose",
       {{"w.rego", "package w\np if { count([]) == 1 with count as rand.intn }\n"}}, ErrorCode::Unsupported,
       "builtin function 'rand.intn' is not available: rules give the same answer every time they run", "w.rego:2:37"},
      {"a with that replaces an unknown builtin",
       {{"w.rego", "package w\np if { input.x with nope.f as count }\n"}}, ErrorCode::Unsupported,
       "unsupported builtin function 'nope.f'", "w.rego:2:16"},
      {"a with that replaces a local variable",
       {{"w.rego", "package w\np if { x := 1; x == 2 with x as 2 }\n"}}, ErrorCode::Unsupported,
       "unsupported: 'with' replacing anything but input, a base document, a function or a builtin", "w.rego:2:23"},
      {"a with that replaces a rule", {{"w.rego", "package w\nq := 1\np if { q == 2 with data.w.q as 2 }\n"}},
       ErrorCode::Unsupported, "unsupported: 'with' replacing rules (data.w.q)", "w.rego:3:15"},
      {"a with that replaces the document above rules", {{"w.rego", "package w\nq := 1\np if { q == 2 with data.w as {} }\n"}},
       ErrorCode::Unsupported, "unsupported: 'with' replacing rules (data.w)", "w.rego:3:15"},
      {"a with at a computed path", {{"w.rego", "package w\np if { some k in [\"a\"]; input.a with input[k] as 1 }\n"}},
       ErrorCode::Unsupported, "unsupported: 'with' at a path of computed keys", "w.rego:2:33"},
      {"a with whose value is never bound", {{"w.rego", "package w\np if { input.x with input.x as v }\n"}},
       ErrorCode::Compile, "var v is unsafe", "w.rego:2:8"},
      {"a builtin called with the wrong arity", {{"b.rego", "package b\np := count(1, 2, 3)\n"}},
       ErrorCode::Compile, "function count takes 1 argument, got 3", "b.rego:2:6"},
      {"a rule defined with two kinds",
       {{"k.rego", "package k\np := 1\n"}, {"k2.rego", "package k\np contains 2\n"}},
       ErrorCode::Compile, "defined both as a complete rule and as a partial set rule", "k2.rego:2:1"},
  };
  // A fresh interpreter per row keeps rows apart; many of them reuse a module name and package,
  // and their rules would otherwise land in one namespace.
  for (const auto& c : cases) {
    Interpreter in;
    // Adding has to succeed even for these modules: the rows are about what prepare finds, and a
    // syntax slip in a row would show up here instead.
    for (const auto& [name, text] : c.modules) ASSERT_TRUE(in.add_module(name, text).ok()) << c.what;
    auto st = in.prepare();
    // Stops before error() is read from a result that holds none; the three checks below don't
    // stop, so one run shows the code, text and position that differ.
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error().code, c.code) << c.what << ": " << st.error().message();
    EXPECT_NE(st.error().message().find(c.text), std::string::npos) << c.what << ": " << st.error().message();
    // rfind with start 0 can match at the very beginning alone, which makes this a "starts with"
    // test.
    EXPECT_EQ(st.error().message().rfind(c.where, 0), 0u) << c.what << ": " << st.error().message();
  }
}

// The same name assigned in separate bodies (else branches, comprehensions, every) is fine.
TEST(Compiler, OneAssignmentPerNameAndBody) {
  Interpreter in;
  // In p, the comprehension and the every body each have an x of their own, so the outer x stays 1
  // and p is 1. In q, the first body fails at false after assigning 1, and the else branch assigns
  // 2 to its own x.
  ASSERT_TRUE(in.add_module("a.rego",
                            "package a\n"
                            "p := x if { x := 1; y := [x | x := 2]; every z in [1] { x := z } }\n"
                            "q := x if { x := 1; false } else := x if { x := 2 }\n")
                  .ok());
  auto r = in.eval_query("p := data.a.p; q := data.a.q");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Answers are indexed by row, then by variable in the order the query names them; second is the
  // value beside the name.
  EXPECT_EQ(to_string(r.value()[0][0].second), "1");
  EXPECT_EQ(to_string(r.value()[0][1].second), "2");
}

// Operators keep their meaning whatever the package names its rules and functions; a module,
// like a Guard or CEL rule file, may begin with a UTF-8 byte-order mark.
TEST(Compiler, OperatorsAreNotRulesAndAByteOrderMarkIsSkipped) {
  Interpreter in;
  // The hex escapes can run straight into "package" because p is no hex digit and ends the last
  // escape.
  ASSERT_TRUE(in.add_module("o.rego",
                            "\xEF\xBB\xBFpackage o\n"
                            "div(a, b) := \"mine\"\nplus := 7\nequal(a, b) := false\nlt := 0\n"
                            "p := [6 / 3, 1 + 1, 1 == 1, 1 < 2, div(1, 2), plus]\n")
                  .ok());
  auto r = in.eval_query("x := data.o.p");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // 6 / 3 is 2 and 1 == 1 is true although the package defines div and equal, while div(1, 2)
  // called by name gives "mine" and plus read by name gives 7.
  EXPECT_EQ(to_string(r.value()[0][0].second), "[2, 2, true, true, \"mine\", 7]");
}

TEST(Compiler, OnePackageAcrossModulesAndOrderFreeBodies) {
  Interpreter in;
  // Rules of one package in two modules see each other by bare name; literals are ordered so
  // that each variable is bound before it is read, whatever order they are written in.
  ASSERT_TRUE(in.add_module("a1.rego", "package lib.a\np := q + 1\n").ok());
  // The body of r is written backwards: x has to be bound to 41 first, then y to 82, and just then
  // can y > 1 be tested. Run as written, the first literal would read an unbound y.
  ASSERT_TRUE(in.add_module("a2.rego", "package lib.a\nq := 41\nr contains y if { y > 1; y = x * 2; x = data.lib.a.q }\n").ok());
  // The import renames the package, so alias.p has to resolve to data.lib.a.p, which itself
  // depends on q from another module.
  ASSERT_TRUE(in.add_module("b.rego", "package b\nimport data.lib.a as alias\ns := alias.p\n").ok());
  auto r = in.eval_query("x := data.lib.a.p; y := data.lib.a.r; z := data.b.s");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The whole set r is bound to y as one value, so there is a single row; the check also guards
  // the indexing below.
  ASSERT_EQ(r.value().size(), 1u);
  EXPECT_EQ(to_string(r.value()[0][0].second), "42");
  EXPECT_EQ(to_string(r.value()[0][1].second), "{82}");
  EXPECT_EQ(to_string(r.value()[0][2].second), "42");
}

}  // namespace
}  // namespace formwork::rego

namespace formwork::rego {
namespace {

TEST(Compiler, OrderingWorkIsBounded) {
  // Each literal can be placed only after the one written below it: ordering is quadratic in
  // the number of literals, so a huge body of this shape is refused rather than left to run.
  auto body = [](int n) {
    std::string m = "package o\np if {\n";
    // For n = 2 the body reads x0 = x1, x1 = x2, x2 = 1: the last literal alone can start, and
    // each placement frees just the one above it.
    for (int i = 0; i < n; ++i) m += "  x" + std::to_string(i) + " = x" + std::to_string(i + 1) + "\n";
    m += "  x" + std::to_string(n) + " = 1\n}\n";
    return m;
  };
  Interpreter small;
  // The same shape with 51 literals must still be accepted, which shows that the refusal below is
  // about size and not about the form of the body.
  ASSERT_TRUE(small.add_module("o.rego", body(50)).ok());
  auto r = small.eval_rule("data.o.p");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r.value().has_value());
  Interpreter huge;
  // Adding the huge module succeeds, because ordering happens at prepare and the limit is met
  // there.
  ASSERT_TRUE(huge.add_module("o.rego", body(20000)).ok());
  auto st = huge.prepare();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, ErrorCode::Limit);
  EXPECT_NE(st.error().message().find("too large to order"), std::string::npos);
}

}  // namespace
}  // namespace formwork::rego

namespace formwork::rego {
namespace {

// One rule calls a host function and the other a standard builtin, so the tests can tell the calls
// that depend on the interpreter from those that don't.
constexpr const char* kSharedModule =
    "package s\n"
    "a := host.scale(2)\n"
    "b := upper(\"x\")\n";

// An interpreter over kSharedModule whose host.scale multiplies by `factor`.
Interpreter shared_module_interpreter(int factor) {
  Interpreter in;
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which doesn't compile in a
  // function that returns an Interpreter.
  EXPECT_TRUE(in.add_module("s.rego", kSharedModule).ok());
  // The factor is captured by value since the function outlives this call. Registering after
  // add_module works because names are resolved at prepare, which hasn't run yet.
  EXPECT_TRUE(in.register_function("host.scale", 1, [factor](const std::vector<Value>& args) {
                  return NativeResult::of(Value::integer(args[0].as_int() * factor));
                }).ok());
  return in;
}

// Folds errors, undefined rules and values into one string, so a mismatch prints what happened.
// Values are written as JSON, which is why a string result is compared with its quotes.
std::string rule_text(Interpreter& in, const char* path) {
  auto r = in.eval_rule(path);
  if (!r.ok()) return "error " + r.error().message();
  if (!r.value()) return "undefined";
  std::string out;
  return to_json(*r.value(), out) ? out : "unrepresentable";
}

// Interpreters that take compiled modules evaluate them with their own host functions.
TEST(CompiledModules, HostCallsGoToTheInterpreterThatTookThem) {
  Interpreter first = shared_module_interpreter(10);
  auto compiled = first.compiled();
  ASSERT_TRUE(compiled.ok()) << compiled.error().message();
  // The count is 1 although the module calls two functions: upper is a standard builtin and isn't
  // counted.
  EXPECT_EQ(compiled.value().host_function_count(), 1u);

  Interpreter second;  // no module of its own
  // Has to come before use_compiled, which refuses modules whose host functions aren't registered.
  ASSERT_TRUE(second.register_function("host.scale", 1, [](const std::vector<Value>& args) {
                      return NativeResult::of(Value::integer(args[0].as_int() * 100));
                    }).ok());
  ASSERT_TRUE(second.use_compiled(compiled.value()).ok());
  // 2 * 100 from this interpreter's own function; the first one, with factor 10, must still answer
  // 20 afterwards.
  EXPECT_EQ(rule_text(second, "data.s.a"), "200");
  EXPECT_EQ(rule_text(second, "data.s.b"), "\"X\"");
  EXPECT_EQ(rule_text(first, "data.s.a"), "20");
  Interpreter clone = second.clone();
  EXPECT_EQ(rule_text(clone, "data.s.a"), "200") << "a clone keeps the host functions";
}

TEST(CompiledModules, RefusedWithoutTheSameHostFunctions) {
  Interpreter first = shared_module_interpreter(10);
  auto compiled = first.compiled();
  ASSERT_TRUE(compiled.ok()) << compiled.error().message();
  struct HostFunction {
    const char* name;
    std::size_t arity;
  };
  struct Row {
    const char* what;
    std::vector<HostFunction> functions;
  };
  const Row rows[] = {
      {"none", {}},
      {"another arity", {{"host.scale", 2}}},
      {"another name", {{"host.size", 1}}},
      // An extra one could replace a standard builtin the modules were compiled to call.
      {"one more", {{"host.scale", 1}, {"upper", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Interpreter other;
    // A module of its own gives the interpreter something to lose, so the last check can show that
    // a refused use_compiled changed nothing.
    ASSERT_TRUE(other.add_module("own.rego", "package own\nc := 3\n").ok());
    // Names and arities must match the compiled set exactly, neither fewer nor more; the
    // functions' results don't matter because the modules are refused before a call.
    for (const HostFunction& f : row.functions) {
      ASSERT_TRUE(other.register_function(f.name, f.arity, [](const std::vector<Value>&) {
                         return NativeResult::of(Value::integer(0));
                       }).ok());
    }
    auto st = other.use_compiled(compiled.value());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, ErrorCode::Compile);
    EXPECT_EQ(rule_text(other, "data.own.c"), "3") << "the interpreter keeps its own modules";
  }
}

}  // namespace
}  // namespace formwork::rego
