// Limits on hostile expressions: each ends in an error, never a crash, hang or
// unbounded memory.
#include <gtest/gtest.h>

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

struct Case {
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

class LimitsTable : public ::testing::TestWithParam<Case> {};

TEST_P(LimitsTable, EndsInTheExpectedOutcome) {
  const Case& c = GetParam();
  const std::string got = testing::run(c.expr, fixture());
  EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.expr.substr(0, 200);
}

const std::string kNesting = "expression nests deeper than 256 levels";
const std::string kOutput = "error: evaluation produces more than 16777216 bytes";
const std::string kCost = "error: evaluation cost exceeds the limit of 10000000 steps";

INSTANTIATE_TEST_SUITE_P(
    Hostile, LimitsTable,
    ::testing::Values(
        // Nesting: 256 levels pass, 257 fail at compile time, in every nesting form.
        Case{repeat("(", 256) + "1" + repeat(")", 256), "1"},
        Case{repeat("(", 257) + "1" + repeat(")", 257), "compile error: line 1, column 258: " + kNesting},
        Case{"size(" + repeat("[", 255) + "1" + repeat("]", 255) + ")", "1"},
        Case{repeat("[", 257) + "1" + repeat("]", 257), "compile error: line 1, column 258: " + kNesting},
        Case{repeat("int(", 300) + "1" + repeat(")", 300), "compile error: line 1, column 1029: " + kNesting},
        Case{"1" + repeat(" + 1", 256), "257"},
        Case{"1" + repeat(" + 1", 257), "compile error: line 1, column 1027: " + kNesting},
        Case{"x" + repeat(".f", 300), "compile error"},
        Case{repeat("!", 20001) + "true", "false"},
        Case{repeat("(", 30000), "compile error: line 1, column 258: " + kNesting},
        // Size.
        Case{"1 + " + std::string(64 * 1024, ' ') + "1", "compile error: line 1, column 1: expression is longer than 65536 bytes"},
        // Cost: repeated doubling and nested loops stop at the step limit.
        Case{doubling(10), "2048"},
        Case{doubling(40), kCost},
        Case{"r.map(x, r.map(y, r.map(z, 0)))", kOutput},
        Case{"r.map(x, r.map(y, r.filter(z, true)))", kOutput},
        Case{"r.map(x, r.map(y, [x, y, big]))", kOutput},
        Case{"r.all(x, r.all(y, r.all(z, true)))", kCost},
        Case{"r.exists(x, r.exists(y, r.exists(z, false))) || true", kCost},
        Case{"big + big", kCost},
        // Output: a result over the limit is refused even when it is cheap to build.
        Case{"size(big)", std::to_string(Limits::kMaxOutputBytes / 2 + 1)},
        Case{"[big, big]", kOutput}));

}  // namespace
}  // namespace formwork::cel
