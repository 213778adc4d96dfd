// The parser: one golden tree dump per construct, the syntax errors with their module name
// and position, the refused features, and text nested too deeply.
#include <gtest/gtest.h>

#include <string>

#include "formwork/rego/parser.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

std::string dump_rules(const std::string& rules) {
  auto m = parse::module("m.rego", "package p\n" + rules);
  if (!m.ok()) return "ERROR " + m.error().message();
  std::string d = ast::dump(*m.value());
  return d.substr(d.find('\n') + 1);  // without the package line
}

struct Golden {
  const char* construct;
  const char* source;
  const char* dump;
};

TEST(Parser, GoldenTreeForEachConstruct) {
  const Golden cases[] = {
      {"imports", "import rego.v1\nimport future.keywords.in\nimport data.lib.x as y\nimport input.z\np := 1",
       "import data lib x as y\nimport input z as z\ncomplete p := 1\n"},
      {"comments and a body of literals", "# c\np if { # c\n input.x == 1; not input.y\n}",
       "complete p\n  call:equal(ref(input, \"x\"), 1)\n  not ref(input, \"y\")\n"},
      {"literals separated by line breaks", "p if {\n  x := 1\n  x > 0\n}",
       "complete p\n  assign(x, 1)\n  call:gt(x, 0)\n"},
      {"partial set", "p contains x if { some x in input.xs }",
       "set p contains x\n  some-in(x in ref(input, \"xs\"))\n"},
      {"partial set without body", "p contains 1", "set p contains 1\n"},
      {"partial object", "p[k] := v if { some k, v in input.o }",
       "object p[k] := v\n  some-in(k, v in ref(input, \"o\"))\n"},
      {"default rule", "default p := false", "default complete p := false\n"},
      {"constant with =", "p = 2", "complete p := 2\n"},
      {"with modifiers", "p if not q with input.x as 1 with data.d as [2]",
       "complete p\n  not q with ref(input, \"x\") as 1 with ref(data, \"d\") as array(2)\n"},
      {"function with else", "f(x) := y if { y := x * 2 } else := 0",
       "function f(x) := y\n  assign(y, call:mul(x, 2))\nelse := 0\n"},
      {"function with two definitions", "f(1) := \"one\"\nf(2) := \"two\"",
       "function f(1) := \"one\"\nfunction f(2) := \"two\"\n"},
      {"if with one literal", "p := -x if x := 3", "complete p := call:minus(0, x)\n  assign(x, 3)\n"},
      {"every", "p if every x in [1, 2] { x > 0 }",
       "complete p\n  every(x in array(1, 2)) {call:gt(x, 0)}\n"},
      {"every with key", "p if { every k, v in input.o { k != v } }",
       "complete p\n  every(k, v in ref(input, \"o\")) {call:neq(k, v)}\n"},
      {"some declaration", "p if { some i; input.a[i] }",
       "complete p\n  some(i)\n  ref(input, \"a\", i)\n"},
      {"array comprehension", "p := [x | x := input.a[_]]",
       "complete p := array-of(x | assign(x, ref(input, \"a\", _)))\n"},
      {"object comprehension", "p := {k: v | v := input.o[k]}",
       "complete p := object-of(k: v | assign(v, ref(input, \"o\", k)))\n"},
      {"set comprehension", "p := {x | x := 1}", "complete p := set-of(x | assign(x, 1))\n"},
      {"raw and escaped strings", "p if { x := `raw\\n`; \"a\\tb\\u00e9\" != x }",
       "complete p\n  assign(x, \"raw\\\\n\")\n  call:neq(\"a\\tb\xc3\xa9\", x)\n"},
      {"unification of patterns and operator precedence",
       "p if { [a, {\"k\": b}] = [1, {\"k\": 2}]; a + b * 3 - 4 / 2 % 5 <= 6 }",
       "complete p\n  unify(array(a, object(\"k\": b)), array(1, object(\"k\": 2)))\n"
       "  call:lte(call:minus(call:plus(a, call:mul(b, 3)), call:rem(call:div(4, 2), 5)), 6)\n"},
      {"membership", "p if { 1 in input.s; \"k\", 2 in input.o }",
       "complete p\n  call:internal.member_2(1, ref(input, \"s\"))\n"
       "  call:internal.member_3(\"k\", 2, ref(input, \"o\"))\n"},
      {"references", "p := input.a.b[0][\"c\"]", "complete p := ref(input, \"a\", \"b\", 0, \"c\")\n"},
      {"empty set, empty object, set operators", "p := [set(), {}, {1, 2} | {3} & {1}]",
       "complete p := array(set(), object(), call:or(set(1, 2), call:and(set(3), set(1))))\n"},
      {"numbers", "p := [1, -2, 1.5, 1e3]", "complete p := array(1, -2, 1.5, 1000.0)\n"},
      {"calls, dotted and qualified", "q := [count([]), object.get({}, \"a\", 0), data.p.f(1)]",
       "complete q := array(call:count(array()), call:object.get(object(), \"a\", 0), call:data.p.f(1))\n"},
      {"a bracket spanning lines", "p := [\n  1,\n  2,\n]", "complete p := array(1, 2)\n"},
      {"contains as a function name in a body", "p if contains(\"abc\", \"b\")",
       "complete p\n  call:contains(\"abc\", \"b\")\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_rules(c.source), c.dump) << c.construct;
  }
}

struct Bad {
  const char* source;
  ErrorCode code;
  int line;
  int column;
  const char* text;  // contained in the message
};

TEST(Parser, SyntaxErrorsNameModuleAndPosition) {
  const Bad cases[] = {
      {"p := 1", ErrorCode::Parse, 1, 1, "expected 'package'"},
      {"package p\np := ", ErrorCode::Parse, 2, 6, "unexpected end of text"},
      {"package p\np := [1, 2", ErrorCode::Parse, 2, 11, "to close the array"},
      {"package p\np if {\n  x := 1 2\n}", ErrorCode::Parse, 3, 10, "after an expression"},
      {"package p\np := \"abc", ErrorCode::Parse, 2, 6, "unterminated string"},
      {"package p\np := 1 ! 2", ErrorCode::Parse, 2, 8, "unexpected character '!'"},
      {"package p\np := \"\\q\"", ErrorCode::Parse, 2, 6, "invalid escape"},
      {"package p\np if {}", ErrorCode::Parse, 2, 7, "empty body"},
      {"package p\ndefault p if true", ErrorCode::Parse, 2, 11, "needs a value"},
      {"package p\np contains 1 := 2", ErrorCode::Parse, 2, 14, "no value"},
      {"package p\np := 1\nimport data.x", ErrorCode::Parse, 3, 1, "imports must come before"},
      {"package p\np := 12ab", ErrorCode::Parse, 2, 6, "malformed number"},
      {"package p\np if { input.x with input {} }", ErrorCode::Parse, 2, 27, "expected 'as'"},
      {"package p\np if { some x with input as 1 }", ErrorCode::Parse, 2, 15, "'with' after 'some'"},
      // Valid Rego outside the supported language: refused with the feature named.
      {"package p\np { true }", ErrorCode::Unsupported, 2, 3, "v0 syntax"},
      {"package p\np[x] { x := 1 }", ErrorCode::Unsupported, 2, 6, "v0 syntax"},
      {"package p\nf.g[1](x) := x", ErrorCode::Parse, 2, 7, "a function's name is a path of constant names"},
      {"package p\np := 1e10000", ErrorCode::Limit, 2, 6, "number with more than 10000 digits"},
      {"package p\nimport rego.v2", ErrorCode::Unsupported, 2, 1, "import of rego.v2"},
  };
  for (const auto& c : cases) {
    auto m = parse::module("policies/m.rego", c.source);
    ASSERT_FALSE(m.ok()) << c.source;
    const Error& e = m.error();
    EXPECT_EQ(e.code, c.code) << c.source;
    EXPECT_EQ(e.module, "policies/m.rego");
    EXPECT_EQ(e.line, c.line) << c.source << ": " << e.message();
    EXPECT_EQ(e.column, c.column) << c.source << ": " << e.message();
    EXPECT_NE(e.message().find(c.text), std::string::npos) << e.message();
    EXPECT_EQ(e.message().rfind("policies/m.rego:" + std::to_string(c.line) + ":", 0), 0u)
        << e.message();
  }
}

TEST(Parser, NestingBeyondTheLimitIsAnErrorNotACrash) {
  // Far deeper than the native stack would survive if the parser recursed without a bound.
  const std::size_t depth = 200000;
  const std::string openers[] = {"[", "{", "(", "-", "not "};
  for (const auto& open : openers) {
    std::string text = "package p\np := ";
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    auto m = parse::module("deep.rego", text);
    ASSERT_FALSE(m.ok()) << open;
    EXPECT_TRUE(m.error().code == ErrorCode::Limit || m.error().code == ErrorCode::Parse) << open;
  }
  std::string ok = "package p\np := ";
  for (int i = 0; i < 100; ++i) ok += "[";
  ok += "1";
  for (int i = 0; i < 100; ++i) ok += "]";
  EXPECT_TRUE(parse::module("ok.rego", ok).ok());

  std::string nested = "package p\np := ";
  for (int i = 0; i < 600; ++i) nested += "[";
  auto m = parse::module("deep.rego", nested);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().code, ErrorCode::Limit);
  EXPECT_NE(m.error().message().find("deep.rego:2:"), std::string::npos);
}

TEST(Parser, ModulePackageIsTheDeclaredPathWhateverTheLineLooksLike) {
  struct Case {
    const char* source;
    const char* package;
  };
  // Spacing, tabs, comments and a leading blank line do not change the declared package.
  const Case cases[] = {
      {"package a.b\np := 1", "a.b"},
      {"package    spaced   \np := 1", "spaced"},
      {"package\ttabbed\np := 1", "tabbed"},
      {"package commented # note\np := 1", "commented"},
      {"\r\n  # header\npackage late\r\np := 1", "late"},
  };
  for (const auto& c : cases) {
    auto p = module_package("m.rego", c.source);
    ASSERT_TRUE(p.ok()) << c.source << ": " << p.error().message();
    EXPECT_EQ(p.value(), c.package) << c.source;
    // Adding the module reports the same package.
    Interpreter interp;
    std::string added = "stale";
    ASSERT_TRUE(interp.add_module("m.rego", c.source, &added).ok()) << c.source;
    EXPECT_EQ(added, c.package) << c.source;
  }
  auto none = module_package("m.rego", "p := 1");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().module, "m.rego");
}

}  // namespace
}  // namespace formwork::rego
