// What one evaluation may build and compile: hostile modules end with a limit error after a
// bounded amount of work (steps and built bytes), and their modest neighbours still succeed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/patterns/pattern_cache.hpp"
#include "formwork/rego/limits.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

// A module whose rule s<n> doubles s<n-1> with `step` (written with S for the previous value).
std::string doubling(int rounds, const std::string& start, const std::string& step) {
  std::string m = "package d\ns0 := " + start + "\n";
  for (int i = 1; i <= rounds; ++i) {
    std::string body = step;
    for (std::size_t at = body.find('S'); at != std::string::npos; at = body.find('S', at)) {
      body.replace(at, 1, "s" + std::to_string(i - 1));
    }
    m += "s" + std::to_string(i) + " := " + body + "\n";
  }
  m += "n := count(s" + std::to_string(rounds) + ")\n";
  return m;
}

std::string chain(int ops) {
  std::string m = "package c\nx := 1";
  for (int i = 0; i < ops; ++i) m += "+1";
  return m + "\n";
}

// A module that appends `ops` elements to an array of 200,000, one json.patch operation each.
std::string patching(int ops) {
  return "package p\nbig := numbers.range(1, 200000)\n"
         "ops := [{\"op\": \"add\", \"path\": \"/-\", \"value\": i} | some i in numbers.range(1, " +
         std::to_string(ops) + ")]\nn := count(json.patch(big, ops))\n";
}

struct Shape {
  const char* what;
  std::string module;
  std::string rule;
  const char* error;  // text the limit error holds; null when the rule must succeed
  std::string value;  // the value when it succeeds
};

TEST(Budget, HostileShapesEndWithTheLimitErrorAndNeighboursSucceed) {
  const std::string kilo = "\"" + std::string(1024, 'a') + "\"";
  const Shape shapes[] = {
      {"a long operator chain", chain(20000), "data.c.x", "nesting deeper than 512 levels", ""},
      {"a chain within the nesting limit", chain(400), "data.c.x", nullptr, "401"},
      {"else chain", [] {
         std::string m = "package e\np := 1 if { false }";
         for (int i = 0; i < 600; ++i) m += " else := 1 if { false }";
         return m + "\n";
       }(), "data.e.p", "more than 512 else branches", ""},
      {"concat doubling", doubling(40, kilo, "concat(\"\", [S, S])"), "data.d.n",
       "bytes of text", ""},
      {"concat doubling, a few rounds", doubling(8, kilo, "concat(\"\", [S, S])"), "data.d.n",
       nullptr, "262144"},
      {"replace growing the text a thousandfold",
       doubling(6, kilo, "concat(\"\", [S, S])") + "r := count(replace(s6, \"a\", s6))\n", "data.d.r",
       "bytes of text", ""},
      {"replace within the budget", doubling(6, kilo, "concat(\"\", [S, S])") + "r := count(replace(s6, \"a\", \"bb\"))\n",
       "data.d.r", nullptr, "131072"},
      {"sprintf doubling", doubling(40, kilo, "sprintf(\"%s%s\", [S, S])"), "data.d.n",
       "bytes of text", ""},
      {"array.concat doubling", doubling(40, "[1, 2, 3, 4]", "array.concat(S, S)"), "data.d.n",
       "collection elements", ""},
      {"array.concat doubling, a few rounds", doubling(10, "[1, 2, 3, 4]", "array.concat(S, S)"),
       "data.d.n", nullptr, "4096"},
      {"patches each rebuilding a large array", patching(60), "data.p.n", "collection elements", ""},
      {"a few patches of a large array", patching(10), "data.p.n", nullptr, "200010"},
      {"a float result beyond the double range", "package f\np := 1e308 * 10.5\n", "data.f.p",
       "numbers beyond the double range", ""},
      {"a sum beyond the double range", "package f\np := sum([1e308, 1e308, 0.5])\n", "data.f.p",
       "numbers beyond the double range", ""},
      {"an integer squared past 10000 digits", doubling(10, "99999999999999999999", "S * S"), "data.d.n",
       "a number of more than 10000 digits", ""},
      {"an integer squared to 5120 digits",
       doubling(8, "99999999999999999999", "S * S") + "w := count(sprintf(\"%d\", [s8 / s7]))\n",
       "data.d.w", nullptr, "2560"},
      {"the largest double", "package f\np := 1.7e308 * 1.0\n", "data.f.p", nullptr, "1.7e+308"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    Interpreter in;
    auto added = in.add_module("m.rego", s.module);
    Result<std::optional<Value>> r = added.ok() ? in.eval_rule(s.rule) : Result<std::optional<Value>>(added.error());
    if (s.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      ASSERT_TRUE(r.value().has_value());
      EXPECT_EQ(to_string(*r.value()), s.value);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().code == ErrorCode::Limit || r.error().code == ErrorCode::Unsupported)
        << r.error().message();
    EXPECT_NE(r.error().message().find(s.error), std::string::npos) << r.error().message();
    // Well within the step budget: the shapes stop on what they build, not on time.
    EXPECT_LT(in.last_steps(), 20'000'000u);
  }
}

TEST(Budget, CompilingPatternsIsChargedAndFailedCompilesAreKept) {
  // Distinct patterns each cost a compile; the same pattern again costs only its match.
  auto steps = [](const std::string& pattern_expr) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("r.rego", "package r\nn := count([i | some i in numbers.range(1, 200); regex.match(" +
                                            pattern_expr + ", \"x\")])\n")
                    .ok());
    auto r = in.eval_rule("data.r.n");
    EXPECT_TRUE(r.ok()) << r.error().message();
    return in.last_steps();
  };
  std::uint64_t distinct = steps("sprintf(\"budget-test-[a-z]+%d\", [i])");
  std::uint64_t same = steps("\"budget-test-same[a-z]+\"");
  EXPECT_GT(distinct, 200u * 1024u);
  EXPECT_LT(same, distinct / 20);

  // A pattern that does not compile is compiled once, then answered from the cache.
  std::uint64_t before = patterns::stats().compiles;
  for (int i = 0; i < 3; ++i) {
    Interpreter in;
    in.set_strict_builtin_errors(true);
    ASSERT_TRUE(in.add_module("b.rego", "package b\np := regex.match(\"budget-test-(\", \"x\")\n").ok());
    auto r = in.eval_rule("data.b.p");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find("error parsing regexp"), std::string::npos);
  }
  EXPECT_EQ(patterns::stats().compiles, before + 1);

  // Cycling through more patterns than any cache holds ends at the step limit.
  Interpreter cyc;
  cyc.set_step_limit(2'000'000);
  ASSERT_TRUE(cyc.add_module("c.rego", "package c\nn := count([i | some i in numbers.range(1, 100000); "
                                       "regex.match(sprintf(\"cycle-[a-z]+%d\", [i]), \"x\")])\n")
                  .ok());
  auto r = cyc.eval_rule("data.c.n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Limit);
  EXPECT_LT(patterns::stats().compiles, before + 1 + 2000);
}

