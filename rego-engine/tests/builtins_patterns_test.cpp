// The value utilities: the per-thread pattern cache behind regex.match, message rendering,
// ensure_list and the coercions.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <thread>
#include <vector>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/patterns.hpp"

namespace rego_builtins_test {
namespace {

namespace b = re::builtins;

struct PatternCase {
  const char* expr;
  const char* want;
};

void expect_all_patterns(rego::Interpreter& in, std::initializer_list<PatternCase> cases) {
  for (const PatternCase& c : cases) EXPECT_EQ(eval_text(in, c.expr), c.want) << c.expr;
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
  expect_all_patterns(in, {
                     {R"(regex.match("b+", "abbc"))", "true"},  // unanchored
                     {R"(regex.match("^b", "abbc"))", "false"},
                     {R"(regex.match("a", 1))", "undefined"},  // not false
                     {R"(regex.match(1, "a"))", "undefined"},
                     {R"x(regex.match("(", "("))x", "undefined"},
                     {R"x(regex.match("(?=a)", "a"))x", "undefined"},  // look-ahead is not offered
                 });
}

// Patterns that are a whole text of one character class are answered without the compiled
// program: every answer is the library's own, for the shapes taken that way and for near
// shapes (and other shapes) left to the library.
TEST(RegexMatch, ClassAndEndingPatternsAnswerAsTheLibrary) {
  const std::vector<std::string> patterns = {
      "^[a-zA-Z0-9]+$", "^[a-zA-Z0-9.\\-]+$", "^[a-z]+$", "^[!-~]+$", "^[\\]\\\\]+$", "^[.$|()*+?{}]+$",
      "(ImageId|CidrBlock|VpcId)$", "(a|bc)$",
      // near shapes: left to the library
      "^[^a-z]+$", "^[a-z-]+$", "^[\\d]+$", "^[[:alpha:]]+$", "^[a-z]*$", "[a-z]+$", "^[a-z]+", "(a|b.)$",
      "(a|)$", "^[z-a]+$"};
  const std::vector<std::string> texts = {
      "", "a", "abc", "Abc9", "abc-def", "a.b", "ab c", "abc\n", "\nabc", "caf\xc3\xa9", "\xff",
      "-", "]", "\\", "$", "x{1}", "ImageId", "MyImageId", "ImageIdX", "VpcId\n", "bc", "abc", "b.",
      std::string("a\0b", 3)};
  for (const std::string& p : patterns) {
    const re2::RE2 re(p, re2::RE2::Quiet);
    for (const std::string& t : texts) {
      if (!re.ok()) {
        EXPECT_FALSE(b::regex_match({}, {rego::Value::string(p), rego::Value::string(t)}).value.has_value()) << p;
        continue;
      }
      EXPECT_EQ(match(p, t), re2::RE2::PartialMatch(t, re)) << p << " on " << t;
    }
  }
}

// Through the interpreter: regex.match is the cached one, and a failed compile is remembered.
TEST(RegexMatch, InvalidPatternCompilesOnce) {
  on_fresh_thread([] {
    rego::Interpreter in = interpreter_with_builtins();
    const auto before = b::regex_cache_compiles();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eval_text(in, R"(regex.match("a(", "a("))"), "undefined");
    EXPECT_EQ(b::regex_cache_compiles() - before, 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eval_text(in, R"(regex.match("a+", "baa"))"), "true");
    EXPECT_EQ(b::regex_cache_compiles() - before, 2u);
  });
}

// Short patterns can compile to large programs: the charged bytes stay within the budget by
// evicting the oldest entries before the count limit is reached.
TEST(RegexMatch, CompiledBytesAreBounded) {
  constexpr std::size_t kBudget = std::size_t{2} << 20;
  b::RegexCache cache(b::REGEX_CACHE_CAPACITY, kBudget);
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(cache.lookup_or_compile("\\pL{30}" + std::to_string(i)), nullptr);
    EXPECT_LE(cache.bytes(), kBudget);
  }
  EXPECT_LT(cache.size(), 12u);
  EXPECT_GE(cache.size(), 1u);
  // Small patterns are not held back by the byte bound.
  b::RegexCache small(b::REGEX_CACHE_CAPACITY, kBudget);
  for (int i = 0; i < 300; ++i) small.lookup_or_compile(pattern(i));
  EXPECT_EQ(small.size(), b::REGEX_CACHE_CAPACITY);
}

// A pattern is known by its text, not by where the text lies: a text changed in place is
// compiled anew, and one whose entry was evicted is compiled again.
TEST(RegexMatch, PatternsAreKnownByTheirText) {
  b::RegexCache cache(2, std::size_t{1} << 20);
  char text[] = "^a$";
  const std::string_view pattern(text, 3);
  const re2::RE2* a = cache.lookup_or_compile(pattern);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.lookup_or_compile(pattern), a);
  EXPECT_EQ(cache.compiles(), 1u);
  text[1] = 'b';
  const re2::RE2* bee = cache.lookup_or_compile(pattern);
  ASSERT_NE(bee, nullptr);
  EXPECT_NE(bee, a);
  EXPECT_EQ(bee->pattern(), "^b$");
  EXPECT_EQ(cache.compiles(), 2u);
  text[1] = 'a';
  EXPECT_EQ(cache.lookup_or_compile(pattern), a);  // still held
  EXPECT_EQ(cache.compiles(), 2u);
  ASSERT_NE(cache.lookup_or_compile("^c$"), nullptr);  // evicts ^a$
  const re2::RE2* again = cache.lookup_or_compile(pattern);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pattern(), "^a$");
  EXPECT_EQ(cache.compiles(), 4u);
  EXPECT_EQ(cache.size(), 2u);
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
  expect_all_patterns(in, {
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
                     {R"x(schedule_expression_errors("rate(5 minutes)"))x", "[]"},
                     {R"x(schedule_expression_errors("rate(0 minute)"))x",
                      R"(["'0' is less than the minimum of 1"])"},
                 });
}

TEST(Coercion, Table) {
  rego::Interpreter in = interpreter_with_builtins();
  expect_all_patterns(in, {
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
