#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tuple>

#include "alloc_counter.hpp"
#include "formwork/patterns/ecma_pattern.hpp"

namespace pat = formwork::patterns::ecma;
using pat::Engine;
using pat::MatchResult;

namespace {

struct EngineCase {
  const char* pattern;
  std::optional<Engine> engine;  // nothing: neither engine accepts it
  const char* engine_text;       // the text the engine compiled, when it matters
};

TEST(AnalysesPattern, EngineChoiceAndTranslation) {
  const std::vector<EngineCase> cases = {
      {"^[a-z]+$", Engine::Linear, "^[a-z]+$"},
      {"^(?=.*[A-Z]).+$", Engine::Backtracking, "^(?=.*[A-Z]).+$"},
      {"^abc\\Z", Engine::Linear, "^abc\\z"},
      {"(a)\\1", Engine::Backtracking, "(a)\\1"},
      {"(?<=a)b", Engine::Backtracking, "(?<=a)b"},
      {"^\\u00e9$", Engine::Linear, "^\\x{00E9}$"},
      {"^\\u{1F600}$", Engine::Linear, "^\\x{1F600}$"},
      {"(?s:.)", Engine::Linear, "(?s:.)"},
      {"^\\p{Lu}\\p{L}*$", Engine::Linear, "^\\p{Lu}\\p{L}*$"},
      {"(", std::nullopt, ""},
      {"a)", std::nullopt, ""},
      {"[a-", std::nullopt, ""},
      {"a{2,1}", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto p = pat::compile(c.pattern);
    if (!c.engine) {
      EXPECT_EQ(p, nullptr) << c.pattern;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.pattern;
    EXPECT_EQ(p->engine(), *c.engine) << c.pattern;
    EXPECT_EQ(p->engine_text(), c.engine_text) << c.pattern;
  }
  // "[\w-.]" is refused by the linear engine as written and taken after the "-" is
  // escaped by the translation.
  const auto dashed = pat::compile("^[\\w-.]+$");
  ASSERT_NE(dashed, nullptr);
  EXPECT_EQ(dashed->engine(), Engine::Linear);
  EXPECT_NE(dashed->engine_text().find("\\-."), std::string::npos) << dashed->engine_text();
  EXPECT_EQ(dashed->is_match("a-b.c_d"), MatchResult::Match);
  EXPECT_EQ(dashed->is_match("a b"), MatchResult::NoMatch);
}

TEST(AnalysesPattern, TranslationPasses) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"^abc\\Z", "^abc\\z"},
      // Only an unescaped \Z is an anchor; "\\Z" is a backslash and a Z.
      {"a\\\\Z", "a\\\\Z"},
      {"a\\\\\\Z", "a\\\\\\z"},
      {"\\u00e9", "\\u{00E9}"},
      {"\\uABCD", "\\u{ABCD}"},
      {"\\u12", "\\u12"},
      {"\\u00e9f", "\\u{00E9}f"},
      {"[\\uD800-\\uDBFF\\uDC00-\\uDFFF]", "[\\u{10000}-\\u{10FFFF}]"},
      {"[a\\uD83D\\uDE00b]", "[a\\u{10000}-\\u{10FFFF}b]"},
      {"\\uD83D", "\\u{D7FF}"},
      {"\\uDE00", "\\u{E000}"},
      // A surrogate pair written outside a class is the one code point it encodes.
      {"\\uD83D\\uDE00", "\\u{1F600}"},
      // A class of high surrogates followed by a class of low ones: one code point.
      {"[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]", "[\\u{10000}-\\u{10FFFF}]"},
      {"[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]+", "[\\u{10000}-\\u{10FFFF}]+"},
      {"\\p{Graph}+", "[\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}]+"},
      {"[\\p{Print}]", "[\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Cf}\\p{Co}\\p{Zs}\\x20]"},
      {"\\p{graph}", "\\p{graph}"},
      {"[^\\p{C}]", "(?:(?!\\p{C})(?s:.))"},
      {"[a[^\\p{C}]", "[a\\[^\\p{C}]"},
      {"[\\w-.]", "[\\w\\-.]"},
      {"[\\d-\\s-\\p{L}-x]", "[\\d\\-\\s\\-\\p{L}\\-x]"},
      {"[[a]", "[\\[a]"},
      {"[]a]", "[]a]"},
      {"[^]a]", "[^]a]"},
      {"[a-z]-", "[a-z]-"},
      {"(?=.*\\d)+x", "(?=.*\\d)x"},
      {"(?!a)*b", "(?!a)b"},
      {"(?=(a)+b)", "(?=(a)b)"},
      {"(?<=a)+b", "(?<=a)+b"},
      {"abc\\", "abc\\"},
      {"", ""},
      // A choice between single characters is a class, unless a back-reference may
      // name the group or an alternative is longer than one character.
      {"(\\w|/|-)+", "[\\w/\\-]+"},
      {"(?:a|\\.|\xc3\xa9|\\p{Lu})", "[a\\.\xc3\xa9\\p{Lu}]"},
      {"(a|b)\\1", "(a|b)\\1"},
      {"(ab|c)", "(ab|c)"},
      {"(a|b*)", "(a|b*)"},
      {"(a)", "(a)"},
      // Counted repeats above the linear engine's cap become consecutive repeats;
      // copies of a group capture nothing, so group numbers stay as written.
      {"(\\w|/|-){1,1011}", "[\\w/\\-]{1}[\\w/\\-]{0,1000}[\\w/\\-]{0,10}"},
      {"x{2000,}", "x{1000}x{1000}x*"},
      {"a{3,2000}?b", "a{3}a{0,1000}a{0,997}b"},
      {"(?<n>a(b)){1001}", "(?<n>a(b)){1000}(?:a(?:b)){1}"},
      {"a{1,1000}", "a{1,1000}"},
      {"a{2000,1}", "a{2000,1}"},
      // A counted repeat right after a quantifier repeats the quantified atom.
      {"^[a-z0-9-]+{1,255}$", "^(?:[a-z0-9-]+){1,255}$"},
      {"[a-z]*?{1,1000}", "(?:[a-z]*?){1,1000}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pat::detail::translate(in), out) << in;
}

TEST(AnalysesPattern, RepeatsPastTheLinearCapKeepTheirMeaning) {
  const auto M = MatchResult::Match;
  const auto N = MatchResult::NoMatch;
  const std::string arn = "arn:aws:apprunner:us-east-1:123456789012:service/my-service/0123456789abcdef";
  const std::string app_runner = "arn:aws(-[\\w]+)*:[a-z0-9-\\.]{0,63}:[a-z0-9-\\.]{0,63}:[0-9]{12}:(\\w|/|-){1,1011}";
  const std::vector<std::tuple<std::string, std::string, MatchResult>> cases = {
      {"^a{1,1011}$", std::string(1011, 'a'), M},
      {"^a{1,1011}$", std::string(1012, 'a'), N},
      {"^a{1,1011}$", "", N},
      {"^(?:ab){1001}$", [] { std::string t; for (int i = 0; i < 1001; ++i) t += "ab"; return t; }(), M},
      {"^(?:ab){1001}$", [] { std::string t; for (int i = 0; i < 1000; ++i) t += "ab"; return t; }(), N},
      {app_runner, arn, M},
      {"^" + app_runner + "$", arn, M},
      {"^" + app_runner + "$", arn + " ", N},
      {"^" + app_runner + "$", "arn:aws:apprunner:us-east-1:123456789012:" + std::string(1012, 'x'), N},
      {"^[a-zA-Z0-9-]+{1,255}$", "my-name", M},
      {"^[a-zA-Z0-9-]+{1,255}$", "my name", N},
  };
  for (const auto& [pattern, text, expected] : cases) {
    const auto p = pat::compile(pattern);
    ASSERT_NE(p, nullptr) << pattern;
    EXPECT_NE(p->engine(), Engine::OverBudget) << pattern;
    EXPECT_EQ(p->is_match(text), expected) << pattern << " / " << text.substr(0, 60);
  }
}

TEST(AnalysesPattern, CompileCostIsBoundedAndPastItUndecided) {
  struct BudgetCase {
    std::string pattern;
    std::optional<Engine> engine;  // nothing: not a pattern
  };
  const std::vector<BudgetCase> cases = {
      // Each copy of a Unicode word class is a large program for the linear engine;
      // the backtracking engine repeats one class without copying it.
      {"^[\\w]{1,1000}$", Engine::Backtracking},
      // Valid, but every engine would build a program past its budget.
      {"(\\w|ab){1,1000}", Engine::OverBudget},
      {"((a{1000}){1000}){1000}", Engine::OverBudget},
      {"a{1,100000000}", Engine::OverBudget},
      {"(\\w|ab){1,1000}(", std::nullopt},
      {"a{2,1}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto before = pat::detail::compile_work();
    const auto p = pat::compile(c.pattern);
    // The linear engine is never asked for a program past its budget.
    EXPECT_LE(pat::detail::compile_work().linear_instructions - before.linear_instructions,
              2 * pat::LINEAR_MAX_PROGRAM);
    if (!c.engine) {
      EXPECT_EQ(p, nullptr);
      EXPECT_FALSE(pat::is_service_valid(c.pattern));
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->engine(), *c.engine);
    EXPECT_TRUE(pat::is_service_valid(c.pattern));
    if (*c.engine == Engine::OverBudget) {
      EXPECT_EQ(p->is_match("abc"), MatchResult::Undecided);
      EXPECT_EQ(pat::default_matches_pattern(c.pattern, "abc", false), 2);
    }
  }
}

TEST(AnalysesPattern, WideRepeatedClassesStayWithinWorkAndHeapBounds) {
  // Ten AllowedPatterns of a wide class repeated a thousand times (about 1 KB of
  // template): no program past the linear budget is built, the heap stays small, and
  // forty patterns cost no more than four times ten.
  auto run = [](int count, int offset) {
    const auto before = pat::detail::compile_work();
    fw_test_alloc::reset_peak();
    const long long live = fw_test_alloc::live_bytes();
    for (int i = 0; i < count; ++i) {
      const std::string pattern = "[\\w]{1," + std::to_string(1000 - offset - i) + "}";
      EXPECT_EQ(pat::default_matches_pattern(pattern, "abc", false), 1) << pattern;
      EXPECT_EQ(pat::default_matches_pattern(pattern, "a c", false), 0) << pattern;
    }
    const auto after = pat::detail::compile_work();
    EXPECT_LT(fw_test_alloc::peak_bytes() - live, 16LL << 20) << count;
    return after.linear_instructions - before.linear_instructions + after.backtracking_compiles -
           before.backtracking_compiles;
  };
  const auto ten = run(10, 0);
  const auto forty = run(40, 10);
  EXPECT_LE(ten, 10 * 4 * pat::LINEAR_MAX_PROGRAM);
  EXPECT_LE(forty, 5 * ten);
}

struct MatchCase {
  const char* pattern;
  const char* text;
  MatchResult expected;
};

TEST(AnalysesPattern, MatchSemantics) {
  const auto M = MatchResult::Match;
  const auto N = MatchResult::NoMatch;
  // "(?=)" forces the backtracking engine, so each rule is checked on both engines.
  const std::vector<MatchCase> cases = {
      {"b", "abc", M},
      {"^b", "abc", N},
      {"^a$", "a\n", N},
      {"(?=)^a$", "a\n", N},
      {"^abc\\Z", "abc\n", N},
      {"(?=)^abc\\Z", "abc\n", N},
      {"^abc\\Z", "abc", M},
      {"^.$", "\n", N},
      {"(?=)^.$", "\n", N},
      {"^.$", "\xc3\xa9", M},
      {"(?=)^.$", "\xc3\xa9", M},
      {"^[a-z]+$", "Abc", N},
      // Unicode classes: digits, word characters and white space beyond ASCII.
      {"^\\d+$", "\xd9\xa3", M},  // ARABIC-INDIC DIGIT THREE
      {"(?=)^\\d+$", "\xd9\xa3", M},
      {"^\\d$", "\xc2\xb2", N},  // SUPERSCRIPT TWO is a number but no decimal digit
      {"(?=)^\\d$", "\xc2\xb2", N},
      {"^\\D$", "a", M},
      {"^\\w+$", "\xc3\xa9t\xc3\xa9_1", M},
      {"(?=)^\\w+$", "\xc3\xa9t\xc3\xa9_1", M},
      {"^\\w$", "\xe2\x92\xb6", M},  // CIRCLED LATIN CAPITAL LETTER A is alphabetic
      {"(?=)^\\w$", "\xe2\x92\xb6", M},
      {"^\\w$", "-", N},
      {"^\\W$", "-", M},
      {"^\\W$", "\xc3\xa9", N},
      {"(?=)^\\W$", "\xc3\xa9", N},
      {"^\\s$", "\xe3\x80\x80", M},  // IDEOGRAPHIC SPACE
      {"(?=)^\\s$", "\xe3\x80\x80", M},
      {"^\\s$", "\xc2\xa0", M},
      {"^\\S$", "\xc2\xa0", N},
      {"^\\S$", "\xe2\x80\x8b", M},  // ZERO WIDTH SPACE is no white space
      {"^[\\s]$", "\xe3\x80\x80", M},
      {"^[^\\s]$", "\xe3\x80\x80", N},
      {"^[^\\s]$", "x", M},
      {"^[\\S]$", " ", N},
      {"^[\\d]$", "\xd9\xa3", M},
      {"^[^\\d]$", "\xd9\xa3", N},
      {"^[\\D]$", "a", M},
      {"^[\\w.]+$", "\xc3\xa9.a", M},
      {"^[\\W]$", "-", M},
      {"^[\\W]$", "a", N},
      {"^[^\\W]$", "\xc3\xa9", M},
      {"^[^\\W]$", "-", N},
      {"^[x\\W]$", "x", M},
      {"^[x\\W]$", "-", M},
      {"^[x\\W]$", "a", N},
      {"^[^x\\W]$", "a", M},
      {"^[^x\\W]$", "x", N},
      {"^[^x\\W]$", "-", N},
      {"^[\\w-]+$", "a-b", M},
      // Word boundaries follow the same Unicode word class.
      {"\\bfoo\\b", "\xc3\xa9 foo", M},
      {"\\bfoo\\b", "\xc3\xa9" "foo", N},
      {"\\Bfoo", "\xc3\xa9" "foo", M},
      {"\\Bfoo", " foo", N},
      // Look-around and back-references.
      {"^(?=.*[A-Z]).+$", "abC", M},
      {"^(?=.*[A-Z]).+$", "abc", N},
      {"^(a+)-\\1$", "aa-aa", M},
      {"^(a+)-\\1$", "aa-a", N},
      // Translated classes.
      {"^\\p{Graph}+$", "abc", M},
      {"^\\p{Graph}+$", "a b", N},
      {"^[\\p{Print}]+$", "a b", M},
      {"^[^\\p{C}]+$", "ab", M},
      {"^[^\\p{C}]+$", "a\x01", N},
      {"^[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]$", "\xf0\x9f\x98\x80", M},
      {"^\\uD83D\\uDE00$", "\xf0\x9f\x98\x80", M},
      {"^[\\uD83D\\uDE00]$", "\xf0\x9f\x98\x80", M},
      {"^[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]$", "a", N},
      // Subjects that are not valid UTF-8 are searched, never a failure.
      {"a", "\xff" "a", M},
      {"(?=)a", "\xff" "a", M},
      {"(?=)b", "\xff" "a", N},
  };
  for (const auto& c : cases) {
    const auto p = pat::compile(c.pattern);
    ASSERT_NE(p, nullptr) << c.pattern;
    EXPECT_EQ(p->is_match(c.text), c.expected) << c.pattern << " on '" << c.text << "' via " << p->engine_text();
  }
}

TEST(AnalysesPattern, EnginesAgreeOnAdaptedClasses) {
  // The same class text, run on both engines, decides the same way for a spread of
  // code points, so the engine a pattern lands on never changes its meaning.
  const std::vector<const char*> classes = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "[\\w-]", "[^\\s\\d]",
                                            "[\\W]", "[x\\W]", "[^\\W]"};
  std::vector<std::string> samples = {"a", "Z", "_", "-", " ", "\t", "0", "9"};
  for (const char* s : {"\xc3\xa9", "\xd9\xa3", "\xc2\xb2", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\x8b",
                        "\xe2\x80\x8c", "\xe2\x85\xa0", "\xe2\x92\xb6", "\xe2\x80\xbf", "\xcc\x81", "\xe4\xb8\xad",
                        "\xf0\x9f\x98\x80", "\xf0\x9d\x9f\x8e", "\xe1\x9a\x80", "\xc2\x85"}) {
    samples.emplace_back(s);
  }
  for (const char* cls : classes) {
    const auto linear = pat::compile(std::string("^") + cls + "$");
    const auto backtracking = pat::compile(std::string("(?=)^") + cls + "$");
    ASSERT_NE(linear, nullptr) << cls;
    ASSERT_NE(backtracking, nullptr) << cls;
    ASSERT_EQ(linear->engine(), Engine::Linear) << cls;
    ASSERT_EQ(backtracking->engine(), Engine::Backtracking) << cls;
    for (const auto& s : samples) {
      EXPECT_EQ(linear->is_match(s), backtracking->is_match(s)) << cls << " on '" << s << "'";
    }
  }
}

TEST(AnalysesPattern, CacheSharesPatternsAndRemembersFailures) {
  const std::string text = "^cache-[0-9]+-share$";
  EXPECT_FALSE(pat::detail::cache_contains(text));
  const auto first = pat::compile(text);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(pat::detail::cache_contains(text));
  const auto before = pat::detail::cache_stats();
  EXPECT_EQ(pat::compile(text).get(), first.get());
  EXPECT_EQ(pat::detail::cache_stats().entries, before.entries);

  // Keys are the text byte for byte: a trailing blank is another pattern.
  const auto other = pat::compile(text + " ");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), first.get());