TEST(Budget, ComparisonsAreChargedByTheSizeOfWhatTheyCompare) {
  // Each comparison of two equal 64 KiB strings costs a step per 64 bytes.
  auto steps = [](std::size_t size) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("e.rego", "package e\nn := count([i | some i in numbers.range(1, 100); "
                                        "input.a == input.b; input.a in [input.b]; input.a <= input.b])\n")
                    .ok());
    Value text = Value::string(std::string(size, 'x'));
    in.set_input(Value::object({{Value::string("a"), text}, {Value::string("b"), Value::string(text.as_string())}}));
    auto r = in.eval_rule("data.e.n");
    EXPECT_TRUE(r.ok()) << r.error().message();
    return in.last_steps();
  };
  std::uint64_t small = steps(64);
  std::uint64_t large = steps(64 * 1024);
  EXPECT_GE(large - small, 100u * 3u * 1000u);
}

// Each `with` rebuilds the documents it changes: replacing one member of a large input again
// and again ends with the limit error rather than building without bound.
TEST(Budget, ReplacingAMemberOfALargeInputIsChargedEachTime) {
  auto evaluate = [](int rounds) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("w.rego", "package w\nn := count([i | some i in numbers.range(1, " + std::to_string(rounds) +
                                            "); input.k with input.k as i])\n")
                    .ok());
    std::vector<Entry> members;
    for (int i = 0; i < 100000; ++i) members.emplace_back(Value::string("m" + std::to_string(i)), Value::integer(i));
    in.set_input(Value::object(std::move(members)));
    return in.eval_rule("data.w.n");
  };
  auto few = evaluate(50);
  ASSERT_TRUE(few.ok()) << few.error().message();
  EXPECT_EQ(to_string(*few.value()), "50");
  auto many = evaluate(100);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().code, ErrorCode::Limit);
  EXPECT_NE(many.error().message().find("collection elements"), std::string::npos) << many.error().message();
}

