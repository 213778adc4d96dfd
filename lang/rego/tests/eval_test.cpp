// Evaluation: rule kinds and their conflicts, negation, every, some-in, comprehensions,
// default and else, `with`, standard builtins, strict and non-strict builtin errors, host
// functions, clones, and the step and size limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

struct EvalCase {
  const char* what;
  const char* module;
  const char* query;
  const char* want;
};

TEST(Eval, Table) {
  const EvalCase cases[] = {
      {"identical set members are kept once",
       "package t\ns contains x if { some x in [1, 2, 1, 2.0] }\ns contains 3\n", "x := data.t.s",
       "x={1, 2, 3}"},
      {"a partial object over two definitions",
       "package t\no[k] := v if { some k, v in {\"a\": 1} }\no[\"b\"] := 2\n", "x := data.t.o",
       "x={\"a\": 1, \"b\": 2}"},
      {"two object definitions giving one key two values",
       "package t\no[\"a\"] := 1\no[\"a\"] := 2\n", "x := data.t.o",
       "error conflict error: t.rego:3:3: complete rules must not produce multiple outputs: rule "
       "data.t.o.a produced conflicting values"},
      {"a constant key that is no name is written in brackets",
       "package t\no[\"a-b\"] := 1\no[\"a-b\"] := 2\n", "x := data.t.o",
       "error conflict error: t.rego:3:3: complete rules must not produce multiple outputs: rule "
       "data.t.o[\"a-b\"] produced conflicting values"},
      {"a computed key given two values",
       "package t\no[k] := v if { some v in [1, 2]; k := \"a\" }\n", "x := data.t.o",
       "error conflict error: t.rego:2:3: object keys must be unique"},
      {"a function with two definitions",
       "package t\nf(x) := \"small\" if x < 10\nf(x) := \"big\" if x >= 10\n",
       "a := data.t.f(3); b := data.t.f(30)", "a=\"small\" b=\"big\""},
      {"a function whose definitions disagree",
       "package t\nf(x) := 1 if x > 0\nf(x) := 2 if x > 5\n", "a := data.t.f(7)",
       "error conflict error: 1:6: functions must not produce multiple outputs for same inputs"},
      {"a function called with 1 and then 1.0 sees each as written",
       "package t\nf(x) := sprintf(\"%v\", [x])\n",
       "a := data.t.f(1); b := data.t.f(1.0); c := data.t.f([1]); d := data.t.f([1.0]); "
       "e := data.t.f({\"k\": 2}); g := data.t.f({\"k\": 2.0})",
       "a=\"1\" b=\"1.0\" c=\"[1]\" d=\"[1.0]\" e=\"{\\\"k\\\": 2}\" g=\"{\\\"k\\\": 2.0}\""},
      {"a complete rule with two values",
       "package t\np := x if { some x in [1, 2] }\n", "x := data.t.p",
       "error conflict error: t.rego:2:6: complete rules must not produce multiple outputs: rule "
       "data.t.p produced conflicting values"},
      {"not", "package t\np if not q\nq if false\n", "x := data.t.p", "x=true"},
      {"contains finds a text anywhere, after a run of its first byte too, and the empty text everywhere",
       "package t\n",
       "a := contains(\"aaaaaaarn:\", \"arn:\"); b := contains(\"aaaaaaarn\", \"arn:\"); c := contains(\"x\", \"\"); "
       "d := contains(\"\", \"\"); e := contains(\"ab\", \"abc\")",
       "a=true b=false c=true d=true e=false"},
      {"every, true and false",
       "package t\nall if every x in [1, 2] { x > 0 }\nnone if every x in [1, -2] { x > 0 }\n"
       "vacuous if every x in [] { false }\n",
       "a := data.t.all; b := data.t.vacuous; not data.t.none", "a=true b=true"},
      {"some in with key and value",
       "package t\npairs contains [k, v] if { some k, v in [\"a\", \"b\"] }\n", "x := data.t.pairs",
       "x={[0, \"a\"], [1, \"b\"]}"},
      {"comprehensions of each kind",
       "package t\nxs := [3, 1, 3]\na := [x | some x in xs]\ns := {x | some x in xs}\n"
       "o := {x: i | some i, x in xs; i < 2}\n",
       "a := data.t.a; s := data.t.s; o := data.t.o", "a=[3, 1, 3] o={1: 1, 3: 0} s={1, 3}"},
      {"default and else",
       "package t\ndefault d := \"none\"\nd := \"some\" if input.x\n"
       "e := 1 if input.y else := 2 if input.x else := 3\n",
       "d := data.t.d; e := data.t.e", "d=\"none\" e=3"},
      {"iteration over a package's rules, functions left out",
       "package t\nq := 1\nr := 2\nf(x) := x\n", "x := [k | data.t[k]]", "x=[\"q\", \"r\"]"},
      {"a builtin called with its output as last argument",
       "package t\np := n if count([1, 2], n)\n", "x := data.t.p", "x=2"},
      {"a query answered for each solution", "package t\n", "some x in [2, 1]", "x=2; x=1"},
      // Builtins.
      {"count counts code points", "package t\n", "x := count(\"h\xc3\xa9llo\xe2\x82\xac\")", "x=6"},
      {"sprintf writes an integral float with its fraction", "package t\n",
       "x := sprintf(\"%v %d %s %.2f %q\", [8.0, 7, \"s\", 1.5, \"q\"])",
       "x=\"8.0 7 s 1.50 \\\"q\\\"\""},
      {"object.get with a key path", "package t\n",
       "a := object.get({\"a\": {\"b\": [5]}}, [\"a\", \"b\", 0], 0); "
       "b := object.get({\"a\": 1}, [\"a\", \"c\"], \"d\"); c := object.get({\"a\": 1}, \"a\", 0)",
       "a=5 b=\"d\" c=1"},
      {"strings", "package t\n",
       "a := substring(\"h\xc3\xa9llo\", 1, 3); b := indexof(\"h\xc3\xa9llo\", \"l\"); "
       "c := trim(\"xxaxx\", \"x\"); j := trim_space(\"\xc2\xa0 a b\t\xe3\x80\x80\"); d := split(\"a.b\", \".\"); e := replace(\"aaa\", \"a\", \"b\"); "
       "f := format_int(255, 16); g := concat(\"-\", {\"b\", \"a\"}); "
       "h := upper(\"a\xc3\xa9\xc5\x82\xce\xb1\xd0\xb6\xe2\x82\xac\"); i := lower(\"\xc3\x89\xc5\x81\xce\x91\xd0\x96Z\")",
       "a=\"\xc3\xa9ll\" b=2 c=\"a\" d=[\"a\", \"b\"] e=\"bbb\" f=\"ff\" g=\"a-b\" "
       "h=\"A\xc3\x89\xc5\x81\xce\x91\xd0\x96\xe2\x82\xac\" i=\"\xc3\xa9\xc5\x82\xce\xb1\xd0\xb6z\" j=\"a b\""},
      {"aggregates and collections", "package t\n",
       "a := sum([1, 2.5]); b := max({3, 1}); c := sort({\"b\", \"a\"}); "
       "d := array.slice([1, 2, 3], 1, 9); e := object.union({\"a\": {\"b\": 1}}, {\"a\": {\"c\": 2}}); "
       "f := union({{1}, {2}}); g := intersection({{1, 2}, {2, 3}}); h := numbers.range(3, 1)",
       "a=3.5 b=3 c=[\"a\", \"b\"] d=[2, 3] e={\"a\": {\"b\": 1, \"c\": 2}} f={1, 2} g={2} h=[3, 2, 1]"},
      {"walk yields every path", "package t\n", "x := [p | walk({\"a\": [7]}, [p, _])]",
       "x=[[], [\"a\"], [\"a\", 0]]"},
      {"type names and tests", "package t\n",
       "a := type_name(set()); b := is_number(1.5); c := is_string(1)", "a=\"set\" b=true c=false"},
      {"regex.match", "package t\n", "a := regex.match(`^a+$`, \"aaa\"); b := regex.match(\"b\", \"a\")",
       "a=true b=false"},
      // Standard builtin errors: undefined when strict errors are off, errors when on.
      {"to_number of text that is no number", "package t\np := to_number(\"x\")\n",
       "x := data.t.p", "undefined"},
      {"division by zero", "package t\np := 1 / 0\n", "x := data.t.p", "undefined"},
      {"an operand of the wrong kind", "package t\np := 1 + \"a\"\n", "x := data.t.p", "undefined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query), c.want) << c.what;
  }
}

// A rule head written as a path defines the document at that path: constant names lead to
// nested objects, computed keys below them are keys of the rule's object, and a rule further
// down a path adds its keys to the object of the rule above.
TEST(Eval, RuleHeadsWithAPath) {
  const EvalCase cases[] = {
      {"complete rules at paths share their prefix",
       "package t\na.b.c := 1\na.b.d := 2 if input.missing == 1\na.e := 3\n", "x := data.t",
       "x={\"a\": {\"b\": {\"c\": 1}, \"e\": 3}}"},
      {"an object at a path, read by another rule",
       "package t\ndeny.s3[n] := m if { some n, m in {\"x\": \"bad\", \"y\": \"worse\"} }\n"
       "p := deny.s3.y\n",
       "a := data.t.deny; b := data.t.p", "a={\"s3\": {\"x\": \"bad\", \"y\": \"worse\"}} b=\"worse\""},
      {"a set at a path", "package t\na.b.c contains x if { some x in [1, 2, 1] }\n",
       "x := data.t.a.b.c", "x={1, 2}"},
      {"computed keys before the set member, and a rule further down adding its keys",
       "package t\nobj[x][x] contains x if x := \"w\"\nobj.sub[x][x] contains x if { some x in [\"one\", \"two\"] }\n"
       "main contains x if { x := obj.sub[_][_][_] }\n",
       "a := data.t.obj; b := data.t.main",
       "a={\"sub\": {\"one\": {\"one\": {\"one\"}}, \"two\": {\"two\": {\"two\"}}}, \"w\": {\"w\": {\"w\"}}} "
       "b={\"one\", \"two\"}"},
      {"a function named by a path, left out of its document",
       "package t\nfoo.bar(x) := x + 1\ny := foo.bar(2)\n", "x := data.t", "x={\"foo\": {}, \"y\": 3}"},
      {"a rule at a path that is undefined leaves an empty object",
       "package t\nbuz.quz := 3 if input == 3\nx := y if { y := buz.quz with input as 3 }\n",
       "x := data.t", "x={\"buz\": {}, \"x\": 3}"},
      {"two values for one path",
       "package t\na.b := 1\na.b := 2\n", "x := data.t.a",
       "error conflict error: t.rego:3:8: complete rules must not produce multiple outputs: rule "
       "data.t.a.b produced conflicting values"},
      {"two values for one computed path",
       "package t\np[x].q := 1 if x := \"k\"\np[x].q := 2 if x := \"k\"\n", "x := data.t.p",
       "error conflict error: t.rego:3:6: complete rules must not produce multiple outputs: rule "
       "data.t.p.k.q produced conflicting values"},
      {"a rule above and a rule below giving one key two values",
       "package t\no[k] := 1 if k := \"s\"\no.s := 2\n", "x := data.t.o",
       "error conflict error: complete rules must not produce multiple outputs: rule data.t.o.s "
       "produced conflicting values"},
      {"a rule of one value above another rule's path",
       "package t\na := 1\na.b := 2\n", "x := data.t.a",
       "error compile error: t.rego:2:1: rule data.t.a conflicts with [data.t.a.b]"},
      {"a set with and without keys at one path",
       "package t\ns contains 1\ns[x] contains 2 if x := 1\n", "x := data.t.s",
       "error compile error: t.rego:3:1: rule s is defined both as a partial set rule and as a "
       "partial object rule"},
      {"recursion through a path",
       "package t\na.b := c.d\nc.d := a.b\n", "x := data.t.a",
       "error compile error: t.rego:2:1: recursion found: data.t.a.b -> data.t.c.d -> data.t.a.b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query), c.want) << c.what;
  }
}

// `with` replaces a function or builtin while one expression runs: by another function of the
// same arity, or by a value every call answers. Rules and functions called from the expression
// see the replacement; what follows it does not.
TEST(Eval, WithReplacesFunctionsAndBuiltins) {
  const std::string module =
      "package t\n"
      "n := count([1, 2, 3])\n"
      "q if count([1, 2, 3]) == 3\n"
      "mock_count(_) := 100\n"
      "foo(x) := count(x)\n"
      "mock_foo(_) := 7\n"
      "g(xs) := [x * 10 | some x in xs]\n";
  const EvalCase cases[] = {
      {"a builtin by a function, inside a negation", "", "x := true; not data.t.q with count as data.t.mock_count", "x=true"},
      {"a rule sees the replacement, what follows does not", "",
       "a := data.t.n with count as data.t.mock_count; b := data.t.n", "a=100 b=3"},
      {"a package function by a function", "", "x := data.t.foo([1]) with data.t.foo as data.t.mock_foo", "x=7"},
      {"a builtin by a builtin", "", "x := data.t.n with count as sum", "x=6"},
      {"a builtin by a value", "", "x := data.t.n with count as 42", "x=42"},
      {"a function by a value computed before the expression", "",
       "y := 5; x := data.t.foo([]) with data.t.foo as y", "x=5 y=5"},
      {"a function sees the replacement too", "", "x := data.t.foo([4, 5]) with count as data.t.g", "x=[40, 50]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(module, c.query), c.want) << c.what;
  }
  // Inside a module, names resolve as calls do: the package's functions by their short names.
  EXPECT_EQ(run(module + "p if { not q with count as mock_count }\nr := v if { v := foo([1]) with foo as mock_foo }\n",
                "a := data.t.p; b := data.t.r"),
            "a=true b=7");
}

// Equality and ordering tests of values at hand (constants, bound variables) and of values
// worked out first answer alike, and so does a test whose builtin a `with` replaces; the steps of a test do not
// depend on whether its values were at hand.
TEST(Eval, EqualityTestsOfValuesAtHandAndWorkedOut) {
  const std::string module =
      "package e\n"
      "id(x) := x\n"
      "always(_, _) := true\n"
      "near(a, b) := true if abs(a - b) < 1\n";
  const EvalCase cases[] = {
      {"integer and double", "", "x := 1; y := 1.0; x == y", "x=1 y=1.0"},
      {"texts", "", "x := \"a\"; x != \"a\"", "undefined"},
      {"texts, one worked out", "", "x := \"a\"; x == data.e.id(\"a\")", "x=\"a\""},
      {"arrays", "", "x := [1, {\"k\": 2}]; x == [1, {\"k\": 2}]", "x=[1, {\"k\": 2}]"},
      {"objects", "", "x := {\"k\": 1}; x != {\"k\": 2}", "x={\"k\": 1}"},
      {"kinds", "", "x := null; y := false; x != y", "x=null y=false"},
      {"a test as a value", "", "x := 1; b := x == 2", "b=false x=1"},
      {"replaced by a function", "", "x := 1; y := 2; x == y with equal as data.e.always", "x=1 y=2"},
      {"replaced by a value", "", "x := 1; x != 1 with neq as true", "x=1"},
      {"replaced, inside a function", "", "x := 1.5; data.e.id(x) == 2 with equal as data.e.near", "x=1.5"},
      {"ordering of numbers, one worked out", "", "x := 2; x > data.e.id(1.5)", "x=2"},
      {"ordering of texts", "", "x := \"b\"; x <= \"a\"", "undefined"},
      {"ordering across kinds", "", "x := null; x < false; \"a\" >= 10", "x=null"},
      {"ordering of arrays", "", "x := [1, 2]; x >= [1]; [1] < x", "x=[1, 2]"},
      {"ordering replaced by a function", "", "x := 1; x > 2 with gt as data.e.always", "x=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(module, c.query), c.want) << c.what;
  }
  // A test costs its expression's step and its call's, whether its values were at hand or not.
  Interpreter in;
  ASSERT_TRUE(in.add_module("s.rego",
                            "package s\n"
                            "id(x) := x\n"
                            "none if { x := 3; y := id(3) }\n"
                            "at_hand if { x := 3; y := id(3); x == y }\n"
                            "constant if { x := 3; y := id(3); x != 4 }\n"
                            "both if { x := 3; y := id(3); x == y; 4 != y }\n")
                  .ok());
  const auto steps = [&in](const char* rule) {
    auto r = in.eval_rule(std::string("data.s.") + rule);
    EXPECT_TRUE(r.ok() && r.value() && to_string(*r.value()) == "true") << rule;
    return in.last_steps();
  };
  const std::uint64_t none = steps("none");
  EXPECT_EQ(steps("at_hand"), none + 2);
  EXPECT_EQ(steps("constant"), none + 2);
  EXPECT_EQ(steps("both"), none + 4);
}

// `key, value in collection` is one membership test wherever an expression stands, except
// where a comma separates items (arrays, sets, objects, call arguments).
// `with` replaces the input or a base document while one expression runs: rules and
// functions read the replacement there, and what was computed from the documents before is
// neither used inside nor kept after.
TEST(Eval, WithReplacesDocumentsForOneExpression) {
  const char* input = R"({"x": 1, "a": {"c": 2}})";
  const EvalCase cases[] = {
      {"a rule read before, inside and after",
       "package t\nq := input.x\np := [b, a, c] if { b := q; a := q with input.x as 5; c := q }\n", "x := data.t.p",
       "x=[1, 5, 1]"},
      {"a function's answers kept apart", "package t\nf(y) := input.x + y\np := [a, b] if { a := f(1) with input.x as 10; b := f(1) }\n",
       "x := data.t.p", "x=[11, 2]"},
      {"the whole input", "package t\nq := input.x\n", "x := data.t.q with input as {\"x\": 7}", "x=7"},
      {"a path into the input keeps its neighbours", "package t\n", "x := input.a with input.a.b as 1",
       "x={\"b\": 1, \"c\": 2}"},
      {"a base document", "package t\nallowed contains u if { some u in data.cfg.users }\n",
       "x := data.t.allowed with data.cfg.users as [\"ann\"]; y := data.t.allowed", "x={\"ann\"} y=set()"},
      {"a negated expression", "package t\nq if input.x == 1\np if not q with input.x as 2\nr if not q\n",
       "a := data.t.p; b := object.get(data.t, \"r\", false)", "a=true b=false"},
      {"several replacements and a value bound later",
       "package t\np := [a, b] if {\n  a := input.x + data.k with input.x as v with data.k as 2\n  v = 3\n  b := input.x\n}\n",
       "x := data.t.p", "x=[5, 1]"},
      {"an undefined value leaves the expression undefined", "package t\np if { true with input.x as input.nothing }\n",
       "x := object.get(data.t, \"p\", false)", "x=false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query, false, input), c.want) << c.what;
  }
  // Without an input the replacement makes one.
  EXPECT_EQ(run("package t\n", "x := input with input.a.b as 1"), "x={\"a\": {\"b\": 1}}");
}

TEST(Eval, MembershipWithKeyInEveryPosition) {
  const EvalCase cases[] = {
      {"a body line", "package t\np if { \"foo\", 1 in {\"foo\": 1} }\n", "x := data.t.p", "x=true"},
      {"assigned", "package t\n", "x := (1, \"foo\" in 1); y := 0, 2 in [2]", "x=false y=true"},
      {"parenthesised and chained",
       "package t\np if {\n  (0, 2 in [2]) in [true]\n  1, 2 in [2] in [false, true]\n"
       "  \"foo\", (2 in {\"bar\": 2}) in {\"foo\": true}\n}\n",
       "x := data.t.p", "x=true"},
      {"in a rule value", "package t\np := x if { x := 1, \"two\" in [\"one\", \"two\"] }\n",
       "x := data.t.p", "x=true"},
      {"negated", "package t\np if { not 0, 9 in [1] }\n", "x := data.t.p", "x=true"},
      {"a call argument in parentheses",
       "package t\nf(a) := a\np := f((1, 1 in [2]))\n", "x := data.t.p", "x=false"},
      {"items of a list stay items", "package t\n",
       "a := [1, 1 in [2]]; s := {1, 1 in [2]}; b := [(1, 1 in [2])]; c := count([1, 2])",
       "a=[1, false] b=[false] c=2 s={false, 1}"},
      {"call arguments stay arguments", "package t\nf(a, b) := [a, b]\np := f(1, 1 in [2])\n",
       "x := data.t.p", "x=[1, false]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query), c.want) << c.what;
  }
}

TEST(Eval, EveryOverWhatIsNoCollectionIsUndefined) {
  const char* domains[] = {"42", "\"foobar\"", "true", "null", "floor(13.37)", "q", "input", "input.x"};
  for (const char* d : domains) {
    std::string module = std::string("package t\ndefault p := 1\np := 2 if { every v in ") + d +
                         " { v > 1 } }\nq := 1\n";
    EXPECT_EQ(run(module, "x := data.t.p", false, "{\"x\": 1}"), "x=1") << d;
  }
  EXPECT_EQ(run("package t\np if { every v in input { v > 1 } }\n", "x := data.t.p", false, "[2, 3]"),
            "x=true");
}

// The deterministic builtins rules commonly use, one row per family.
TEST(Eval, BuiltinsOfEachFamily) {
  const EvalCase cases[] = {
      {"numbers", "package t\n",
       "a := abs(-3); b := round(2.5); c := ceil(1.2); d := floor(-1.2); e := product([2, 3.5]); "
       "f := numbers.range_step(10, 1, 4); g := units.parse_bytes(\"10KiB\"); h := units.parse(\"1.5k\"); "
       "i := units.parse(\"200m\")",
       "a=3 b=3 c=2 d=-2 e=7 f=[10, 6, 2] g=10240 h=1500 i=0.2"},
      {"strings", "package t\n",
       "a := strings.replace_n({\"a\": \"1\", \"ab\": \"2\"}, \"abab\"); b := strings.count(\"cheese\", \"e\"); "
       "c := strings.reverse(\"h\xc3\xa9!\"); d := indexof_n(\"aaa\", \"aa\"); "
       "e := strings.any_prefix_match([\"x.y\", \"a.b\"], \"a.\"); f := strings.any_suffix_match(\"a.b\", [\"x\", \"c\"])",
       "a=\"1b1b\" b=3 c=\"!\xc3\xa9h\" d=[0, 1] e=true f=false"},
      {"patterns", "package t\n",
       "a := regex.split(`,\\s*`, \"a, b,c\"); b := regex.replace(\"ab-cd\", `(\\w+)-(\\w+)`, \"${2}_$1\"); "
       "c := regex.find_n(`a.`, \"a1a2a3\", 2); d := regex.find_all_string_submatch_n(`(\\d)(x)?`, \"1 2x\", -1); "
       "e := regex.is_valid(\"(\"); f := glob.match(\"*.example.com\", [], \"a.example.com\"); "
       "g := glob.match(\"*.example.com\", [], \"a.b.example.com\"); h := glob.match(\"{a,b}**\", null, \"b.c.d\")",
       "a=[\"a\", \"b\", \"c\"] b=\"cd_ab\" c=[\"a1\", \"a2\"] d=[[\"1\", \"1\", \"\"], [\"2x\", \"2\", \"x\"]] e=false "
       "f=true g=false h=true"},
      {"encodings", "package t\n",
       "a := base64.encode(\"hi?\"); b := base64.decode(\"aGk/\"); c := base64url.encode_no_pad(\"hi?\"); "
       "d := base64url.decode(\"aGk_\"); e := hex.encode(\"A\"); f := hex.decode(\"4142\"); "
       "g := urlquery.encode(\"a b&c\"); h := urlquery.decode_object(\"a=1&b=2&a=3\"); "
       "i := urlquery.encode_object({\"q\": [\"x y\", \"z\"]}); j := json.unmarshal(\"[1, {\\\"k\\\": null}]\"); "
       "k := json.marshal({\"k\": {1, 2}}); l := base64.is_valid(\"a\")",
       "a=\"aGk/\" b=\"hi?\" c=\"aGk_\" d=\"hi?\" e=\"41\" f=\"AB\" g=\"a+b%26c\" h={\"a\": [\"1\", \"3\"], \"b\": [\"2\"]} "
       "i=\"q=x+y&q=z\" j=[1, {\"k\": null}] k=\"{\\\"k\\\":[1,2]}\" l=false"},
      {"objects", "package t\n",
       "a := object.filter({\"a\": 1, \"b\": 2}, [\"a\"]); b := object.subset({\"a\": [1, 2, 3], \"b\": 2}, {\"a\": [2, 3]}); "
       "c := object.union_n([{\"a\": {\"x\": 1}}, {\"a\": {\"y\": 2}}]); d := json.filter({\"a\": {\"b\": 1, \"c\": 2}, \"d\": 3}, [\"a/b\"]); "
       "e := json.remove({\"a\": {\"b\": 1, \"c\": 2}}, [[\"a\", \"c\"]]); f := array.reverse([1, 2, 3]); "
       "g := is_set({1}); h := graph.reachable({\"a\": [\"b\"], \"b\": [\"c\"], \"c\": [], \"d\": [\"a\"]}, {\"a\"})",
       "a={\"a\": 1} b=true c={\"a\": {\"x\": 1, \"y\": 2}} d={\"a\": {\"b\": 1}} e={\"a\": {\"b\": 1}} f=[3, 2, 1] g=true "
       "h={\"a\", \"b\", \"c\"}"},
      {"time", "package t\n",
       "n := time.parse_rfc3339_ns(\"2024-02-29T23:59:58.5+01:00\"); a := time.date(n); b := time.clock(n); "
       "c := time.weekday(n); d := time.format(n); e := time.add_date(n, 0, 1, 1); "
       "f := time.format([time.parse_ns(\"02 Jan 06 15:04 MST\", \"03 Mar 24 10:00 UTC\"), \"UTC\", \"Monday 2006-01-02 3PM\"]); "
       "g := time.diff(time.parse_rfc3339_ns(\"2024-01-31T00:00:00Z\"), time.parse_rfc3339_ns(\"2025-03-01T01:02:03Z\")); "
       "h := time.parse_duration_ns(\"1h1.5s\"); i := time.now_ns() == time.now_ns()",
       "a=[2024, 2, 29] b=[22, 59, 58] c=\"Thursday\" d=\"2024-02-29T22:59:58.5Z\" e=1711839598500000000 "
       "f=\"Sunday 2024-03-03 10AM\" g=[1, 1, 1, 1, 2, 3] h=3601500000000 i=true n=1709247598500000000"},
      {"addresses", "package t\n",
       "a := net.cidr_contains(\"10.0.0.0/8\", \"10.1.2.3\"); b := net.cidr_intersects(\"10.0.0.0/8\", \"11.0.0.0/8\"); "
       "c := net.cidr_expand(\"192.168.0.0/31\"); d := net.cidr_merge([\"10.0.0.0/25\", \"10.0.0.128/25\", \"10.0.0.7\"]); "
       "e := net.cidr_contains(\"2001:db8::/32\", \"2001:db8::1/128\")",
       "a=true b=false c={\"192.168.0.0\", \"192.168.0.1\"} d={\"10.0.0.0/24\"} e=true"},
      {"versions, trace and print", "package t\np if { print(\"seen\", input.nothing); trace(\"t\") }\n",
       "a := semver.compare(\"1.10.0\", \"1.9.0-rc.1\"); b := semver.compare(\"1.0.0-alpha\", \"1.0.0-alpha.1\"); "
       "c := semver.is_valid(\"01.2.3\"); d := data.t.p",
       "a=1 b=-1 c=false d=true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query), c.want) << c.what;
  }
}

// sprintf pads and cuts by characters, keeps text of any length and reads precision for %x.
TEST(Eval, SprintfWidthAndPrecision) {
  std::string long_text(2000, 'a');
  const EvalCase cases[] = {
      {"width pads by characters", "package t\n", "x := sprintf(\"[%5s|%-4s]\", [\"\xe6\x97\xa5\xe6\x9c\xac\", \"ab\"])",
       "x=\"[   \xe6\x97\xa5\xe6\x9c\xac|ab  ]\""},
      {"precision cuts by characters", "package t\n", "x := sprintf(\"%5.1s\", [\"\xe6\x97\xa5\xe6\x9c\xac\"])",
       "x=\"    \xe6\x97\xa5\""},
      {"precision on hex of text counts its bytes", "package t\n", "x := sprintf(\"%.1x|%x|%6.2X\", [\"hello\", \"hi\", \"hi\"])",
       "x=\"68|6869|  6869\""},
      {"numbers keep the C forms", "package t\n", "x := sprintf(\"%05d|%-4d|%.3f|%8.2e\", [42, 7, 3.14159, 1234.5])",
       "x=\"00042|7   |3.142|1.23e+03\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.module, c.query), c.want) << c.what;
  }
  EXPECT_EQ(run("package t\n", "x := count(sprintf(\"%5s\", [\"" + long_text + "\"]))"), "x=2000");
}

TEST(Eval, StrictBuiltinErrors) {
  EXPECT_EQ(run("package t\np := to_number(\"x\")\n", "x := data.t.p", true),
            "error builtin error: t.rego:2:6: to_number: invalid syntax");
  EXPECT_EQ(run("package t\np := 1 + \"a\"\n", "x := data.t.p", true),
            "error type error: t.rego:2:6: plus: operand 2 must be number but got string");
}

TEST(Eval, CallersModulesCallOnlyHostFunctionsOfEveryModule) {
  // The host's regex.match and host.model are its own modules'; host.open is every module's.
  const auto make = [](const std::string& caller_text) {
    Interpreter in;
    in.set_strict_builtin_errors(false);
    EXPECT_TRUE(in.add_module("own.rego", "package own\nm := regex.match(\"[\", \"x\")\nh := host.model(1)\n").ok());
    EXPECT_TRUE(in.add_module("caller.rego", caller_text, nullptr, ModuleOrigin::Caller).ok());
    EXPECT_TRUE(in.register_function("regex.match", 2, [](const std::vector<Value>&) {
                    return NativeResult::of(Value::boolean(true));
                  }, HostReach::OwnModules).ok());
    EXPECT_TRUE(in.register_function("host.model", 1, [](const std::vector<Value>&) {
                    return NativeResult::of(Value::integer(7));
                  }, HostReach::OwnModules).ok());
    EXPECT_TRUE(in.register_function("host.open", 1, [](const std::vector<Value>& args) {
                    return NativeResult::of(Value::integer(args[0].as_int() + 1));
                  }).ok());
    return in;
  };
  struct Case {
    const char* caller;
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      // The standard regex.match, which rejects the pattern (undefined without strict errors).
      {"package caller\nm := regex.match(\"[\", \"x\")\n", "x := data.caller.m", "undefined"},
      {"package caller\nm := regex.match(\"^a\", \"ab\")\n", "x := data.caller.m", "x=true"},
      {"package caller\nn := host.open(1)\n", "x := data.caller.n", "x=2"},
      // The host's own modules still call its functions.
      {"package caller\nn := 1\n", "x := data.own.m", "x=true"},
      {"package caller\nn := 1\n", "x := data.own.h", "x=7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller);
    Interpreter in = make(c.caller);
    EXPECT_EQ(answers(in, c.query), c.answer);
  }
  // A caller's call of a function of the host's own modules is an unknown function.
  Interpreter refused = make("package caller\nn := host.model(1)\n");
  auto st = refused.prepare();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text.find("host.model"), std::string::npos) << st.error().text;
}

TEST(Eval, HostFunctionsChargeTheirWorkToTheEvaluation) {
  // host.work(n) charges n steps before it answers; the evaluation is stopped once they pass its
  // limit, as soon as the host function returns.
  Interpreter in;
  ASSERT_TRUE(in.add_module("w.rego", "package w\nx := host.work(input.n)\n").ok());
  std::vector<bool> within;
  ASSERT_TRUE(in.register_function("host.work", 1, [&within](const std::vector<Value>& args) {
                  within.push_back(charge_host_work(static_cast<std::uint64_t>(args[0].as_int())));
                  return NativeResult::of(Value::integer(1));
                }).ok());
  in.set_step_limit(10'000);
  in.set_input(Value::object({{Value::string("n"), Value::integer(1'000)}}));
  ASSERT_TRUE(in.eval_rule("data.w.x").ok());
  const std::uint64_t small = in.last_steps();
  EXPECT_GE(small, 1'000U);
  in.set_input(Value::object({{Value::string("n"), Value::integer(4'000)}}));
  ASSERT_TRUE(in.eval_rule("data.w.x").ok());
  EXPECT_EQ(in.last_steps() - small, 3'000U);
  in.set_input(Value::object({{Value::string("n"), Value::integer(20'000)}}));
  auto over = in.eval_rule("data.w.x");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, ErrorCode::Limit);
  EXPECT_EQ(within, (std::vector<bool>{true, true, false}));
  // Outside a host call nothing is counted.
  EXPECT_TRUE(charge_host_work(UINT64_MAX));
}

TEST(Eval, HostFunctions) {
  Interpreter in;
  in.set_strict_builtin_errors(false);
  // Modules may call host functions registered later: names resolve at prepare.
  ASSERT_TRUE(in.add_module("h.rego",
                            "package h\n"
                            "a := host.twice(21)\n"
                            "u if host.nothing(1)\n"
                            "m := regex.match(\"[\", \"x\")\n"
                            "bad := host.fails(1)\n")
                  .ok());
  ASSERT_TRUE(in.register_function("host.twice", 1, [](const std::vector<Value>& args) {
                  return NativeResult::of(Value::integer(args[0].as_int() * 2));
                }).ok());
  ASSERT_TRUE(in.register_function("host.nothing", 1, [](const std::vector<Value>&) {
                  return NativeResult::undefined();
                }).ok());
  ASSERT_TRUE(in.register_function("host.fails", 1, [](const std::vector<Value>&) {
                  return NativeResult::fail("not a string");
                }).ok());
  int regex_calls = 0;
  ASSERT_TRUE(in.register_function("regex.match", 2, [&](const std::vector<Value>& args) {
                  ++regex_calls;
                  return NativeResult::of(Value::boolean(args[0].as_string() == "["));
                }).ok());
  // A second host function of one name is refused; the first stays in place.
  auto clash = in.register_function("host.twice", 1, [](const std::vector<Value>&) {
    return NativeResult::undefined();
  });
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().text, "host function host.twice is already registered");
  EXPECT_EQ(answers(in, "x := data.h.a"), "x=42");
  EXPECT_EQ(answers(in, "x := data.h.u"), "undefined");
  // The override replaces the standard regex.match, which would reject the pattern "[".
  EXPECT_EQ(answers(in, "x := data.h.m"), "x=true");
  EXPECT_EQ(regex_calls, 1);
  // A host function's error ends the evaluation even with strict builtin errors off.
  EXPECT_EQ(answers(in, "x := data.h.bad"),
            "error host function error: h.rego:5:8: host.fails: not a string");
  auto r = in.eval_rule("data.h.bad");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Native);

  // A host function called with the wrong number of arguments fails where it is evaluated;
  // the other rules still evaluate.
  Interpreter wrong;
  ASSERT_TRUE(wrong.add_module("w.rego", "package w\na := host.twice(1, 2, 3)\nb := 1\n").ok());
  ASSERT_TRUE(wrong.register_function("host.twice", 1, [](const std::vector<Value>&) {
                    return NativeResult::undefined();
                  }).ok());
  ASSERT_TRUE(wrong.prepare().ok());
  EXPECT_EQ(answers(wrong, "x := data.w.b"), "x=1");
  EXPECT_EQ(answers(wrong, "x := data.w.a"),
            "error evaluation error: w.rego:2:6: host function host.twice takes 1 arguments, "
            "called with 3");
}

// What one evaluation learnt of its rule tree, base document and function answers never
// answers for another place or another evaluation: a constant key below a computed one leads
// to the node under that one, a key replaced with `with` reads the replacement, and a
// function's answers are worked out again for each input.
TEST(Eval, LookupsRememberedByAnEvaluationStayWhereTheyHold) {
  Interpreter in;
  ASSERT_TRUE(in.add_module("a.rego", "package a\nr := 1\n").ok());
  ASSERT_TRUE(in.add_module("b.rego", "package b\nr := 2\n").ok());
  ASSERT_TRUE(in.add_module("f.rego",
                            "package f\ng(i) := input.k + i\n"
                            "answers := [g(i) | some i in numbers.range(1, 40)]\n")
                  .ok());
  ASSERT_TRUE(in.add_data_json(R"({"cfg": {"n": 1}, "b": {"extra": 3}})").ok());
  const QueryCase cases[] = {
      {"one key below each of two packages", "x := [v | some p in [\"a\", \"b\", \"a\"]; v := data[p].r]",
       "x=[1, 2, 1]"},
      {"a base member read, replaced, and read again",
       "x := data.cfg.n; y := data.cfg.n with data.cfg as {\"n\": 9}; z := data.cfg.n", "x=1 y=9 z=1"},
      {"a package with base members beside its rules", "x := data.b", "x={\"extra\": 3, \"r\": 2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(answers(in, c.query), c.want) << c.what;
  // Each evaluation remembers forty answers of g; the next, with another input, none of them.
  for (int k : {100, 200, 100}) {
    in.set_input(parse_value("{\"k\": " + std::to_string(k) + "}").value());
    EXPECT_EQ(answers(in, "x := data.f.answers[0]; y := data.f.answers[39]; z := data.f.g(1)"),
              "x=" + std::to_string(k + 1) + " y=" + std::to_string(k + 40) + " z=" + std::to_string(k + 1))
        << k;
  }
}

TEST(Eval, CloneKeepsItsOwnInput) {
  Interpreter base;
  ASSERT_TRUE(base.add_module("c.rego", "package c\nv := input.v\n").ok());
  ASSERT_TRUE(base.add_data_json("{\"shared\": 1}").ok());
  ASSERT_TRUE(base.prepare().ok());
  Interpreter a = base.clone();
  Interpreter b = base.clone();
  a.set_input(parse_value("{\"v\": \"a\"}").value());
  b.set_input(parse_value("{\"v\": \"b\"}").value());
  EXPECT_EQ(answers(a, "x := data.c.v; y := data.shared"), "x=\"a\" y=1");
  EXPECT_EQ(answers(b, "x := data.c.v"), "x=\"b\"");
  EXPECT_EQ(answers(base, "x := data.c.v"), "undefined");
  auto v = a.eval_rule("data.c.v");
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v.value().has_value());
  EXPECT_EQ(to_string(*v.value()), "\"a\"");
  auto missing = a.eval_rule("data.c.nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "data.c.nothing names no rule or document");
  auto undefined = base.eval_rule("data.c.v");
  ASSERT_TRUE(undefined.ok());
  EXPECT_FALSE(undefined.value().has_value());
}

TEST(Eval, AnEndlessComprehensionStopsAtTheStepLimit) {
  Interpreter in;
  ASSERT_TRUE(in.add_module("loop.rego",
                            "package loop\n"
                            "p := count([i | some i in numbers.range(1, 1000000); "
                            "some j in numbers.range(1, 1000000); i == j + 1000000])\n")
                  .ok());
  in.set_step_limit(200000);
  auto r = in.eval_rule("data.loop.p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Limit);
  EXPECT_NE(r.error().message().find("200000 steps in package loop"), std::string::npos)
      << r.error().message();
  EXPECT_LE(in.last_steps(), 200001u);
}

TEST(Eval, ACollectionBeyondTheSizeLimitIsAnError) {
  Interpreter in;
  ASSERT_TRUE(in.add_module("big.rego", "package big\np := count(numbers.range(1, 100000000000))\n").ok());
  auto r = in.eval_rule("data.big.p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Limit);
  EXPECT_NE(r.error().message().find("numbers.range would hold more than"), std::string::npos);

  // walk gives each node with its whole path: kept, the answers of a deep, wide input would
  // need far more memory than the input itself, and are stopped by what one evaluation may build.
  Value deep = Value::array({});
  for (int level = 0; level < 300; ++level) {
    std::vector<Value> items(2000, Value::integer(level));
    items.push_back(deep);
    deep = Value::array(std::move(items));
  }
  Interpreter w;
  ASSERT_TRUE(w.add_module("w.rego", "package w\np := count([x | walk(input, x)])\n").ok());
  w.set_input(deep);
  auto wr = w.eval_rule("data.w.p");
  ASSERT_FALSE(wr.ok());
  EXPECT_EQ(wr.error().code, ErrorCode::Limit);
  EXPECT_NE(wr.error().message().find("collection elements"), std::string::npos) << wr.error().message();
}

// Many members each nesting one key a hundred deep: a walk whose answers are looked at and
// dropped holds one path at a time, so the evaluation finishes however many nodes there are,
// and its work grows with the nodes and their depth, not faster.
TEST(Eval, WalkHandsOnItsAnswersWithoutKeepingThem) {
  const auto chains = [](int members) {
    std::vector<Entry> top;
    for (int m = 0; m < members; ++m) {
      Value v = Value::string("hunter2");
      for (int level = 0; level < 100; ++level) v = Value::object({{Value::string("Password"), v}});
      top.emplace_back(Value::string("U" + std::to_string(m)), v);
    }
    return Value::object(std::move(top));
  };
  struct EvalCase {
    const char* query;
    const char* answer;
  };
  const std::vector<EvalCase> cases = {
      {"p := count([v | walk(input, [_, v]); is_string(v)])", "{m}"},
      {"p := count([n | walk(input, [path, v]); is_string(v); n := count(path)])", "{m}"},
      {"p := count({n | walk(input, [path, _]); n := count(path)})", "102"},
      {"p if { walk(input, [_, v]); v == \"hunter2\" }", "true"},
  };
  for (const auto& c : cases) {
    std::uint64_t steps[2] = {0, 0};
    const int sizes[2] = {2000, 8000};
    for (int s = 0; s < 2; ++s) {
      Interpreter in;
      ASSERT_TRUE(in.add_module("w.rego", std::string("package w\nimport rego.v1\n") + c.query + "\n").ok());
      in.set_input(chains(sizes[s]));
      auto r = in.eval_rule("data.w.p");
      ASSERT_TRUE(r.ok()) << c.query << ": " << r.error().message();
      std::string want = c.answer;
      if (want == "{m}") want = std::to_string(sizes[s]);
      EXPECT_EQ(to_string(*r.value()), want) << c.query;
      steps[s] = in.last_steps();
    }
    EXPECT_LE(steps[1], 5 * steps[0]) << c.query;
  }
}

TEST(Eval, LongBodiesAndLargeLiteralsAreBoundedNotCrashes) {
  // A chain of literals deeper than the evaluation depth bound: an error naming the place.
  std::string chain = "package d\np := x1000 if {\n  x0 := 0\n";
  for (int i = 1; i <= 1000; ++i) {
    chain += "  x" + std::to_string(i) + " := x" + std::to_string(i - 1) + " + 1\n";
  }
  chain += "}\n";
  Interpreter deep;
  ASSERT_TRUE(deep.add_module("d.rego", chain).ok());
  auto r = deep.eval_rule("data.d.p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Limit);
  EXPECT_NE(r.error().message().find("d.rego:"), std::string::npos);
  // A large literal of constants is one value, whatever its length.
  std::string big = "package b\np := count([0";
  for (int i = 1; i < 100000; ++i) big += ", " + std::to_string(i);
  big += "])\n";
  Interpreter lit;
  ASSERT_TRUE(lit.add_module("b.rego", big).ok());
  auto n = lit.eval_rule("data.b.p");
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(to_string(*n.value()), "100000");
  // A reference with very many parts is refused when parsed.
  std::string ref = "package r\np := input";
  for (int i = 0; i < 100000; ++i) ref += ".a";
  Interpreter longref;
  auto st = longref.add_module("r.rego", ref);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, ErrorCode::Limit);
}

// Frames with more local variables than fit one run of kept slots, nested in each other: each
// reads its own variables, in evaluations one after another on one thread whose kept slots
// the earlier ones left in other sizes.
TEST(Eval, FramesWiderThanTheKeptSlotsKeepTheirOwnVariables) {
  const auto names = [](const char* prefix, int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i == 0 ? "" : ", ") + std::string(prefix) + std::to_string(i);
    return out + "]";
  };
  const std::string module = "package w\n"
                             "g(x) := r if {\n  " + names("b", 300) + " := input.ys\n  r := x + b299 - b0\n}\n"
                             "p := s if {\n  " + names("a", 1100) + " := input.xs\n  s := [a0, a1099, g(a5), a7]\n}\n"
                             "q := g(1)\n";
  Interpreter in;
  ASSERT_TRUE(in.add_module("w.rego", module).ok());
  const auto numbers = [](int n, int base) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i == 0 ? "" : ", ") + std::to_string(base + i);
    return out + "]";
  };
  for (int base : {0, 1000, -7}) {
    SCOPED_TRACE(base);
    in.set_input(parse_value("{\"xs\": " + numbers(1100, base) + ", \"ys\": " + numbers(300, 2 * base) + "}").value());
    const std::string want = "p=[" + std::to_string(base) + ", " + std::to_string(base + 1099) + ", " +
                             std::to_string(base + 5 + 299) + ", " + std::to_string(base + 7) + "] q=300";
    EXPECT_EQ(answers(in, "p := data.w.p; q := data.w.q"), want);
    EXPECT_EQ(answers(in, "q := data.w.q"), "q=300");
  }
}

TEST(Eval, StepsGrowLinearlyWithTheInput) {
  auto steps = [](int n) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("s.rego",
                              "package s\nbig contains x if { some x in input.xs; x > 0 }\n"
                              "n := count(big)\n")
                    .ok());
    std::vector<Value> xs;
    for (int i = 0; i < n; ++i) xs.push_back(Value::integer(i));
    in.set_input(Value::object({{Value::string("xs"), Value::array(xs)}}));
    auto r = in.eval_rule("data.s.n");
    EXPECT_TRUE(r.ok());
    return static_cast<double>(in.last_steps());
  };
  double ratio = steps(4000) / steps(1000);
  EXPECT_GT(ratio, 3.5);
  EXPECT_LT(ratio, 4.5);
}

}  // namespace
}  // namespace formwork::rego

namespace formwork::rego {
namespace {

// Rules and functions that read only the data are worked out once and shared by every later
// evaluation over the same data (clones included); the steps they took are charged again.
// Whatever reads more (the input, a host function, the clock, a `with`, or a rule that does)
// is worked out in every evaluation, and changed data is never answered from the old.
TEST(Eval, RulesReadingOnlyDataAreSharedAcrossEvaluations) {
  Interpreter base;
  base.set_strict_builtin_errors(false);
  const Status added = base.add_module("p.rego",
                              "package p\nimport rego.v1\n"
                              "names contains upper(n) if some n in data.names\n"
                              "shout(x) := concat(\"\", [upper(x), \"!\"])\n"
                              "first := shout(data.names[0])\n"
                              "own := count(input.items)\n"
                              "mixed := count(names) + own\n"
                              "hosted := host.count()\n"
                              "replaced := r if r := names with data.names as [\"z\"]\n"
                              "clock := time.now_ns() > 0\n");
  ASSERT_TRUE(added.ok()) << added.error().message();
  ASSERT_TRUE(base.add_data_json(R"({"names": ["b", "a"]})").ok());
  int host_calls = 0;
  ASSERT_TRUE(base.register_function("host.count", 0, [&](const std::vector<Value>&) {
                    ++host_calls;
                    return NativeResult::of(Value::integer(host_calls));
                  }).ok());
  ASSERT_TRUE(base.prepare().ok());
  const char* query =
      "a := data.p.names; b := data.p.first; c := data.p.own; d := data.p.mixed; e := data.p.hosted; "
      "f := data.p.replaced; g := data.p.clock; h := data.p.shout(\"c\")";
  struct Round {
    const char* input;
    const char* want;
  };
  const Round rounds[] = {
      {R"({"items": [1]})",
       R"(a={"A", "B"} b="B!" c=1 d=3 e=1 f={"Z"} g=true h="C!")"},
      {R"({"items": [1, 2, 3]})",
       R"(a={"A", "B"} b="B!" c=3 d=5 e=2 f={"Z"} g=true h="C!")"},
      {R"({"items": []})",
       R"(a={"A", "B"} b="B!" c=0 d=2 e=3 f={"Z"} g=true h="C!")"},
  };
  std::vector<std::uint64_t> steps;
  for (const Round& r : rounds) {
    Interpreter in = base.clone();
    in.set_input(parse_value(r.input).value());
    EXPECT_EQ(answers(in, query), r.want) << r.input;
    steps.push_back(in.last_steps());
  }
  // Taken from the shared values or worked out, a rule costs the same steps.
  EXPECT_EQ(steps[0], steps[2]);

  // New data: the names are read again.
  Interpreter changed = base.clone();
  ASSERT_TRUE(changed.add_data_json(R"({"names": ["q"]})").ok());
  changed.set_input(parse_value(R"({"items": []})").value());
  EXPECT_EQ(answers(changed, "a := data.p.names; b := data.p.first"), R"(a={"Q"} b="Q!")");
}

// Evaluations on one thread reuse the frame slots, argument vectors and memo tables earlier ones
// gave back; nothing else passes from one to the next: each answers and counts the steps it
// would on a thread of its own, whatever ran before it (other input, an evaluation that failed
// part way), and one that a host function starts inside another keeps to its own.
TEST(Eval, EvaluationsOnOneThreadCarryNothingToTheNext) {
  Interpreter inner;
  ASSERT_TRUE(inner.add_module("i.rego", "package i\ng(a, b) := a * b\nout := [g(x, 2) | some x in input]\n").ok());
  Interpreter outer;
  ASSERT_TRUE(outer.add_module("s.rego",
                               "package s\n"
                               "f(a, b, c) := a + b + c\n"
                               "total := sum([f(x, x, 1) | some x in input.xs])\n"
                               "names contains n if { some n in input.names; startswith(n, \"a\") }\n"
                               "nested := host.inner(input.xs)\n"
                               "bad := host.fails(input.fail)\n")
                  .ok());
  ASSERT_TRUE(outer.register_function("host.inner", 1, [&inner](const std::vector<Value>& args) {
                     inner.set_input(args[0]);
                     auto r = inner.eval_rule("data.i.out");
                     if (!r.ok() || !r.value()) return NativeResult::fail("inner evaluation");
                     return NativeResult::of(*r.value());
                   }).ok());
  ASSERT_TRUE(outer.register_function("host.fails", 1, [](const std::vector<Value>& args) {
                     return args[0].as_bool() ? NativeResult::fail("asked to") : NativeResult::of(Value::integer(1));
                   }).ok());
  // The last input's many calls grow the memo tables that the evaluations after it reuse.
  std::string many = R"({"names": [], "fail": false, "xs": [1)";
  for (int x = 2; x <= 300; ++x) many += ", " + std::to_string(x);
  many += "]}";
  const char* const inputs[] = {
      R"({"xs": [1, 2, 3], "names": ["ab", "b", "ac"], "fail": false})",
      R"({"xs": [10], "names": [], "fail": true})",
      R"({"xs": [], "names": ["a"], "fail": false})",
      many.c_str(),
  };
  const std::string query = "t := data.s.total; n := data.s.names; i := data.s.nested; b := data.s.bad";
  using Outcome = std::pair<std::string, std::uint64_t>;
  const auto evaluate = [&](const char* input) {
    outer.set_input(parse_value(input).value());
    std::string answer = answers(outer, query);
    return Outcome{std::move(answer), outer.last_steps()};
  };
  // Each input first on a thread that evaluated nothing before.
  std::vector<Outcome> alone;
  for (const char* input : inputs) std::thread([&] { alone.push_back(evaluate(input)); }).join();
  EXPECT_NE(alone[0].first.find("t=15"), std::string::npos) << alone[0].first;
  EXPECT_NE(alone[0].first.find("i=[2, 4, 6]"), std::string::npos) << alone[0].first;
  EXPECT_EQ(alone[1].first.rfind("error ", 0), 0U) << alone[1].first;
  EXPECT_NE(alone[3].first.find("t=90600"), std::string::npos) << alone[3].first;
  for (int round = 0; round < 4; ++round) {
    for (std::size_t k = 0; k < std::size(inputs); ++k) {
      const std::size_t at = (k + static_cast<std::size_t>(round)) % std::size(inputs);
      SCOPED_TRACE(inputs[at]);
      EXPECT_EQ(evaluate(inputs[at]), alone[at]);
    }
  }
}

// The arguments of a call are lent to the function for the call: what a builtin answers with
// an argument, and what a host function keeps of one, hold their own references and outlive
// the input they came from.
TEST(Eval, WhatAFunctionKeepsOfItsArgumentsOutlivesThem) {
  Interpreter in;
  std::vector<Value> kept;
  ASSERT_TRUE(in.register_function("host.keep", 1, [&kept](const std::vector<Value>& args) {
                  kept.push_back(args[0]);
                  return NativeResult::of(args[0]);
                }).ok());
  ASSERT_TRUE(in.add_module("k.rego",
                            "package k\n"
                            "import rego.v1\n"
                            "same(x) := x\n"
                            "out := [host.keep(x) | some x in input.xs]\n"
                            "first := same(object.get(input, \"xs\", []))\n")
                  .ok());
  in.set_input(parse_value(R"({"xs": [["a", "b"], {"c": [1]}, "long text that is not interned anywhere else"]})").value());
  auto out = in.eval_rule("data.k.out");
  ASSERT_TRUE(out.ok() && out.value());
  auto first = in.eval_rule("data.k.first");
  ASSERT_TRUE(first.ok() && first.value());
  in.set_input(parse_value(R"({"xs": []})").value());
  ASSERT_EQ(kept.size(), 3U);
  EXPECT_EQ(to_string(kept[0]), R"(["a", "b"])");
  EXPECT_EQ(to_string(kept[1]), R"({"c": [1]})");
  EXPECT_EQ(to_string(kept[2]), R"("long text that is not interned anywhere else")");
  EXPECT_EQ(to_string(*out.value()), R"([["a", "b"], {"c": [1]}, "long text that is not interned anywhere else"])");
  EXPECT_EQ(to_string(*first.value()), R"([["a", "b"], {"c": [1]}, "long text that is not interned anywhere else"])");
  // The input is gone: each kept value is held by `kept` and the answers alone.
  out = Result<std::optional<Value>>(std::optional<Value>());
  first = Result<std::optional<Value>>(std::optional<Value>());
  for (const Value& v : kept) EXPECT_TRUE(v.sole_owner()) << to_string(v);
}

// An evaluation may run while its thread ends, from the destructor of a thread-local object
// made before the thread's first evaluation, after what the evaluations kept is gone.
TEST(Eval, AnEvaluationRunsWhileItsThreadEnds) {
  Interpreter in;
  ASSERT_TRUE(in.add_module("s.rego", "package s\nf(a, b) := a + b\ntotal := sum([f(x, 1) | some x in [1, 2, 3]])\n").ok());
  ASSERT_TRUE(in.prepare().ok());
  struct EvaluatesWhenDestroyed {
    Interpreter* in = nullptr;
    std::string* answer = nullptr;
    ~EvaluatesWhenDestroyed() {
      if (in != nullptr) *answer = answers(*in, "x := data.s.total");
    }
  };
  std::string at_end;
  for (int round = 0; round < 3; ++round) {
    at_end.clear();
    std::thread([&] {
      thread_local EvaluatesWhenDestroyed late;
      late.in = &in;
      late.answer = &at_end;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(answers(in, "x := data.s.total"), "x=9");
    }).join();
    EXPECT_EQ(at_end, "x=9");
  }
}

}  // namespace
}  // namespace formwork::rego