  const std::string broken = "(cache-broken";
  EXPECT_EQ(pat::compile(broken), nullptr);
  EXPECT_TRUE(pat::detail::cache_contains(broken));
  const auto after_failure = pat::detail::cache_stats();
  EXPECT_EQ(pat::compile(broken), nullptr);
  EXPECT_FALSE(pat::is_service_valid(broken));
  EXPECT_EQ(pat::detail::cache_stats().entries, after_failure.entries);
  EXPECT_TRUE(pat::is_service_valid(text));

  // Texts over the size limit are compiled each time, never cached.
  std::string big = "^(?:";
  while (big.size() <= pat::CACHE_MAX_PATTERN_BYTES) big += "abcdefgh|";
  big += "z)$";
  const auto big1 = pat::compile(big);
  const auto big2 = pat::compile(big);
  ASSERT_NE(big1, nullptr);
  ASSERT_NE(big2, nullptr);
  EXPECT_NE(big1.get(), big2.get());
  EXPECT_FALSE(pat::detail::cache_contains(big));
  EXPECT_EQ(big1->is_match("z"), MatchResult::Match);
  EXPECT_LE(pat::detail::cache_stats().bytes, pat::CACHE_MAX_BYTES);
}

TEST(AnalysesPattern, ValidityIsAnsweredAsCompileWithoutLinearWork) {
  // Whether a text compiles, as a parameter's AllowedPattern without a Default asks. A text
  // either engine takes is answered with no work of the linear-time engine: no program
  // built and no wide class measured (one measurement compiles a Unicode class of about
  // 1,400 instructions). Only a text no engine takes is answered by building it. The
  // answer is always that of the whole build.
  struct ValidityCase {
    const char* text;
    bool valid;
    bool linear_work;
  };
  const std::vector<ValidityCase> cases = {
      {"^[\\w+=,.@;-]+validity-1$", true, false},
      {"^$|(^arn:(aws[a-z-]*)?:kms:.*:\\d{12}:key/[a-z0-9]{8}-[a-z0-9]{4}-validity-2$)", true, false},
      {"^[\\w-.&]{1,20}validity-3$", true, false},  // taken only after translation
      {"(\\w|ab){1,1000}validity-4", true, false},   // past the linear estimate
      {"^[\\w~]{1,1000}validity-5$", true, false},    // past the linear estimate
      {"(?=^.{3,63}$)[a-z]+validity-6", true, false},  // look-ahead: backtracking only
      {"^[\\p{L}\\p{Z}\\p{N}_.:/=+\\-@;]*validity-7$", true, false},
      {"(validity-8", false, true},
      {"a{2,1}validity-9", false, true},
      {"^\\w{1,20}\\bvalidity-10$", true, false},  // Unicode word boundary: backtracking
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto before = pat::detail::compile_work();
    EXPECT_EQ(pat::is_service_valid(c.text), c.valid);
    const auto after = pat::detail::compile_work();
    const bool linear = after.linear_instructions != before.linear_instructions ||
                        after.measured_atoms != before.measured_atoms;
    EXPECT_EQ(linear, c.linear_work);
    EXPECT_EQ(pat::is_service_valid(c.text), c.valid);  // remembered, or from the cache
    const auto again = pat::detail::compile_work();
    EXPECT_EQ(again.linear_instructions, after.linear_instructions);
    EXPECT_EQ(again.backtracking_compiles, after.backtracking_compiles);
    EXPECT_EQ(pat::detail::compile_whole(c.text) != nullptr, c.valid);
    EXPECT_EQ(pat::compile(c.text) != nullptr, c.valid);
  }
}

