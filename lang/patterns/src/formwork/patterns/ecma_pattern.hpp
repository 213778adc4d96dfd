#pragma once
// Schema and parameter patterns. Provider schemas and template parameters carry
// regular expressions written for ECMAScript-style engines; `compile` turns such a text
// into a CompiledPattern once per process and keeps it in a process-wide cache that
// remembers failures too. A linear-time engine is preferred; only where it cannot read
// the text, even after translation, does a backtracking engine (with match and depth
// limits) take it.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace formwork::patterns::ecma {

// The outcome of one match. A backtracking engine that reaches its step or depth
// limit has not decided: callers that would report a mismatch skip the finding.
enum class MatchResult { NoMatch, Match, Undecided };

// `OverBudget`: the text is a valid pattern, but every engine that could read it would
// build a program past the compile budget (program size, repeat expansion); no
// program is built and every match is undecided.
enum class Engine { Linear, Backtracking, OverBudget };

// A compiled pattern: immutable, shared between the cache and its callers, safe to
// match from several threads at once.
class CompiledPattern {
 public:
  struct Impl;
  explicit CompiledPattern(std::unique_ptr<Impl> impl);
  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  // Unanchored search: Match when the pattern matches anywhere in `text`.
  MatchResult is_match(std::string_view text) const;

  // The engine that answers. A pattern built ASCII first (LINEAR_ASCII_FIRST_MIN) reports
  // the linear engine until its whole program is built, and then the engine that build
  // chose.
  Engine engine() const;
  // The text the engine compiled (the given pattern, or its translation adapted to
  // the engine's syntax).
  const std::string& engine_text() const;
  // Rough size of the compiled form in bytes, used to bound the cache.
  std::size_t memory_estimate() const;

 private:
  std::unique_ptr<Impl> impl_;
};

using CompiledPatternPtr = std::shared_ptr<const CompiledPattern>;

// The compiled pattern for `text`, or null when neither engine accepts it. The same
// text yields the same shared pattern (or the same failure) from the cache.
CompiledPatternPtr compile(std::string_view text);

// True when `compile` yields a pattern. Answered without building a program of the
// linear-time engine: a text the backtracking engine takes is valid whatever the linear
// engine makes of it, and a text the linear engine parses within its estimate is valid
// without its program.
bool is_service_valid(std::string_view text);

// `p` anchored at both ends as "^(?:p)$", so an alternation is anchored as a whole.
std::string anchor_allowed_pattern(std::string_view p);

// Whether a parameter's Default matches its AllowedPattern: 0 no, 1 yes, 2 undecided
// (the pattern does not compile, or the engine gave up). With `is_list` the default is
// split at "," and every piece, trimmed of white space, must match.
int default_matches_pattern(std::string_view pattern, std::string_view default_value, bool is_list);

// Limits of the process-wide cache: beyond them patterns are compiled without caching.
inline constexpr std::size_t CACHE_MAX_ENTRIES = 4096;
inline constexpr std::size_t CACHE_MAX_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t CACHE_MAX_PATTERN_BYTES = std::size_t{8} << 10;
// Compiled-form size limit of the linear-time engine (a backstop behind the estimate
// below; the engine also sizes its match cache from it).
inline constexpr std::int64_t LINEAR_MAX_MEM = std::int64_t{16} << 20;
// Largest program, in instructions as estimated before compiling (counted repeats
// expanded), that the linear-time engine is asked to build. Past it the text goes to
// the backtracking engine, whose counted repeats of one character class stay small.
inline constexpr std::size_t LINEAR_MAX_PROGRAM = 100000;
// A text the linear-time engine takes whose estimated program reaches this size is
// first built only for subjects of ASCII characters (its classes narrowed to their ASCII
// members, a far smaller program); the whole program is built when a subject with any
// other character first meets it. One Unicode word class (about 1,400 instructions, and
// most of a first validation's compile work) is past it.
inline constexpr std::size_t LINEAR_ASCII_FIRST_MIN = 1024;
// Largest count of one counted repeat the linear-time engine reads; the translation
// splits larger counts into repeats of at most this count.
inline constexpr std::uint32_t LINEAR_MAX_REPEAT = 1000;
// Backtracking engine limits.
inline constexpr std::uint32_t BACKTRACK_MATCH_LIMIT = 1'000'000;
inline constexpr std::uint32_t BACKTRACK_DEPTH_LIMIT = 10'000;
// Longest text handed to either engine, after translation and adaptation.
inline constexpr std::size_t ENGINE_MAX_PATTERN_BYTES = std::size_t{1} << 20;

