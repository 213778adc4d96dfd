// Hostile rule files and documents: every bound gives an error, never a crash, a hang or
// unbounded memory. Work is measured in the evaluator's own steps, never in time.
#include <gtest/gtest.h>

#include <string>

#include "formwork/guard/guard.hpp"
#include "formwork/guard/limits.hpp"

namespace formwork::guard {
namespace {

std::string nested_blocks(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "A {\n";
  s += "B exists\n";
  for (int i = 0; i < depth; ++i) s += "}\n";
  return s;
}

TEST(Nesting, DeepestAcceptedAndFirstRefused) {
  EXPECT_TRUE(compile(nested_blocks(static_cast<int>(limits::kMaxNesting))).ok());
  auto refused = compile(nested_blocks(static_cast<int>(limits::kMaxNesting) + 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "line 257, column 3: nesting deeper than 256 levels");
}

TEST(Nesting, EveryNestingConstructIsBounded) {
  const std::string deep_filters = "A" + [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "[B";
    return s;
  }();
  const std::string deep_list = "A == " + std::string(5000, '[');
  const std::string deep_map = "A == " + [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "{k:";
    return s;
  }();
  const std::string deep_calls = "let x = " + [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "count(";
    return s;
  }();
  const std::string deep_when = [] {
    std::string s = "rule r {";
    for (int i = 0; i < 5000; ++i) s += " when A exists {";
    return s;
  }();
  for (const std::string& src : {deep_filters, deep_list, deep_map, deep_calls, deep_when}) {
    auto r = compile(src);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("nesting deeper than 256"), std::string::npos)
        << src.substr(0, 20) << ": " << r.error().text();
  }
}

TEST(Evaluation, AChainOfRulesDeeperThanTheLimitIsAnError) {
  std::string src;
  const int n = 2000;
  for (int i = 0; i < n; ++i) src += "rule r" + std::to_string(i) + " { r" + std::to_string(i + 1) + " }\n";
  src += "rule r" + std::to_string(n) + " { A exists }\n";
  auto set = compile(src);
  ASSERT_TRUE(set.ok()) << set.error().text();
  auto rep = evaluate(*set, Value::map());
  ASSERT_FALSE(rep.ok());
  EXPECT_NE(rep.error().message.find("nested deeper than 512"), std::string::npos) << rep.error().text();
}

Value resources(int n) {
  Value res = Value::map();
  for (int i = 0; i < n; ++i) {
    Value r = Value::map();
    r.set("Type", Value::string(i % 2 ? "AWS::S3::Bucket" : "AWS::SQS::Queue"));
    Value props = Value::map();
    props.set("Name", Value::string("n" + std::to_string(i)));
    r.set("Properties", std::move(props));
    res.set("R" + std::to_string(i), std::move(r));
  }
  Value doc = Value::map();
  doc.set("Resources", std::move(res));
  return doc;
}

TEST(Evaluation, NestedFiltersOverEveryResourceStopAtTheStepBudget) {
  // Each level walks every resource for every resource of the level above: n^depth work.
  std::string body = "Type exists";
  for (int i = 0; i < 8; ++i) body = "%doc.Resources.* { " + body + " }";
  auto set = compile("let doc = this\nrule r { " + body + " }");
  ASSERT_TRUE(set.ok()) << set.error().text();
  auto rep = evaluate(*set, resources(200));
  ASSERT_FALSE(rep.ok());
  EXPECT_EQ(rep.error().message, "evaluation exceeded " + std::to_string(limits::kMaxSteps) + " steps");
}

TEST(Evaluation, AStepLimitBelowTheLanguagesStopsTheEvaluationThere) {
  // What a caller gives as the limit (what is left of a larger allowance) bounds the steps, for
  // the evaluator's own work and for a pattern search alike; a larger one is the language's own.
  auto walk = compile("rule r { Resources.*.Properties.Name exists }");
  auto search = compile("rule r { Resources.*.Properties.Name != /a[ab]{50}c/ }");
  ASSERT_TRUE(walk.ok() && search.ok());
  const Value doc = resources(2000);
  std::uint64_t walk_steps = 0;
  std::uint64_t search_steps = 0;
  {
    auto rep = evaluate(*walk, doc);
    ASSERT_TRUE(rep.ok()) << rep.error().text();
    walk_steps = rep->steps;
    auto searched = evaluate(*search, doc, UINT64_MAX);
    ASSERT_TRUE(searched.ok()) << searched.error().text();
    search_steps = searched->steps;
  }
  for (auto* set : {&walk, &search}) {
    const std::uint64_t steps = set == &walk ? walk_steps : search_steps;
    const std::uint64_t limit = steps / 2;
    auto stopped = evaluate(**set, doc, limit);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "evaluation exceeded " + std::to_string(limit) + " steps");
    auto enough = evaluate(**set, doc, steps);
    EXPECT_TRUE(enough.ok());
  }
}

TEST(Evaluation, WorkGrowsLinearlyWithTheDocument) {
  auto set = compile(
      "let buckets = Resources.*[ Type == 'AWS::S3::Bucket' ]\n"
      "rule r when %buckets !empty { %buckets.Properties.Name == /^n/ }\n"
      "rule t { AWS::SQS::Queue { Properties.Name exists } }");
  ASSERT_TRUE(set.ok());
  auto small = evaluate(*set, resources(1000));
  auto large = evaluate(*set, resources(4000));
  ASSERT_TRUE(small.ok() && large.ok());
  EXPECT_EQ(small->status, Status::Pass);
  double ratio = static_cast<double>(large->steps) / static_cast<double>(small->steps);
  EXPECT_GT(ratio, 3.5);
  EXPECT_LT(ratio, 4.5);
}

TEST(Evaluation, ASharedVariableIsSelectedOnce) {
  // Ten rules over one variable cost about what one rule costs, not ten selections.
  std::string one = "let b = Resources.*[ Type == 'AWS::S3::Bucket' ]\nrule r0 { %b.Type exists }\n";
  std::string ten = "let b = Resources.*[ Type == 'AWS::S3::Bucket' ]\n";
  for (int i = 0; i < 10; ++i) ten += "rule r" + std::to_string(i) + " { %b.Type exists }\n";
  auto a = compile(one);
  auto b = compile(ten);
  ASSERT_TRUE(a.ok() && b.ok());
  Value doc = resources(1000);
  uint64_t s1 = evaluate(*a, doc)->steps;
  uint64_t s10 = evaluate(*b, doc)->steps;
  // The selection (about 3 steps per resource) dominates; each extra rule adds one step per bucket.
  EXPECT_LT(static_cast<double>(s10), 4.0 * static_cast<double>(s1));
}

TEST(Source, OversizedRuleFilesAreRefusedBeforeLexing) {
  std::string big(limits::kMaxSourceBytes + 1, ' ');
  auto r = compile(big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().position.line, 0u);
}

TEST(Source, TruncatedFilesAreErrorsWithAPlace) {
  // Rule files cut off anywhere: each is refused with a position, never a fault.
  const char* inputs[] = {"", "rule", "rule r", "rule r when", "let", "let x", "let x =", "%", "A[", "A[*", "A.",
                          "r[1,", "A == r(1", "<<", "A == /x", "rule r(a,", "A { let x = }", "some", "not", "!",
                          "A IN", "AWS::S3::Bucket", "A == {k", "A == [1,", "'\\", "A[keys", "A[ keys =="};
  for (const char* in : inputs) {
    auto r = compile(in);
    if (std::string(in).empty()) {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_GE(r.error().position.line, 1u) << in;
  }
}

}  // namespace
}  // namespace formwork::guard

