// Patterns whose linear-time program is large are built first for subjects of ASCII
// characters only; the whole program waits for the first subject with another character.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formwork/patterns/ecma_pattern.hpp"

namespace pat = formwork::patterns::ecma;
using pat::Engine;
using pat::MatchResult;

namespace {

// Every ASCII text of up to two characters, then longer ones around the counts the
// patterns below use, then pseudo-random ones (a fixed seed) over all of ASCII and over
// the characters those patterns name.
std::vector<std::string> ascii_first_subjects() {
  std::vector<std::string> out = {""};
  for (int a = 0; a < 128; ++a) {
    out.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 128; ++b) out.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
  }
  for (const std::size_t n : {3u, 7u, 8u, 9u, 12u, 13u, 16u, 17u, 63u, 64u, 65u}) {
    out.emplace_back(n, 'a');
    out.emplace_back(n, '7');
    out.push_back(std::string(n - 1, 'b') + "-");
    out.push_back("x" + std::string(n - 1, '_'));
    out.push_back(std::string(n / 2, 'c') + " " + std::string(n - n / 2, 'D'));
    out.push_back(std::string(n - 1, 'Z') + "\n");
  }
  const std::string named = "aZ09_-+=,.@ \t\n:/xyz\x01\x7f";
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 4000; ++i) {
    const std::size_t len = next() % 40;
    const bool any = i % 2 == 0;
    std::string s;
    for (std::size_t k = 0; k < len; ++k) {
      s.push_back(any ? static_cast<char>(next() % 128) : named[next() % named.size()]);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Subjects beyond ASCII: letters, digits, marks and spaces of other scripts, the two
// characters whose case folds onto ASCII letters, a circled letter, and bytes that are
// no UTF-8 at all.
const std::vector<std::string> kAsciiFirstWideSubjects = {
    "\xc3\xa9",                   // e with acute
    "ab\xc3\xa9",                 //
    "\xd9\xa3\xd9\xa4",           // Arabic-Indic digits
    "\xe2\x84\xaa",               // KELVIN SIGN
    "\xc5\xbf",                   // LATIN SMALL LETTER LONG S
    "\xe2\x92\xb6" "bc",          // CIRCLED LATIN CAPITAL LETTER A
    "a\xcc\x81",                  // a and a combining acute
    "a\xe3\x80\x80" "b",          // IDEOGRAPHIC SPACE
    "\xc2\xa0",                   // NO-BREAK SPACE
    "\xe4\xb8\xad\xe6\x96\x87",   // two CJK letters
    "abc\xff",                    //
    "\xf0\x9f\x98\x80",           // an emoji
    "user-\xc3\xa9t\xc3\xa9_42",  //
};

// Patterns as templates write them, each with a linear-time program past the size at
// which it is built ASCII first.
const std::vector<const char*> kAsciiFirstPatterns = {
    "^[\\w-]{1,64}$",
    "^[\\w+=,.@-]{1,16}$",
    "^\\w{1,8}-\\d{1,8}$",
    "^[\\p{L}\\p{Z}\\p{N}_.:/=+\\-@]{1,8}$",
    "^[^\\s,]{2,9}:\\w{1,4}$",
    "^\\S{1,12}\\w{1,4}$",
    "\\w{3,8}",
    "^(?:[\\W_]|x){1,6}$",
    "^[a-z]\\w{0,7}(?:\\.\\w{1,8})?$",
    "^\\p{Lu}{1,3}\\p{Ll}{1,3}$",
    "^.{2,5}[\\w]{1,8}$",
    "(?m)^\\w{1,9}$",
    "^\\x{E9}?\\w{1,9}$",
    "^\\u212A?[\\w]{1,9}$",
    // One class of each kind, as template parameters write them.
    "[\\w+=,.@-]+",
    "^[\\w-]+$",
    "^\\p{L}+$",
};

TEST(AnalysesPatternAsciiFirst, NarrowedTexts) {
  const std::string word = "[\\x{30}-\\x{39}\\x{41}-\\x{5A}\\x{5F}\\x{61}-\\x{7A}]";
  const std::string not_space = "[\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{7F}]";
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"^[\\w-]{1,64}$", "^[\\x{2D}\\x{30}-\\x{39}\\x{41}-\\x{5A}\\x{5F}\\x{61}-\\x{7A}]{1,64}$"},
      {"^\\d{2}\\.\\S+$", "^[\\x{30}-\\x{39}]{2}\\." + not_space + "+$"},
      {"(?P<id>\\w)(?m)^x$", "(?P<id>" + word + ")(?m)^x$"},
      {"a.b", "a[\\x{0}-\\x{9}\\x{B}-\\x{7F}]b"},
      {"[^a]", "[\\x{0}-\\x{60}\\x{62}-\\x{7F}]"},
      {"\\p{Greek}\\x{E9}", "[^\\x{0}-\\x{10FFFF}]\\x{E9}"},
      // Plain ASCII classes and literals stay as written; with nothing to narrow there is
      // no second text.
      {"^[a-z_]+\\[x]$", std::nullopt},
      // Flags that change what a class or "." matches, quoted literals, one-letter
      // properties and atoms the engine refuses leave the text whole.
      {"(?i)\\w+", std::nullopt},
      {"(?s:.)\\w", std::nullopt},
      {"\\Q.\\E\\w", std::nullopt},
      {"\\pL\\w", std::nullopt},
      {"\\p{NoSuchClass}\\w", std::nullopt},
  };
  for (const auto& [pattern, expected] : cases) {
    const auto adapted = pat::detail::adapt_for_linear(pattern);
    ASSERT_TRUE(adapted.has_value()) << pattern;
    EXPECT_EQ(pat::detail::ascii_restricted(*adapted), expected) << pattern;
  }
}

