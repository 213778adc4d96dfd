// The evaluation depth: references walked by constant keys and calls whose arguments are
// constants or bound variables give back every level they entered, however often they run in
// one evaluation, whether they find something or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

struct DepthLoopCase {
  const char* what;
  const char* test;  // an expression over `doc`, the input's document, and `i`, a number
};

// More rounds than the depth bound has levels: a level kept by each round would stop a later
// round with "nested too deeply".
constexpr int kDepthLoopRounds = 5000;

Value depth_loop_input() {
  std::vector<Value> nums;
  for (int i = 0; i < kDepthLoopRounds; ++i) nums.push_back(Value::integer(i));
  Value c = Value::object({{Value::string("c"), Value::integer(1)}});
  Value b = Value::object({{Value::string("b"), c}});
  Value doc = Value::object({{Value::string("a"), b},
                             {Value::string("list"), Value::array({Value::string("x"), Value::string("y")})}});
  return Value::object({{Value::string("nums"), Value::array(nums)}, {Value::string("doc"), doc}});
}

TEST(EvalDepth, RepeatedLookupsAndCallsGiveTheirLevelsBack) {
  const DepthLoopCase cases[] = {
      {"constant keys of an object", "input.doc.a.b.c == 1"},
      {"a constant index of an array", "input.doc.list[1] == \"y\""},
      {"constant keys after a bound variable", "doc.a.b.c == 1"},
      {"constant keys that find nothing", "not doc.a.missing.c"},
      {"a set member by a constant key", "data.t.s[\"k\"] == \"k\""},
      {"a rule's value by constant keys", "data.t.o.a.b == 2"},
      {"a builtin with constant arguments", "startswith(\"abc\", \"a\")"},
      {"a builtin with a bound argument", "i >= 0"},
      {"a builtin whose output is bound", "j := i + 1; j > i"},
      {"a function with constant and bound arguments", "data.t.f(i, \"x\") != \"\""},
      {"a builtin whose argument is a reference", "count(doc.list) == 2"},
  };
  for (const auto& c : cases) {
    const std::string module = std::string(
                                   "package t\nimport rego.v1\n"
                                   "s := {\"k\"}\n"
                                   "o := {\"a\": {\"b\": 2}}\n"
                                   "f(n, t) := concat(\"\", [t, format_int(n, 10)])\n"
                                   "n := count([i | some i in input.nums; doc := input.doc; ") +
                               c.test + "])\n";
    Interpreter in;
    ASSERT_TRUE(in.add_module("t.rego", module).ok()) << c.what;
    in.set_input(depth_loop_input());
    auto r = in.eval_rule("data.t.n");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    ASSERT_TRUE(r.value().has_value()) << c.what;
    EXPECT_EQ(to_string(*r.value()), std::to_string(kDepthLoopRounds)) << c.what;
  }
}

}  // namespace
}  // namespace formwork::rego