// `rules` rules, each making one finding object per bucket of the input (n buckets).
std::uint64_t steps_building_findings(int rules, int n, std::uint64_t limit, Result<std::optional<Value>>* out = nullptr) {
  std::string m = "package f\nimport rego.v1\n";
  for (int k = 0; k < rules; ++k) {
    m += "violation contains v if {\n  some id, r in input.resources\n  r.resourceType == \"AWS::S3::Bucket\"\n"
         "  v := {\"rule_id\": \"C" + std::to_string(k) + "\", \"severity\": \"warn\", \"resource_id\": id, "
         "\"message\": sprintf(\"Bucket %s breaks policy " + std::to_string(k) + "\", [id])}\n}\n";
  }
  m += "n := count(violation)\n";
  Interpreter in;
  in.set_step_limit(limit);
  EXPECT_TRUE(in.add_module("f.rego", m).ok());
  std::vector<Entry> buckets;
  for (int i = 0; i < n; ++i) {
    buckets.emplace_back(Value::string("B" + std::to_string(i)),
                         Value::object({{Value::string("resourceType"), Value::string("AWS::S3::Bucket")}}));
  }
  in.set_input(Value::object({{Value::string("resources"), Value::object(std::move(buckets))}}));
  auto r = in.eval_rule("data.f.n");
  if (out != nullptr) *out = r;
  return in.last_steps();
}

// Building values is priced by the bytes they take: a finding object of four members costs at
// least its eight value handles twice (built, then joining the set), so the work of a package
// that makes a finding per bucket grows with what it builds, and a package building a million
// of them ends at the step limit long before it holds them all.
TEST(Budget, BuiltValuesArePricedByTheirBytes) {
  constexpr int kRules = 10;
  constexpr int kBuckets = 200;
  Result<std::optional<Value>> r = Error{};
  const std::uint64_t small = steps_building_findings(kRules, kBuckets, limits::kDefaultStepLimit, &r);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(to_string(*r.value()), std::to_string(kRules * kBuckets));
  const std::uint64_t large = steps_building_findings(kRules, 4 * kBuckets, limits::kDefaultStepLimit, &r);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::uint64_t per_finding_floor = 2 * 8 * limits::kBuiltElementBytes;
  EXPECT_GE(small, std::uint64_t{kRules} * kBuckets * per_finding_floor);
  EXPECT_GE(large, std::uint64_t{kRules} * 4 * kBuckets * per_finding_floor);
  // Linear in what is built: 4N buckets cost about four times N.
  EXPECT_GE(large * 10, small * 35);
  EXPECT_LE(large * 10, small * 45);

  // A hundred rules over ten thousand buckets (a million findings): the step limit ends it,
  // not the bound on the elements of one set, and after no more than the limit's work.
  const std::uint64_t limit = 100'000'000;
  const std::uint64_t steps = steps_building_findings(100, 10'000, limit, &r);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ErrorCode::Limit);
  EXPECT_NE(r.error().message().find("evaluation stopped after 100000000 steps"), std::string::npos)
      << r.error().message();
  EXPECT_LE(steps, limit + 1'000);
}

// Strings pay for their text as they join a collection: a longer member costs more.
TEST(Budget, MembersJoiningACollectionPayForTheirText) {
  auto steps = [](std::size_t bytes) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("s.rego", "package s\nimport rego.v1\n"
                                        "names contains concat(\"\", [input.t, sprintf(\"%d\", [i])]) if some i in numbers.range(1, 1000)\n"
                                        "keyed[sprintf(\"%d\", [i])] := input.t if some i in numbers.range(1, 1000)\n"
                                        "listed := [input.t | some i in numbers.range(1, 1000)]\n"
                                        "n := count(names) + count(keyed) + count(listed)\n")
                    .ok());
    in.set_input(Value::object({{Value::string("t"), Value::string(std::string(bytes, 'x'))}}));
    auto r = in.eval_rule("data.s.n");
    EXPECT_TRUE(r.ok()) << r.error().message();
    return in.last_steps();
  };
  // Three collections of a thousand members, each member 16,320 bytes longer: the text alone that
  // concat builds costs a third of that.
  EXPECT_GE(steps(16384) - steps(64), 3u * 1000u * 250u);
}

}  // namespace
}  // namespace formwork::rego
