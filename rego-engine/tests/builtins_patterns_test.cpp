// The value utilities: the per-thread pattern cache behind regex.match, message rendering,
// ensure_list and the coercions.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/patterns.hpp"

namespace rego_builtins_test {
namespace {

namespace b = re::builtins;

struct Case {
  const char* expr;
  const char* want;
};

void expect_all(rego::Interpreter& in, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(eval_text(in, c.expr), c.want) << c.expr;
}

// Runs `fn` on a new thread, whose pattern cache starts empty.
void on_fresh_thread(const std::function<void()>& fn) { std::thread(fn).join(); }

std::string pattern(int i) { return "^p" + std::to_string(i) + "$"; }

bool match(const std::string& p, const std::string& text) {
  auto r = b::regex_match({}, {rego::Value::string(p), rego::Value::string(text)});
  return r.value.has_value() && r.value->as_bool();
}

TEST(RegexMatch, Answers) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all(in, {
                     {R"(regex.match("b+", "abbc"))", "true"},  // unanchored
                     {R"(regex.match("^b", "abbc"))", "false"},
                     {R"(regex.match("a", 1))", "undefined"},  // not false
                     {R"(regex.match(1, "a"))", "undefined"},
                     {R"x(regex.match("(", "("))x", "undefined"},
                     {R"x(regex.match("(?=a)", "a"))x", "undefined"},  // look-ahead is not offered
                 });
}

TEST(RegexMatch, InvalidPatternCompilesOnce) {
  on_fresh_thread([] {
    const auto before = b::regex_cache_compiles();
    for (int i = 0; i < 3; ++i) {
      auto r = b::regex_match({}, {rego::Value::string("a("), rego::Value::string("a(")});
      EXPECT_FALSE(r.value.has_value());
      EXPECT_FALSE(r.error.has_value());
    }
    EXPECT_EQ(b::regex_cache_compiles() - before, 1u);
  });
}

// Eviction is by insertion age: a hit does not renew a pattern.
TEST(RegexMatch, OldestPatternIsEvicted) {
  on_fresh_thread([] {
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(match(pattern(i), "p" + std::to_string(i)));
    ASSERT_EQ(b::regex_cache_compiles(), 256u);
    EXPECT_TRUE(match(pattern(0), "p0"));  // a hit
    EXPECT_EQ(b::regex_cache_compiles(), 256u);

    EXPECT_TRUE(match(pattern(256), "p256"));  // evicts p0 despite its recent hit
    EXPECT_EQ(b::regex_cache_compiles(), 257u);
    EXPECT_EQ(b::regex_cache_size(), 256u);
    EXPECT_TRUE(match(pattern(1), "p1"));
    EXPECT_EQ(b::regex_cache_compiles(), 257u);
    EXPECT_TRUE(match(pattern(0), "p0"));  // compiled again, evicting p1
    EXPECT_EQ(b::regex_cache_compiles(), 258u);
    EXPECT_TRUE(match(pattern(1), "p1"));
    EXPECT_EQ(b::regex_cache_compiles(), 259u);
    EXPECT_EQ(b::regex_cache_size(), 256u);
  });
}

TEST(Rendering, MessageStyle) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all(in, {
                     {R"(render_value("abc"))", R"("'abc'")"},
                     {R"(render_value({"a": 1}))", R"("{'a': 1}")"},
                     {"render_value([])", R"("[]")"},
                     {R"(render_value([1, "x", null, true, 2.5]))", R"("[1, 'x', null, true, 2.5]")"},
                     {R"(render_list("abc"))", R"("['abc']")"},
                     {R"(render_list(["a", 2]))", R"("['a', 2]")"},
                     {"render_list([])", R"("[]")"},
                     {R"(render_list({"k": "v"}))", R"("[{'k': 'v'}]")"},
                     {R"(ensure_list({"a": 1}))", R"([{"a":1}])"},
                     {R"(ensure_list(["a"]))", R"(["a"])"},
                     {R"(ensure_list({"s"}))", R"([["s"]])"},
                     {"ensure_list(null)", "[null]"},
                 });
}

TEST(Coercion, Table) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all(in, {
                     {R"(coerce_to_bool("Yes"))", "true"},
                     {R"(coerce_to_bool("OFF"))", "false"},
                     {R"(coerce_to_bool(" yes"))", "undefined"},
                     {"coerce_to_bool(1)", "undefined"},
                     {"coerce_to_bool(false)", "false"},
                     {R"(coerce_to_integer("42"))", "42"},
                     {R"(coerce_to_integer(" 42 "))", "42"},
                     {R"(coerce_to_integer("4.0"))", "4"},
                     {R"(coerce_to_integer("4.5"))", "undefined"},
                     {"coerce_to_integer(true)", "undefined"},
                     {"coerce_to_integer(7.0)", "7"},
                     {R"(coerce_to_number("1e3"))", "1000"},
                     {R"(coerce_to_number("2.5"))", "2.5"},
                     {R"(coerce_to_number(" 2.5 "))", "2.5"},
                     {R"(coerce_to_number("abc"))", "undefined"},
                     {"coerce_to_number(null)", "undefined"},
                     {"coerce_to_string(5)", R"("5")"},
                     {"coerce_to_string(false)", R"("false")"},
                     {"coerce_to_string(null)", "undefined"},
                     {R"(coerce_to_string(["a"]))", "undefined"},
                 });
}

// A number is an integer only when it is integral and within 2^63.
TEST(Coercion, LargeNumbersStayFloatingPoint) {
  rego::Interpreter in = interpreter_with_builtins();
  auto big = b::coerce_to_number({}, {rego::Value::string("1e19")});
  ASSERT_TRUE(big.value.has_value());
  EXPECT_FALSE(big.value->is_int());
  auto edge = b::coerce_to_number({}, {rego::Value::string("-9223372036854775808")});
  ASSERT_TRUE(edge.value.has_value());
  EXPECT_TRUE(edge.value->is_int());
}

}  // namespace
}  // namespace rego_builtins_test
