// The interface the rule engines use: variables and host functions in a context,
// compile errors with positions, the list of called functions, evaluation results.
#include <gtest/gtest.h>

#include "cel_test_support.hpp"

namespace formwork::cel {
namespace {

using testing::run;

TEST(Context, AVariableOrFunctionGivenAgainReplacesTheFirst) {
  Context ctx;
  ctx.set_variable("x", Value::integer(1));
  ctx.set_variable("x", Value::string("two"));
  ctx.set_function("f", [](std::span<const Value>) -> HostResult { return Value::integer(1); });
  ctx.set_function("f", [](std::span<const Value> args) -> HostResult { return Value::integer(static_cast<std::int64_t>(args.size())); });
  EXPECT_EQ(run("[x, f(1, 2)]", ctx), "['two', 2]");
}

TEST(Context, AHostFunctionReplacesTheStandardFunctionOfItsName) {
  // A "type" that names kinds as strings, the way the rule engine registers it.
  Context ctx;
  ctx.set_function("type", [](std::span<const Value> args) -> HostResult {
    if (args.size() != 1) return std::string("type takes one argument");
    return Value::string(std::string(args[0].kind() == Kind::Null ? "null" : args[0].type_name()));
  });
  ctx.set_variable("resource", Value::map(std::make_shared<MapValue>()));
  EXPECT_EQ(run("[type(resource), type(null), type('a')]", ctx), "['map', 'null', 'string']");
  EXPECT_EQ(run("type(1, 2)", ctx), "error: line 1, column 1: type takes one argument");
}

TEST(Context, HostFunctionsServeMemberCallsWithTheReceiverFirst) {
  Context ctx;
  ctx.set_function("twice", [](std::span<const Value> args) -> HostResult {
    return Value::string(args[0].as_string() + args[0].as_string());
  });
  EXPECT_EQ(run("'ab'.twice()", ctx), "'abab'");
}

TEST(Context, UnknownVariablesMakeDependentResultsUnknown) {
  Context ctx;
  ctx.set_unknown("later");
  auto program = compile("later.size() > 1 || false");
  ASSERT_TRUE(program.ok());
  auto result = evaluate(program.value(), ctx);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().is_unknown());
}

TEST(Names, QualifiedVariablesResolveLongestFirstAndThroughTheContainer) {
  Context ctx;
  auto inner = std::make_shared<MapValue>();
  inner->insert(Value::string("c"), Value::string("from map"));
  auto outer = std::make_shared<MapValue>();
  outer->insert(Value::string("b"), Value::map(inner));
  ctx.set_variable("a", Value::map(outer));
  ctx.set_variable("a.b.c", Value::string("dotted"));
  ctx.set_variable("ns.y", Value::integer(5));
  EXPECT_EQ(run("a.b.c", ctx), "'dotted'");
  EXPECT_EQ(run("a.b['c']", ctx), "'from map'");
  CompileOptions opts;
  opts.container = "ns";
  EXPECT_EQ(run("y", ctx, opts), "5");
  EXPECT_EQ(run(".y", ctx, opts), "error: line 1, column 1: undeclared reference to 'y' (in container 'ns')");
  EXPECT_EQ(run("[1].map(a, a)", ctx), "[1]") << "an iteration variable shadows the context";
}

TEST(Compile, ErrorsNameLineAndColumn) {
  auto p = compile("size(x) > 1 &&\n  x.startsWith('a' 'b')");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().line, 2u);
  EXPECT_EQ(p.error().column, 20u);
  EXPECT_EQ(p.error().text(), "line 2, column 20: expected ',' or ')', found string");
}

TEST(Compile, ListsCalledFunctionsOnceInSourceOrder) {
  auto p = compile(
      "has(r.a) && size(r.b) > 2 && r.b.exists_one(y, y.startsWith('a')) || "
      "r.c.map(z, lowerAscii(z)).size() == size(r.b) && 'k' in r");
  ASSERT_TRUE(p.ok());
  const std::vector<std::string> want = {"_||_", "_&&_", "has", "_>_", "size", "exists_one", "startsWith",
                                         "_==_", "map", "lowerAscii", "@in"};
  EXPECT_EQ(p.value().functions(), want);
}

TEST(Evaluate, ErrorsCarryThePositionOfTheFailingPart) {
  Context ctx;
  ctx.set_variable("m", Value::map(std::make_shared<MapValue>()));
  auto p = compile("true &&\n  m.missing == 1");
  ASSERT_TRUE(p.ok());
  auto r = evaluate(p.value(), ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "line 2, column 4: no such key: 'missing'");
}

TEST(Evaluate, AProgramIsReusableAcrossContexts) {
  auto p = compile("x * 2");
  ASSERT_TRUE(p.ok());
  for (std::int64_t i : {1, 5, -3}) {
    Context ctx;
    ctx.set_variable("x", Value::integer(i));
    auto r = evaluate(p.value(), ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().as_int(), i * 2);
  }
}

}  // namespace
}  // namespace formwork::cel