namespace detail {

// The translation passes that make an ECMAScript-style text readable by the engines:
// "\Z" (unescaped) to "\z"; UTF-16 escapes \uHHHH to \u{HHHH} (surrogates folded); the
// named classes \p{Graph} and \p{Print} expanded; "[^\p{C}]" rewritten; character
// classes normalised; quantifiers after look-aheads dropped; a group that only chooses
// between single characters, such as "(\w|/|-)", written as a class when the text has
// no back-reference; counted repeats above LINEAR_MAX_REPEAT split into consecutive
// repeats of the same atom ("x{1,1011}" as "x{1}x{0,1000}x{0,10}"); a counted repeat
// right after another quantifier applied to the quantified atom ("a*{2}" as "(?:a*){2}").
std::string translate(std::string_view text);

// The program size, in instructions, that the linear-time engine would build for an
// adapted text, estimated from its atoms with every counted repeat expanded, as the
// engine expands them. Saturates at SIZE_MAX; never compiles the whole text.
std::size_t estimate_linear_program(std::string_view adapted_text);

// The adapted text with every atom that stands for a set of characters (a class with
// more than plain ASCII members, a property or class escape, ".") replaced by a class of
// the ASCII characters the engine matches with it. On a subject of ASCII characters only,
// the result matches exactly where the text does: an atom matches one character of the
// subject, which is ASCII, so narrowing the atom to ASCII loses no match and adds none;
// literals, assertions and repeats stay as written. Nothing when no atom narrows, when an
// atom is no pattern alone, or when the text sets flags that change what an atom matches
// (case folding, "." matching a newline), quotes literals with \Q...\E, or holds a
// one-letter property escape (\pL), whose program the size estimate undercounts.
std::optional<std::string> ascii_restricted(std::string_view adapted_text);

// Work done by `compile` since the process started: instructions of the programs the
// linear-time engine built (the estimate for each attempt, or the instructions of an
// ASCII-only program), texts given to the backtracking engine, and whole programs built
// late, when a subject beyond ASCII first met a pattern built for ASCII first, and the
// atoms (a wide class, a property) whose programs the size estimate measured. Tests bound
// compile cost with these.
struct CompileWork {
  std::size_t linear_instructions;
  std::size_t backtracking_compiles;
  std::size_t late_whole_programs;
  std::size_t measured_atoms;
};
CompileWork compile_work();
// The atoms measured so far (the last member of `compile_work`).
std::size_t measured_atom_count();

// What the size estimate takes for one atom (a class, a property, "."): its program size,
// whether the linear-time engine reads it alone, and the ASCII characters it matches.
// `atom_cost` is the estimate's own answer (remembered, or composed from a measured part);
// `measured_atom_cost` measures the atom whole every time. Tests compare the two.
struct AtomCost {
  std::size_t size;
  bool ok;
  std::bitset<128> ascii;
};
AtomCost atom_cost(std::string_view atom);
AtomCost measured_atom_cost(std::string_view atom);

// A text for the linear-time engine that is one class of ASCII characters repeated,
// anchored at both ends ("^[A-Za-z0-9._-]{1,128}$", the common schema pattern): a subject
// matches when it has from `min` to `max` characters, each a member. Such a text is
// answered without a program, which for a large count the engine builds slowly (one copy
// of the class per count). Nothing for any other text.
struct RunOfOneClass {
  static constexpr std::size_t UNBOUNDED = static_cast<std::size_t>(-1);
  std::bitset<128> members;
  std::size_t min;
  std::size_t max;
};
std::optional<RunOfOneClass> run_of_one_class(std::string_view text);
// The largest count the linear-time engine takes in a repetition.
inline constexpr std::size_t MAX_REPEAT_COUNT = 1000;

// The compiled pattern for `text` as `compile` builds it, but never from the cache and
// never ASCII first: every program whole at once.
CompiledPatternPtr compile_whole(std::string_view text);

// Rewrites one text into the syntax of each engine so that both match what the
// pattern means: \u{...} becomes \x{...}; \d, \w, \s and their negations become the
// Unicode classes they stand for; for the backtracking engine \b and \B become
// look-arounds over that word class and an unescaped "\Z" becomes "\z". Nothing
// when the engine cannot express the text with that meaning. One difference stays:
// under a case-insensitive flag the linear engine folds property classes such as
// \p{Lu} (so they match lower-case letters too) and the backtracking engine does not.
std::optional<std::string> adapt_for_linear(std::string_view text);
std::optional<std::string> adapt_for_backtracking(std::string_view text);

// Entries and estimated bytes held by the cache.
struct CacheStats {
  std::size_t entries;
  std::size_t bytes;
};
CacheStats cache_stats();
// True when the cache holds an entry (a pattern or a failure) for `text`.
bool cache_contains(std::string_view text);

}  // namespace detail

}  // namespace formwork::patterns::ecma
