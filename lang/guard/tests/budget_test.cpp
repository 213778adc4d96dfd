// What one evaluation's builtins may build: values doubled again and again end with the limit
// error long before the step limit, and a few doublings still pass.
#include <gtest/gtest.h>

#include <string>

#include "formwork/guard/guard.hpp"
#include "formwork/guard/limits.hpp"
#include "formwork/guard/value.hpp"
#include "formwork/patterns/pattern_cache.hpp"

namespace formwork::guard {
namespace {

// Lets that double the text `rounds` times with `fn` (S stands for the previous let).
std::string doubling(int rounds, const std::string& fn) {
  std::string rules = "let a0 = Texts[*]\n";
  for (int i = 1; i <= rounds; ++i) {
    std::string call = fn;
    call.replace(call.find('S'), 1, "%a" + std::to_string(i - 1));
    rules += "let a" + std::to_string(i) + " = " + call + "\n";
  }
  return rules + "rule r { %a" + std::to_string(rounds) + " exists }\n";
}

struct Shape {
  const char* what;
  std::string rules;
  const char* error;  // null: the rule file must evaluate
};

TEST(Budget, BuiltValuesAreChargedBeforeTheyAreKept) {
  Value doc;
  // 64 texts of 4 KiB: each stays far below the bound on one value while they double.
  std::string texts;
  for (int i = 0; i < 64; ++i) texts += (i ? ",\"" : "\"") + std::string(4 * 1024, 'x') + "\"";
  ASSERT_EQ(parse_json("{\"Texts\": [" + texts + "]}", doc), "");
  const Shape shapes[] = {
      // Each round searches all it built before: the searches' steps run out before the bytes.
      {"regex_replace doubling", doubling(40, "regex_replace(S, '(.+)', '$1$1')"), "evaluation exceeded 20000000 steps"},
      {"regex_replace doubling, a few rounds", doubling(2, "regex_replace(S, '(.+)', '$1$1')"), nullptr},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    auto rules = compile(s.rules);
    ASSERT_TRUE(rules.ok()) << rules.error().text();
    auto report = evaluate(*rules, doc);
    if (s.error == nullptr) {
      ASSERT_TRUE(report.ok()) << report.error().text();
      EXPECT_EQ((*report).status, Status::Pass);
      continue;
    }
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.error().text().find(s.error), std::string::npos) << report.error().text();
  }
}

TEST(Budget, ReplacementPatternsAreCompiledOncePerProcess) {
  Value doc;
  ASSERT_EQ(parse_json("{\"Names\": [\"a\", \"b\", \"c\", \"d\"]}", doc), "");
  auto rules = compile("let r = regex_replace(Names[*], 'guard-budget-test-[a-z]', 'x')\nrule r { %r exists }\n");
  ASSERT_TRUE(rules.ok());
  std::uint64_t before = patterns::stats().compiles;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(evaluate(*rules, doc).ok());
  EXPECT_EQ(patterns::stats().compiles, before + 1);
}

}  // namespace
}  // namespace formwork::guard

namespace formwork::guard {
namespace {

// Equality is paid for by the size of what it compares: a unit per item or entry visited and
// per 64 bytes of text, and nothing past the first difference in size.
TEST(Budget, EqualityWorkFollowsTheSizeCompared) {
  const auto list_of = [](std::size_t n, std::size_t text) {
    Value v = Value::list();
    for (std::size_t i = 0; i < n; ++i) v.push_back(Value::string(std::string(text, 'x')));
    return v;
  };
  struct Case {
    std::size_t n, text, other_n;
    bool equal;
    std::uint64_t min_work, max_work;
  };
  const Case cases[] = {
      {1000, 640, 1000, true, 1000 * 11, 1000 * 11},
      {1000, 0, 1000, true, 1000, 1000},
      {1000, 640, 999, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t work = 0;
    EXPECT_EQ(equal(list_of(c.n, c.text), list_of(c.other_n, c.text), work), c.equal);
    EXPECT_GE(work, c.min_work);
    EXPECT_LE(work, c.max_work);
  }
}

}  // namespace
}  // namespace formwork::guard
