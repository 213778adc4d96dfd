// What comparisons, patterns and time zones cost an evaluation, and what they leave behind for
// the next one.
#include <gtest/gtest.h>

#include <filesystem>

#include "cel_test_support.hpp"
#include "formwork/patterns/pattern_cache.hpp"

namespace formwork::cel {
namespace {

// `a` and `b`: equal lists of 1,000 strings of 1 KiB; `r`: a list of n integers.
Context fixture(int n) {
  Context ctx;
  std::vector<Value> texts(1000, Value::string(std::string(1024, 'x')));
  ctx.set_variable("a", Value::list(texts));
  ctx.set_variable("b", Value::list(std::move(texts)));
  std::vector<Value> r;
  for (int i = 0; i < n; ++i) r.push_back(Value::integer(i));
  ctx.set_variable("r", Value::list(std::move(r)));
  return ctx;
}

const std::string kCost = "error: evaluation cost exceeds the limit of 10000000 steps";

TEST(CelBudget, EqualityAndMembershipAreChargedByWhatTheyCompare) {
  struct Case {
    const char* expr;
    int n;
    std::string want;
  };
  const Case cases[] = {
      {"r.all(i, a == b)", 1000, kCost},
      {"r.all(i, a == b)", 10, "true"},
      {"r.exists(i, a != b)", 1000, kCost},
      {"r.all(i, a in [b])", 1000, kCost},
      {"r.all(i, a in [b])", 10, "true"},
      {"r.all(i, a[0] + a[1] >= a[2] + a[3])", 20000, kCost},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::run(c.expr, fixture(c.n)).substr(0, c.want.size()), c.want) << c.expr << " n=" << c.n;
  }
}

TEST(CelBudget, AStepLimitBelowTheLanguagesStopsTheEvaluationThere) {
  // What a caller gives as the limit (what is left of a larger allowance) bounds the cost; a
  // larger one is the language's own.
  auto program = compile("r.all(i, i >= 0)");
  ASSERT_TRUE(program.ok());
  const Context ctx = fixture(10000);
  struct Case {
    std::uint64_t limit;
    bool ok;
  };
  for (const Case c : {Case{1'000, false}, Case{100'000, true}, Case{UINT64_MAX, true}}) {
    std::uint64_t cost = 0;
    auto result = evaluate(program.value(), ctx, &cost, c.limit);
    EXPECT_EQ(result.ok(), c.ok) << c.limit;
    if (!c.ok) {
      EXPECT_EQ(result.error().text(), "evaluation cost exceeds the limit of " + std::to_string(c.limit) + " steps");
      EXPECT_LE(cost, c.limit + 16) << "the work went on past the limit";
    }
  }
}

TEST(CelBudget, PatternsAreCompiledOncePerProcessFailuresIncluded) {
  // A pattern over 8 KiB, and one that does not compile, each used 1,000 times.
  const std::string big = "'^(" + std::string(9000, 'a') + "|cel-budget-test)$'";
  std::uint64_t before = patterns::stats().compiles;
  EXPECT_EQ(testing::run("r.all(i, !'x'.matches(" + big + "))", fixture(1000)), "true");
  EXPECT_EQ(patterns::stats().compiles, before + 1);
  for (const char* expr : {"r.all(i, 'x'.matches('cel-budget-test-('))", "'x'.matches('cel-budget-test-(')"}) {
    EXPECT_NE(testing::run(expr, fixture(1000)).find("invalid regular expression"), std::string::npos) << expr;
  }
  EXPECT_EQ(patterns::stats().compiles, before + 2);
}

TEST(CelBudget, UnknownTimeZonesDoNotHideZonesFoundLater) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Kathmandu")) GTEST_SKIP() << "no zone database";
  for (int i = 0; i < 600; ++i) {
    std::string got = testing::run("timestamp('2024-01-01T00:00:00Z').getHours('Bogus/Zone" + std::to_string(i) + "')");
    ASSERT_EQ(got.substr(0, 6), "error:") << got;
  }
  // Kathmandu is UTC+05:45 all year.
  EXPECT_EQ(testing::run("timestamp('2024-01-01T00:00:00Z').getMinutes('Asia/Kathmandu')"), "45");
}

}  // namespace
}  // namespace formwork::cel