namespace formwork::guard {
namespace {

// r0 uses r1 twice, r1 uses r2 twice, ... and the last rule fails: every rule fails and is
// reported with the account of the rules it uses.
uint64_t steps_of_doubling_chain(int depth) {
  std::string src;
  for (int i = 0; i < depth; ++i)
    src += "rule r" + std::to_string(i) + " { r" + std::to_string(i + 1) + "\n r" + std::to_string(i + 1) + " }\n";
  src += "rule r" + std::to_string(depth) + " { Missing exists }\n";
  auto set = compile(src);
  EXPECT_TRUE(set.ok());
  auto rep = evaluate(*set, Value::map());
  EXPECT_TRUE(rep.ok());
  EXPECT_EQ(rep->rules.front().status, Status::Fail);
  return rep->steps;
}

TEST(Evaluation, ARuleUsedManyTimesIsEvaluatedAndRecordedOnce) {
  double ratio = static_cast<double>(steps_of_doubling_chain(160)) / static_cast<double>(steps_of_doubling_chain(40));
  EXPECT_LT(ratio, 4.5);  // linear in the number of rules, not 2^depth
}

}  // namespace
}  // namespace formwork::guard

namespace formwork::guard {
namespace {

Value nested_list(int depth) {
  Value v = Value::string("leaf");
  for (int i = 0; i < depth; ++i) {
    Value outer = Value::list();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

TEST(Documents, ValuesDeeperThanTheLimitAreNeitherComparedNorRenderedPastIt) {
  Value doc = Value::map();
  doc.set("A", nested_list(600));
  doc.set("B", nested_list(600));
  doc.set("C", nested_list(300));
  doc.set("D", nested_list(300));
  auto set = compile("rule deep { A == B }\nrule shallow { C == D }");
  ASSERT_TRUE(set.ok());
  auto rep = evaluate(*set, doc);
  ASSERT_TRUE(rep.ok());
  EXPECT_EQ(rep->rules[0].status, Status::Fail);
  EXPECT_EQ(rep->rules[1].status, Status::Pass);
  std::string shown = to_json(nested_list(600));
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_EQ(shown.find("leaf"), std::string::npos);
}

}  // namespace
}  // namespace formwork::guard
