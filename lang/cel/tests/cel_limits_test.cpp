// Limits on hostile expressions: each ends in an error, never a crash, hang or
// unbounded memory.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "cel_test_support.hpp"

namespace formwork::cel {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string doubling(int times) {
  std::string e = "['ab']";
  for (int i = 0; i < times; ++i) e += ".map(x, x + x)";
  return e + "[0].size()";
}

struct LimitCase {
  std::string expr;
  std::string want;  // the start of the rendered outcome
};

Context fixture() {
  Context ctx;
  // A string just over half the output limit: two of them exceed it.
  ctx.set_variable("big", Value::string(std::string(Limits::kMaxOutputBytes / 2 + 1, 'x')));
  std::vector<Value> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(Value::integer(i));
  ctx.set_variable("r", Value::list(std::move(thousand)));
  return ctx;
}

class LimitsTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitsTable, EndsInTheExpectedOutcome) {
  const LimitCase& c = GetParam();
  const std::string got = testing::run(c.expr, fixture());
  EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.expr.substr(0, 200);
}

const std::string kNesting = "expression nests deeper than 256 levels";
const std::string kOutput = "error: evaluation produces more than 16777216 bytes";
const std::string kLimitCost = "error: evaluation cost exceeds the limit of 10000000 steps";

INSTANTIATE_TEST_SUITE_P(
    Hostile, LimitsTable,
    ::testing::Values(
        // Nesting: 256 levels pass, 257 fail at compile time, in every nesting form.
        LimitCase{repeat("(", 256) + "1" + repeat(")", 256), "1"},
        LimitCase{repeat("(", 257) + "1" + repeat(")", 257), "compile error: line 1, column 258: " + kNesting},
        LimitCase{"size(" + repeat("[", 255) + "1" + repeat("]", 255) + ")", "1"},
        LimitCase{repeat("[", 257) + "1" + repeat("]", 257), "compile error: line 1, column 258: " + kNesting},
        LimitCase{repeat("int(", 300) + "1" + repeat(")", 300), "compile error: line 1, column 1029: " + kNesting},
        LimitCase{"1" + repeat(" + 1", 256), "257"},
        LimitCase{"1" + repeat(" + 1", 257), "compile error: line 1, column 1027: " + kNesting},
        LimitCase{"x" + repeat(".f", 300), "compile error"},
        LimitCase{repeat("!", 20001) + "true", "false"},
        LimitCase{repeat("(", 30000), "compile error: line 1, column 258: " + kNesting},
        // Size.
        LimitCase{"1 + " + std::string(64 * 1024, ' ') + "1", "compile error: line 1, column 1: expression is longer than 65536 bytes"},
        // Cost: repeated doubling and nested loops stop at the step limit.
        LimitCase{doubling(10), "2048"},
        LimitCase{doubling(40), kLimitCost},
        LimitCase{"r.map(x, r.map(y, r.map(z, 0)))", kOutput},
        LimitCase{"r.map(x, r.map(y, r.filter(z, true)))", kOutput},
        LimitCase{"r.map(x, r.map(y, [x, y, big]))", kOutput},
        LimitCase{"r.all(x, r.all(y, r.all(z, true)))", kLimitCost},
        LimitCase{"r.exists(x, r.exists(y, r.exists(z, false))) || true", kLimitCost},
        LimitCase{"big + big", kLimitCost},
        // Output: a result over the limit is refused even when it is cheap to build.
        LimitCase{"size(big)", std::to_string(Limits::kMaxOutputBytes / 2 + 1)},
        LimitCase{"[big, big]", kOutput}));

// Runs `fn` on a thread with a small stack, as a host may give its workers: 512 KiB in
// an optimised build; unoptimised and sanitizer builds have larger frames.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallStack = 512 * 1024;
#else
constexpr std::size_t kSmallStack = 4 * 1024 * 1024;
#endif

void on_small_stack(std::function<void()> fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string nested_maps(int levels) {
  std::string e = "0";
  for (int i = 0; i < levels; ++i) e = "[1].map(v" + std::to_string(i) + ", " + e + ")";
  return "size(" + e + ")";
}

// The deepest expressions the limits accept compile and evaluate within a small stack.
TEST(LimitsStack, DeepestAcceptedExpressionsRunOnASmallStack) {
  const std::vector<std::string> deepest = {
      repeat("int(", 255) + "1" + repeat(")", 255),
      "size(" + repeat("[", 255) + "1" + repeat("]", 255) + ")",
      repeat("{1: ", 253) + "1" + repeat("}", 253) + "[1][1][1]",
      "1" + repeat(" + 1", 256),
      repeat("true && ", 256) + "true",
      repeat("false ? 1 : ", 256) + "2",
      nested_maps(85),
      "x" + repeat(".f", 255) + " == 1",
  };
  on_small_stack([&] {
    for (const std::string& e : deepest) {
      auto p = compile(e);
      ASSERT_TRUE(p.ok()) << e.substr(0, 80) << ": " << p.error().text();
      Context ctx;
      ctx.set_variable("x", Value::integer(1));
      auto r = evaluate(p.value(), ctx);
      (void)r;  // the outcome does not matter here, only that the stack holds
    }
  });
}

// A host may hand in values nested far deeper than any expression: lists, maps and both
// alternating, some parts shared with a second owner. Releasing them needs no stack per level.
TEST(LimitsStack, DeeplyNestedValuesAreReleasedOnASmallStack) {
  constexpr int kLevels = 200000;
  const auto in_list = [](Value v) { return Value::list({std::move(v)}); };
  const auto in_map = [](Value v) {
    auto m = std::make_shared<MapValue>();
    m->insert(Value::string("k"), std::move(v));
    return Value::map(std::move(m));
  };
  struct Shape {
    const char* name;
    std::function<Value(Value, int)> wrap;
  };
  const std::vector<Shape> shapes = {
      {"lists", [&](Value v, int) { return in_list(std::move(v)); }},
      {"maps", [&](Value v, int) { return in_map(std::move(v)); }},
      {"alternating", [&](Value v, int i) { return i % 2 ? in_list(std::move(v)) : in_map(std::move(v)); }},
  };
  on_small_stack([&] {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.name);
      Value deep = Value::integer(7);
      Value middle;
      for (int i = 0; i < kLevels; ++i) {
        deep = shape.wrap(std::move(deep), i);
        if (i == kLevels / 2) middle = deep;
      }
      deep = Value();  // the outer half goes; the inner half stays with `middle`
      int depth = 0;
      for (const Value* at = &middle; at->kind() != Kind::Int; ++depth)
        at = at->kind() == Kind::List ? &at->as_list()[0] : at->as_map().find("k");
      EXPECT_EQ(depth, kLevels / 2 + 1);
      middle = Value();
    }
  });
}

}  // namespace
}  // namespace formwork::cel
