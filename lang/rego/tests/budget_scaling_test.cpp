// How the steps of an evaluation grow with what it reads: for each mechanism the steps at 4N are
// at most 5x the steps at N, or the evaluation at 4N stops at its step or build limit (a bounded
// stop) with a limit error, never after walking, writing or scanning more than the limits allow.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

constexpr std::uint64_t kScalingStepLimit = 5'000'000;

struct ScalingOutcome {
  bool ok = false;
  std::string text;  // the value, or the error's message
  std::uint64_t steps = 0;
};

ScalingOutcome run_module(const std::string& module, const Value& input) {
  Interpreter in;
  in.set_step_limit(kScalingStepLimit);
  in.set_strict_builtin_errors(true);
  auto added = in.add_module("s.rego", module);
  if (!added.ok()) return {false, added.error().message(), 0};
  in.set_input(input);
  auto r = in.eval_rule("data.s.p");
  ScalingOutcome out;
  out.steps = in.last_steps();
  out.ok = r.ok() && r.value().has_value();
  out.text = r.ok() ? (r.value() ? to_string(*r.value()) : "undefined") : r.error().message();
  if (!r.ok() && r.error().code != ErrorCode::Limit) out.text = "not a limit error: " + out.text;
  return out;
}

// Rules x0..x<depth> and y0..y<depth>, each the previous one twice: 2^depth leaves, with the
// two halves of every level one shared value (x and y share nothing).
std::string doubled_rules(std::size_t depth) {
  std::string m = "package s\nx0 := [\"s\"]\ny0 := [\"s\"]\n";
  for (std::size_t i = 1; i <= depth; ++i) {
    const std::string prev = std::to_string(i - 1);
    m += "x" + std::to_string(i) + " := [x" + prev + ", x" + prev + "]\n";
    m += "y" + std::to_string(i) + " := [y" + prev + ", y" + prev + "]\n";
  }
  return m;
}

// An input whose `text` is `unit` repeated to `kib` KiB.
Value scaled_input(std::size_t kib, const std::string& unit) {
  std::string text;
  while (text.size() < kib * 1024) text += unit;
  return Value::object({{Value::string("text"), Value::string(std::move(text))}});
}

struct BudgetScalingCase {
  const char* shape;
  std::size_t n;
  std::function<std::string(std::size_t n)> module;
  std::function<Value(std::size_t n)> input;
  const char* stop;  // text of the limit error the shape at 4N ends with; null when it scales
};