TEST(AnalysesPattern, ClassesSharingTheirWideMembersAreMeasuredOnce) {
  // The estimate's cost of a class of wide members and ASCII ones is composed from the wide
  // members' measurement: it must be the engine's own program size and ASCII members, class
  // by class, and a run of classes that differ only in their ASCII members measures the
  // wide part once.
  const std::string word = *pat::detail::adapt_for_linear("[\\w]");  // \w as the linear engine reads it
  ASSERT_GT(word.size(), 20u);
  const std::string word_members = word.substr(1, word.size() - 2);
  const std::vector<std::string> wide = {
      word_members, "\\p{L}\\p{Z}\\p{N}", "\\p{Lu}", "\\x{E9}", "\\x{100}-\\x{17F}", "\\p{Greek}\\x{20AC}",
      "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{3000}",
  };
  // ASCII members as templates write them: punctuation plain and escaped, ranges, a
  // trailing "-", control escapes, code points; letters of one case only, of both cases
  // alike, and of both cases unlike (which decides how the engine folds A-Z into a-z).
  const std::vector<std::string> ascii = {
      "@#%*+=:?.\\/! -", "\\-", "+=,.@-", "_.:/=+\\-@", "a-z", "A-Z", "a-zA-Z", "A-Za-y", "0-9",
      "\\x{20}-\\x{7E}", "\\x{0}-\\x{1F}", "\\t\\n\\r", "\\[\\]\\^", "Q", "q", "Qq", "!-/:-@",
      "\\x{7E}", "~-", "-",
  };
  std::size_t composed = 0;
  for (const auto& w : wide) {
    for (const auto& a : ascii) {
      for (const std::string& cls : {"[" + w + a + "]", "[" + a + w + "]"}) {
        SCOPED_TRACE(cls);
        const auto whole = pat::detail::measured_atom_cost(cls);
        const auto estimated = pat::detail::atom_cost(cls);
        EXPECT_EQ(estimated.ok, whole.ok);
        EXPECT_EQ(estimated.size, whole.size);
        EXPECT_EQ(estimated.ascii, whole.ascii);
        ++composed;
      }
    }
  }
  EXPECT_EQ(composed, wide.size() * ascii.size() * 2);

  // Members that are no class of that form are measured whole, and agree as well: negated,
  // DEL (past which a range runs beyond ASCII), a range from ASCII beyond it, a class
  // escape before "-", and text the engine refuses.
  for (const std::string cls : {"[^\\p{L}@]", "[\\p{L}\\x{7F}]", "[\\p{L}a-\\x{100}]", "[\\d-z]", "[\\p{Nope}a]",
                                "[\\p{L}z-a]", "[\\p{L}\\x{}a]"}) {
    SCOPED_TRACE(cls);
    const auto whole = pat::detail::measured_atom_cost(cls);
    const auto estimated = pat::detail::atom_cost(cls);
    EXPECT_EQ(estimated.ok, whole.ok);
    if (whole.ok) {
      EXPECT_EQ(estimated.size, whole.size);
      EXPECT_EQ(estimated.ascii, whole.ascii);
    }
  }

  // Twenty classes of \w with other punctuation added: one measurement at most (none when
  // the wide part is already known).
  const auto before = pat::detail::measured_atom_count();
  const std::string punctuation = "!#$%&'()*+,./:;<=>?@^`{|}";
  for (std::size_t k = 0; k < 20; ++k) {
    const std::string cls = "[" + word_members + punctuation.substr(k, 3) + "\\-]";
    EXPECT_TRUE(pat::detail::atom_cost(cls).ok) << cls;
  }
  EXPECT_LE(pat::detail::measured_atom_count() - before, 1u);
}