TEST(AnalysesPatternAsciiFirst, AnswersAsTheWholeProgramOnEverySubject) {
  const std::vector<std::string> ascii = ascii_first_subjects();
  for (const char* pattern : kAsciiFirstPatterns) {
    SCOPED_TRACE(pattern);
    const auto adapted = pat::detail::adapt_for_linear(pattern);
    ASSERT_TRUE(adapted.has_value());
    ASSERT_GE(pat::detail::estimate_linear_program(*adapted), pat::LINEAR_ASCII_FIRST_MIN);
    const auto before = pat::detail::compile_work();
    const auto first = pat::compile(pattern);
    const auto whole = pat::detail::compile_whole(pattern);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->engine(), Engine::Linear);
    EXPECT_EQ(first->engine(), Engine::Linear);
    EXPECT_EQ(first->engine_text(), whole->engine_text());
    std::size_t matches = 0;
    for (const auto& s : ascii) {
      const MatchResult r = first->is_match(s);
      ASSERT_EQ(r, whole->is_match(s)) << "on '" << s << "'";
      if (r == MatchResult::Match) ++matches;
    }
    // The table means something: each pattern both matches and fails on it.
    EXPECT_GT(matches, 0u);
    EXPECT_LT(matches, ascii.size());
    EXPECT_EQ(pat::detail::compile_work().late_whole_programs, before.late_whole_programs);
    for (const auto& s : kAsciiFirstWideSubjects) EXPECT_EQ(first->is_match(s), whole->is_match(s)) << "on '" << s << "'";
    EXPECT_EQ(pat::detail::compile_work().late_whole_programs, before.late_whole_programs + 1);
    // Once built, both programs answer as before.
    for (std::size_t i = 0; i < ascii.size(); i += 7) ASSERT_EQ(first->is_match(ascii[i]), whole->is_match(ascii[i]));
    EXPECT_EQ(first->engine(), Engine::Linear);
  }
}

TEST(AnalysesPatternAsciiFirst, AsciiSubjectsNeverBuildTheWholeProgram) {
  // A parameter's AllowedPattern, checked against ASCII defaults as a template does: the
  // pattern and its anchored form are both built for ASCII only, at a small share of the
  // whole programs' size.
  const std::string pattern = "^[\\w+=,.@-]{1,64}$";
  const auto adapted = pat::detail::adapt_for_linear(pat::anchor_allowed_pattern(pattern));
  ASSERT_TRUE(adapted.has_value());
  const std::size_t whole_size = pat::detail::estimate_linear_program(*adapted);
  const auto before = pat::detail::compile_work();
  EXPECT_EQ(pat::default_matches_pattern(pattern, "deploy-user@example.com", false), 1);
  EXPECT_EQ(pat::default_matches_pattern(pattern, "two words", false), 0);
  EXPECT_EQ(pat::default_matches_pattern(pattern, std::string(65, 'a'), false), 0);
  EXPECT_EQ(pat::default_matches_pattern(pattern, "a,b, c", true), 1);
  const auto ascii_only = pat::detail::compile_work();
  EXPECT_EQ(ascii_only.late_whole_programs, before.late_whole_programs);
  // The backtracking engine only said whether the pattern stands alone, once; the matching
  // is the linear engine's.
  EXPECT_LE(ascii_only.backtracking_compiles - before.backtracking_compiles, 1u);
  EXPECT_LT(ascii_only.linear_instructions - before.linear_instructions, whole_size / 20);

  // The first subject beyond ASCII builds the anchored pattern's whole program, once,
  // however many threads meet it at the same moment.
  const auto anchored = pat::compile(pat::anchor_allowed_pattern(pattern));
  ASSERT_NE(anchored, nullptr);
  EXPECT_EQ(anchored->engine(), Engine::Linear);
  std::atomic<bool> go{false};
  std::atomic<int> matched{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (anchored->is_match("\xc3\xa9t\xc3\xa9-user") == MatchResult::Match) ++matched;
    });
  }
  go = true;
  for (auto& th : pool) th.join();
  EXPECT_EQ(matched.load(), 6);
  EXPECT_EQ(pat::default_matches_pattern(pattern, "\xc3\xa9t\xc3\xa9 user", false), 0);
  const auto after = pat::detail::compile_work();
  EXPECT_EQ(after.late_whole_programs, ascii_only.late_whole_programs + 1);
  EXPECT_GE(after.linear_instructions - ascii_only.linear_instructions, whole_size / 2);
}

