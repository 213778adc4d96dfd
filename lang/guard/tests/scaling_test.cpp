// How the steps of an evaluation grow with the text its clauses read: for each mechanism the
// steps at 4N are at most 5x the steps at N, or the evaluation at 4N stops at the step limit (a
// bounded stop), never after scanning more than the limit allows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formwork/guard/guard.hpp"
#include "formwork/guard/limits.hpp"
#include "formwork/guard/value.hpp"

namespace formwork::guard {
namespace {

struct GuardScalingCase {
  const char* shape;
  std::size_t kib;     // N: KiB of text in the document
  std::string rules;
  const char* unit;    // the text is this repeated
  bool stops_at_4n;
};

struct GuardScalingRun {
  bool ok = false;
  std::string error;
  uint64_t steps = 0;
};

GuardScalingRun run_over_text(const std::string& rules, std::size_t kib, const std::string& unit) {
  std::string text;
  while (text.size() < kib * 1024) text += unit;
  Value doc;
  EXPECT_EQ(parse_json("{\"Resources\": {\"R\": {\"Properties\": {\"Text\": \"" + text + "\"}}}}", doc), "");
  auto compiled = compile(rules);
  EXPECT_TRUE(compiled.ok()) << compiled.error().text();
  if (!compiled.ok()) return {};
  auto report = evaluate(*compiled, doc);
  GuardScalingRun out;
  out.ok = report.ok();
  if (report.ok()) {
    out.steps = report->steps;
  } else {
    out.error = report.error().text();
  }
  return out;
}

std::string regex_clauses(int count, const std::string& pattern) {
  std::string rules = "rule r {\n";
  for (int i = 0; i < count; ++i) rules += "  Resources.*.Properties.Text != /" + pattern + std::to_string(i) + "/\n";
  return rules + "}\n";
}

TEST(GuardScaling, StepsGrowLinearlyOrTheEvaluationStopsAtTheLimit) {
  const GuardScalingCase cases[] = {
      {"twenty regex clauses over a long text", 16, regex_clauses(20, "b[ab]{5}c"), "ab", false},
      {"a regex clause the cached automaton gives up on", 6, regex_clauses(20, "a[ab]{200}c"), "ab", true},
      {"regex_replace of a plain pattern", 64,
       "let t = Resources.*.Properties.Text\nlet u = regex_replace(%t, 'b', 'c')\nrule r { %u exists }\n", "ab", false},
      {"regex_replace with a match that reads to the end", 1,
       "let t = Resources.*.Properties.Text\nlet u = regex_replace(%t, 'x.*y|x', 'z')\nrule r { %u exists }\n", "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const GuardScalingRun small = run_over_text(c.rules, c.kib, c.unit);
    const GuardScalingRun large = run_over_text(c.rules, 4 * c.kib, c.unit);
    ASSERT_TRUE(small.ok) << small.error;
    ASSERT_GT(small.steps, 0u);
    if (c.stops_at_4n) {
      ASSERT_FALSE(large.ok);
      EXPECT_NE(large.error.find("evaluation exceeded 20000000 steps"), std::string::npos) << large.error;
      continue;
    }
    ASSERT_TRUE(large.ok) << large.error;
    EXPECT_LE(large.steps, 5 * small.steps) << "steps " << small.steps << " at N, " << large.steps << " at 4N";
  }
}

}  // namespace
}  // namespace formwork::guard