TEST(AnalysesPattern, ARunOfOneAsciiClassIsMatchedByCountingAsTheEngineMatchesIt) {
  // The schema patterns of one class repeated, anchored at both ends, build no program:
  // the answers are the whole program's on subjects at and around the counts, with
  // members and non-members, line ends and characters beyond ASCII.
  struct Run {
    const char* text;
    std::size_t min;
    std::size_t max;
  };
  constexpr std::size_t any = pat::detail::RunOfOneClass::UNBOUNDED;
  const std::vector<Run> runs = {
      {"^[.\\-_/#A-Za-z0-9\\x{7}]{1,512}\\Z", 1, 512},
      {"^[a-zA-Z0-9=:#@/\\-,.\\x{7}]{1,256}$", 1, 256},
      {"^[0-9A-Za-z_\\x{7}-]{1,128}$", 1, 128},
      {"^[a-z\\x{7}]{3}$", 3, 3},
      {"^[a-z\\x{7}]{2,}$", 2, any},
      {"^[ab\\x{7}]+$", 1, any},
      {"^[ab\\x{7}]*$", 0, any},
      {"^[\\x{7}\\x{20}-\\x{7E}]{0,5}$", 0, 5},
      {"^[\\x{7}\\t\\n ]{1,2}$", 1, 2},
      {"\\A[a-c\\x{7}]{1,3}\\z", 1, 3},
      {"^[\\x{7}\\_\\ \\-a]{1,1000}$", 1, 1000},
  };
  std::vector<std::string> subjects = {"", "a", "ab", "abc", "abcd", "A", "-", "_", " ", "\t", "\n", "a\n", "\na",
                                       "a b", "\xc3\xa9", "a\xc3\xa9", "a.b", "a/b#c", "\x07", "\x7f"};
  for (const std::size_t k : {1, 2, 3, 4, 5, 6, 127, 128, 129, 255, 256, 257, 511, 512, 513, 999, 1000, 1001}) {
    subjects.push_back(std::string(k, 'a'));
    subjects.push_back(std::string(k - 1, 'a') + "!");
  }
  for (const auto& r : runs) {
    SCOPED_TRACE(r.text);
    // The text as the engine is handed it: as written, or as translated (\Z).
    auto adapted = pat::detail::adapt_for_linear(r.text);
    if (!adapted || !pat::detail::run_of_one_class(*adapted)) {
      adapted = pat::detail::adapt_for_linear(pat::detail::translate(r.text));
    }
    ASSERT_TRUE(adapted.has_value());
    const auto run = pat::detail::run_of_one_class(*adapted);
    ASSERT_TRUE(run.has_value()) << *adapted;
    EXPECT_EQ(run->min, r.min);
    EXPECT_EQ(run->max, r.max);
    const auto before = pat::detail::compile_work();
    const auto counted = pat::compile(r.text);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->engine(), Engine::Linear);
    const auto after = pat::detail::compile_work();
    // (A text with \Z is first handed to the engine as written, which refuses it at once;
    // the attempt is counted.)
    if (std::string_view(r.text).find("\\Z") == std::string_view::npos) {
      EXPECT_EQ(after.linear_instructions, before.linear_instructions);
    }
    EXPECT_EQ(after.backtracking_compiles, before.backtracking_compiles);
    EXPECT_EQ(counted->engine_text(), *adapted);
    const auto whole = pat::detail::compile_whole(r.text);
    ASSERT_NE(whole, nullptr);
    for (const auto& subject : subjects) {
      EXPECT_EQ(counted->is_match(subject), whole->is_match(subject)) << "on '" << subject << "'";
    }
  }
  // Not one class repeated and anchored, or not only ASCII members: left to the engine.
  for (const char* text : {"^[a-z]{1,3}", "[a-z]{1,3}$", "^[^a-z]{1,3}$", "^[\\w]{1,3}$", "^[a-z]{1,3}?$",
                           "^[a-z]{1,3}+$", "^[a-z]{3,1}$", "^[a-z]{1,1001}$", "^(?i)[a-z]{1,3}$", "^[a-z][0-9]{1,3}$",
                           "^[a-z\\x{E9}]{1,3}$", "^[a-z\\x{7F}]{1,3}$", "^[\\101]{1,3}$", "^[\\pL]{1,3}$",
                           "^[a-z]{1,3}$$", "^[]a]{1,3}$", "^[a-z]{,3}$"}) {
    SCOPED_TRACE(text);
    const auto adapted = pat::detail::adapt_for_linear(text);
    if (adapted) {
      EXPECT_FALSE(pat::detail::run_of_one_class(*adapted).has_value()) << *adapted;
    }
  }
}