TEST(BudgetScaling, StepsGrowLinearlyOrTheEvaluationStopsAtALimit) {
  const auto no_input = [](std::size_t) { return Value::object({}); };
  const BudgetScalingCase cases[] = {
      // Shared structure: equal values that are small to hold and exponential to walk, compared
      // once per pair of parts.
      {"equality", 16, [](std::size_t n) { return doubled_rules(n) + "p := x" + std::to_string(n) + " == y" + std::to_string(n) + "\n"; },
       no_input, nullptr},
      {"ordering in a set", 16, [](std::size_t n) { return doubled_rules(n) + "p := count({x" + std::to_string(n) + ", y" + std::to_string(n) + ", [1]})\n"; },
       no_input, nullptr},
      {"sort", 16, [](std::size_t n) { return doubled_rules(n) + "p := count(sort([x" + std::to_string(n) + ", y" + std::to_string(n) + ", [1]]))\n"; },
       no_input, nullptr},
      {"object keys", 16, [](std::size_t n) { return doubled_rules(n) + "p := count({x" + std::to_string(n) + ": 1, y" + std::to_string(n) + ": 2})\n"; },
       no_input, nullptr},
      {"membership", 16, [](std::size_t n) { return doubled_rules(n) + "p := x" + std::to_string(n) + " in [[1], y" + std::to_string(n) + "]\n"; },
       no_input, nullptr},
      // Text a builtin writes out from a shared value stops at its bound.
      {"json.marshal", 8, [](std::size_t n) { return doubled_rules(n) + "p := count(json.marshal(x" + std::to_string(n) + "))\n"; },
       no_input, "more than 1000000 elements"},
      {"sprintf %v", 8, [](std::size_t n) { return doubled_rules(n) + "p := count(sprintf(\"%v\", [x" + std::to_string(n) + "]))\n"; },
       no_input, "more than 1000000 elements"},
      {"urlquery.encode_object", 4, [](std::size_t n) {
         std::string m = "package s\na0 := [concat(\"\", [\"v\" | some _ in numbers.range(1, 100)])]\n";
         for (std::size_t i = 1; i <= n; ++i)
           m += "a" + std::to_string(i) + " := array.concat(a" + std::to_string(i - 1) + ", a" + std::to_string(i - 1) + ")\n";
         return m + "p := count(urlquery.encode_object({\"k\": a" + std::to_string(n) + "}))\n";
       }, no_input, "more than 1000000 elements"},
      // Matching: each search is charged for the text it may read times the program's size.
      {"regex.find_n with a match that reads to the end", 1, [](std::size_t) {
         return std::string("package s\np := count(regex.find_n(\"x.*y|x\", input.text, -1))\n");
       }, [](std::size_t n) { return scaled_input(n, "x"); }, "evaluation stopped after"},
      {"regex.replace with a match that reads to the end", 1, [](std::size_t) {
         return std::string("package s\np := count(regex.replace(input.text, \"x.*y|x\", \"z\"))\n");
       }, [](std::size_t n) { return scaled_input(n, "x"); }, "evaluation stopped after"},
      {"regex.split with a match that reads to the end", 1, [](std::size_t) {
         return std::string("package s\np := count(regex.split(\"x.*y|x\", input.text))\n");
       }, [](std::size_t n) { return scaled_input(n, "x"); }, "evaluation stopped after"},
      {"regex.match the cached automaton gives up on, in a loop", 1, [](std::size_t) {
         return std::string("package s\np := count([i | some i in numbers.range(1, 40); regex.match(\"a[ab]{200}c\", input.text)])\n");
       }, [](std::size_t n) { return scaled_input(n, "ab"); }, "evaluation stopped after"},
      {"regex.match of a plain pattern", 16, [](std::size_t) {
         return std::string("package s\np := count([i | some i in numbers.range(1, 20); regex.match(\"b$\", input.text)])\n");
       }, [](std::size_t n) { return scaled_input(n, "ba"); }, nullptr},
      {"glob.match", 4, [](std::size_t) {
         return std::string("package s\np := count([i | some i in numbers.range(1, 20); glob.match(\"*b\", [], input.text)])\n");
       }, [](std::size_t n) { return scaled_input(n, "ab"); }, nullptr},
      // Text builtins whose inner loops were uncharged or rebuilt per character.
      {"trim with a long cutset", 50, [](std::size_t) {
         return std::string("package s\np := count(trim(input.text, input.text))\n");
       }, [](std::size_t n) { return scaled_input(n, "ab\u00e9"); }, nullptr},
      {"strings.replace_n with many patterns of one first byte", 2, [](std::size_t n) {
         return "package s\npats := {sprintf(\"x%d\", [i]): \"\" | some i in numbers.range(1, " + std::to_string(n * 100) +
                ")}\np := count(strings.replace_n(pats, input.text))\n";
       }, [](std::size_t n) { return scaled_input(n * 2, "x"); }, "evaluation stopped after"},
      {"strings.replace_n with patterns of distinct first bytes", 16, [](std::size_t) {
         return std::string("package s\np := count(strings.replace_n({\"a\": \"b\", \"c\": \"d\"}, input.text))\n");
       }, [](std::size_t n) { return scaled_input(n, "ac"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const ScalingOutcome small = run_module(c.module(c.n), c.input(c.n));
    const ScalingOutcome large = run_module(c.module(4 * c.n), c.input(4 * c.n));
    ASSERT_TRUE(small.ok) << small.text;
    ASSERT_GT(small.steps, 0u);
    if (c.stop != nullptr) {
      ASSERT_FALSE(large.ok) << large.text;
      EXPECT_NE(large.text.find(c.stop), std::string::npos) << large.text;
      // Stopped where a limit was passed, not after the work ended.
      EXPECT_LE(large.steps, kScalingStepLimit + kScalingStepLimit / 10);
      continue;
    }
    ASSERT_TRUE(large.ok) << large.text;
    EXPECT_LE(large.steps, 5 * small.steps) << "steps " << small.steps << " at n=" << c.n << ", " << large.steps
                                            << " at 4n";
  }
}

}  // namespace
}  // namespace formwork::rego
