// How the work of an evaluation grows with what it reads: for each mechanism, the cost at 4N is
// at most 5x the cost at N, or the evaluation stops at the cost limit (a bounded stop) with an
// error, never after walking or scanning more than the limit allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "formwork/cel/cel.hpp"

namespace formwork::cel {
namespace {

struct ScalingRun {
  bool ok = false;
  std::string error;
  std::uint64_t cost = 0;
};

ScalingRun run_scaled(const std::string& expr, const Context& ctx) {
  ScalingRun out;
  auto program = compile(expr);
  if (!program.ok()) {
    out.error = "compile error: " + program.error().text();
    return out;
  }
  auto result = evaluate(program.value(), ctx, &out.cost);
  out.ok = result.ok();
  if (!out.ok) out.error = result.error().text();
  return out;
}

struct ScalingCase {
  const char* shape;
  std::size_t n;
  // The expression and context at size n.
  std::function<std::string(std::size_t n)> expr;
  std::function<Context(std::size_t n)> context;
  bool stops_at_4n;  // the shape at 4N ends at the cost limit
};

// `r`: a list of n integers; `t`: a text of n KiB of 'a'.
Context scaled_context(std::size_t n) {
  Context ctx;
  std::vector<Value> r;
  for (std::size_t i = 0; i < n; ++i) r.push_back(Value::integer(static_cast<std::int64_t>(i)));
  ctx.set_variable("r", Value::list(std::move(r)));
  ctx.set_variable("t", Value::string(std::string(n * 1024, 'a')));
  return ctx;
}

// A list doubled `depth` times by map: ['s'] -> [['s', 's']] -> ..., 2^depth leaves in all.
std::string doubled_list(std::size_t depth) {
  std::string e = "['s']";
  for (std::size_t i = 0; i < depth; ++i) e += ".map(x, [x, x])";
  return e;
}

TEST(CelScaling, WorkGrowsLinearlyOrStopsAtTheCostLimit) {
  const ScalingCase cases[] = {
      {"equality of lists whose parts are shared", 15, [](std::size_t n) {
         return doubled_list(n) + " == " + doubled_list(n);
       }, scaled_context, true},
      {"membership of a list whose parts are shared", 15, [](std::size_t n) {
         return doubled_list(n) + " in [" + doubled_list(n) + "]";
       }, scaled_context, true},
      {"a pattern the cached automaton gives up on, in nested all()", 9, [](std::size_t) {
         return "[1, 2, 3].all(i, [1].all(j, !t.matches('a[ab]{200}c')))";
       }, scaled_context, true},
      {"a plain pattern over a long text", 16, [](std::size_t) { return "r.all(i, t.matches('b$') == false)"; },
       [](std::size_t) { return scaled_context(16); }, false},
      {"time-zone names the database does not hold", 100, [](std::size_t) {
         return "r.all(i, timestamp('2024-01-01T00:00:00Z').getHours('Scaling/Zone' + string(i)) == 0 || true)";
       }, scaled_context, false},
      {"equality of long texts", 64, [](std::size_t) { return "r.all(i, t == t + '')"; },
       [](std::size_t) { return scaled_context(64); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const ScalingRun small = run_scaled(c.expr(c.n), c.context(c.n));
    const ScalingRun large = run_scaled(c.expr(4 * c.n), c.context(4 * c.n));
    ASSERT_TRUE(small.ok) << small.error;
    ASSERT_GT(small.cost, 0u);
    if (c.stops_at_4n) {
      ASSERT_FALSE(large.ok);
      EXPECT_NE(large.error.find("evaluation cost exceeds the limit"), std::string::npos) << large.error;
      // Stopped where the limit was passed (a search is charged before it runs), not after the
      // walk or scan ended.
      EXPECT_LE(large.cost, 2 * Limits::kMaxCost);
      continue;
    }
    ASSERT_TRUE(large.ok) << large.error;
    EXPECT_LE(large.cost, 5 * small.cost) << "cost " << small.cost << " at n=" << c.n << ", " << large.cost
                                          << " at 4n";
  }
}

}  // namespace
}  // namespace formwork::cel