TEST(AnalysesPattern, ConcurrentCompilesShareOneEntry) {
  constexpr int threads = 6;
  constexpr int patterns = 150;
  std::vector<std::vector<pat::CompiledPatternPtr>> seen(threads);
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < patterns; ++i) {
        auto p = pat::compile("^concurrent-" + std::to_string(i) + (i % 3 == 0 ? "(?=x)" : "") + "x$");
        if (p) (void)p->is_match("concurrent-" + std::to_string(i) + "x");
        seen[t].push_back(std::move(p));
      }
    });
  }
  go = true;
  for (auto& th : pool) th.join();
  for (int i = 0; i < patterns; ++i) {
    ASSERT_NE(seen[0][i], nullptr);
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t][i].get(), seen[0][i].get()) << i;
  }
}

TEST(AnalysesPattern, HostileInputIsDecidedOrUndecidedWithinLimits) {
  const std::string long_a = std::string(50000, 'a') + "!";

  // The linear engine decides nested repeats without blowing up.
  const auto nested = pat::compile("(a+)+$");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->engine(), Engine::Linear);
  EXPECT_EQ(nested->is_match(long_a), MatchResult::NoMatch);

  // On the backtracking engine the same blow-up hits the step limit: undecided,
  // never "no match".
  const auto slow = pat::compile("^(?=a)(a+)+$");
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->engine(), Engine::Backtracking);
  EXPECT_EQ(slow->is_match(std::string(40, 'a') + "!"), MatchResult::Undecided);
  EXPECT_EQ(slow->is_match(std::string(40, 'a')), MatchResult::Match);

  // Texts that would grow past the engines' limits once adapted, and nesting far
  // beyond what either engine takes, are refused rather than compiled.
  std::string many_words;
  for (int i = 0; i < 20000; ++i) many_words += "\\w";
  EXPECT_EQ(pat::compile(many_words), nullptr);
  EXPECT_EQ(pat::compile("(?=)" + std::string(100000, '(') + std::string(100000, ')')), nullptr);
  EXPECT_EQ(pat::detail::translate(std::string(100000, '[')).size(), 1 + 2 * 99999u);
}