TEST(AnalysesPatternAsciiFirst, OneWideClassIsBuiltForAsciiFirst) {
  // AllowedPatterns of one Unicode class, checked against ASCII defaults: the program built
  // is under a fifth of the whole one, and no whole program is built.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[\\w+=,.@-]+", "Role-Name@x"},
      {"^[\\w-]+$", "web-1"},
      {"\\w+\\.\\w+", "a.b"},
      {"^\\p{L}+$", "token"},
  };
  for (const auto& [pattern, value] : cases) {
    SCOPED_TRACE(pattern);
    const auto adapted = pat::detail::adapt_for_linear(pat::anchor_allowed_pattern(pattern));
    ASSERT_TRUE(adapted.has_value());
    const std::size_t whole_size = pat::detail::estimate_linear_program(*adapted);
    const auto before = pat::detail::compile_work();
    EXPECT_EQ(pat::default_matches_pattern(pattern, value, false), 1);
    EXPECT_EQ(pat::default_matches_pattern(pattern, "two words", false), 0);
    const auto after = pat::detail::compile_work();
    EXPECT_EQ(after.late_whole_programs, before.late_whole_programs);
    // At most the check that the pattern stands alone went to the backtracking engine.
    EXPECT_LE(after.backtracking_compiles - before.backtracking_compiles, 1u);
    EXPECT_EQ(pat::compile(pat::anchor_allowed_pattern(pattern))->engine(), Engine::Linear);
    EXPECT_LT(after.linear_instructions - before.linear_instructions, whole_size / 5);
  }
}

TEST(AnalysesPatternAsciiFirst, LittleToNarrowIsBuiltWholeAtOnce) {
  // A long plain ASCII class makes most of this program: narrowed it would be as large,
  // so the whole program is built at once, and a subject beyond ASCII builds nothing more.
  const std::string pattern = "^\\d[a-z0-9_./-]{1,900}$";
  const auto adapted = pat::detail::adapt_for_linear(pattern);
  ASSERT_TRUE(adapted.has_value());
  const std::size_t whole_size = pat::detail::estimate_linear_program(*adapted);
  ASSERT_GE(whole_size, pat::LINEAR_ASCII_FIRST_MIN);
  const auto before = pat::detail::compile_work();
  const auto p = pat::compile(pattern);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->is_match("7a/b.c"), MatchResult::Match);
  EXPECT_EQ(p->is_match("7a b"), MatchResult::NoMatch);
  EXPECT_EQ(p->is_match("\xd9\xa3" "abc"), MatchResult::Match);  // an Arabic-Indic digit
  const auto after = pat::detail::compile_work();
  EXPECT_EQ(after.late_whole_programs, before.late_whole_programs);
  EXPECT_GE(after.linear_instructions - before.linear_instructions, whole_size);
}

TEST(AnalysesPatternAsciiFirst, RefusalsAndBudgetStayAsBuiltWhole) {
  // Texts the linear engine refuses, or estimates past its budget, are decided exactly as
  // when every program is built whole: same engine, same text, or the same failure.
  const std::vector<const char*> cases = {
      "^[\\w]{1,1000}$",      // past the estimate: backtracking
      "(\\w|ab){1,1000}",     // past every budget
      "^\\w{1,20}(a$",        // no pattern
      "^\\w{1,20}a{2,1}$",    // no pattern
      "^\\w{1,20}(?=x)$",     // look-ahead: backtracking
      "^\\w{1,20}\\bx$",      // Unicode word boundary: backtracking
      "^[\\w-.]{1,20}$",      // taken only after translation
  };
  for (const char* pattern : cases) {
    SCOPED_TRACE(pattern);
    const auto first = pat::compile(pattern);
    const auto whole = pat::detail::compile_whole(pattern);
    ASSERT_EQ(first == nullptr, whole == nullptr);
    if (!first) continue;
    EXPECT_EQ(first->engine(), whole->engine());
    EXPECT_EQ(first->engine_text(), whole->engine_text());
    for (const char* s : {"abc", "a-b.c", "abcx", "\xc3\xa9x", "a b"}) EXPECT_EQ(first->is_match(s), whole->is_match(s)) << s;
  }
}

}  // namespace