TEST(AnalysesPattern, AnchorAllowedPattern) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "^(?:)$"}, {"^a", "^(?:^a)$"}, {"a$", "^(?:a$)$"}, {"a\\$", "^(?:a\\$)$"}, {"a|b", "^(?:a|b)$"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pat::anchor_allowed_pattern(in), out) << in;

  const auto alt = pat::compile(pat::anchor_allowed_pattern("a|b"));
  ASSERT_NE(alt, nullptr);
  EXPECT_EQ(alt->is_match("a"), MatchResult::Match);
  EXPECT_EQ(alt->is_match("b"), MatchResult::Match);
  EXPECT_EQ(alt->is_match("ab"), MatchResult::NoMatch);
  EXPECT_EQ(alt->is_match(""), MatchResult::NoMatch);
}

struct DefaultCase {
  const char* pattern;
  std::string value;
  bool is_list;
  int expected;
};

TEST(AnalysesPattern, DefaultMatchesPattern) {
  const std::string catastrophic = std::string(40, 'a') + "!";
  const std::vector<DefaultCase> cases = {
      {"[a-z]+", "a, b", true, 1},
      {"[a-z]+", "a,B", true, 0},
      {"[a-z]+", "a, b", false, 0},
      {"[a-z]+", "ab", false, 1},
      {"[a-z]+", "a,", true, 0},         // a trailing comma adds an empty piece
      {"[a-z]*", "a,", true, 1},
      {"[a-z]+", "", true, 0},           // an empty default is one empty piece
      {"[a-z]+", "a,\xe3\x80\x80" "b\xc2\xa0", true, 1},  // Unicode white space is trimmed
      {"[a-z]+", " a", false, 0},        // without the list flag nothing is trimmed
      {"a|b", "ab", false, 0},
      {"a|b", "b", false, 1},
      {"^a$", "a", false, 1},
      {"a\\$", "a$", false, 1},
      {"", "", false, 1},
      {"", "x", false, 0},
      {"(", "a", false, 2},
      {"a)|(b", "b", false, 2},           // wrapping must not turn a broken text into a valid one
      {"^(?=.*[0-9]).{8,}$", "password1", false, 1},
      {"^(?=.*[0-9]).{8,}$", "password", false, 0},
      {"(?=a)(a+)+", catastrophic, false, 2},
      {"(?=a)(a+)+", "b," + catastrophic, true, 0},  // one piece surely fails
      {"(?=a)(a+)+", "a," + catastrophic, true, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pat::default_matches_pattern(c.pattern, c.value, c.is_list), c.expected)
        << c.pattern << " / '" << c.value << "' list=" << c.is_list;
  }
}

}  // namespace
