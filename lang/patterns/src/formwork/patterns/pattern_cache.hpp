#pragma once
// Regular expressions compiled for caller rules, kept once per process for the three
// interpreters. The cache is bounded by the total size of what it holds (pattern text plus
// compiled program); a pattern that does not compile is kept as failed, so it is never compiled
// again. The caller charges `cost` to its evaluation when `compiled_now` is set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace formwork::patterns {

// Bounds of the cache and of one pattern.
inline constexpr std::size_t kMaxCacheBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxCacheEntries = 4096;
// A pattern whose cost passes this is compiled for the caller and not kept.
inline constexpr std::size_t kMaxCachedCost = std::size_t{1} << 20;
// Memory one compiled program may use (RE2's max_mem); past it the pattern fails to compile.
inline constexpr std::int64_t kMaxProgramMemory = std::int64_t{1} << 20;

struct Compiled {
  std::shared_ptr<const re2::RE2> re;  // null when the pattern does not compile
  std::string error;                   // RE2's reason when it does not
  std::size_t cost = 0;                // bytes: pattern text and compiled program
  std::size_t program_size = 0;        // instructions of the compiled program
  // The most bytes one match can span (written without `*`, `+` or `{n,}`), or kUnbounded.
  std::size_t max_match_bytes = 0;
  bool ok() const { return re != nullptr; }
};

inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// The work of one search through `text_bytes` of text, in instruction visits. RE2 first runs a
// cached automaton that reads each byte once; when that automaton's cache fills it gives up and
// simulates the whole program at every byte instead. A search is charged as that fallback costs
// (text length times program size), so a pattern that defeats the automaton cannot run longer
// than it was charged for. Saturates rather than wraps.
std::uint64_t match_work(const Compiled& pattern, std::size_t text_bytes);
// The same for a program of `program_size` instructions compiled outside the cache.
std::uint64_t match_work(std::size_t program_size, std::size_t text_bytes);

// Searches repeated through one text (every match, replace, split): the bytes one search from
// `from` may read in a text of `size` bytes. A search that found nothing read to the end. One
// that found a match starting at `match_start` read at most the pattern's longest match past
// it; with no such bound (`x.*y|x` keeps reading for a `y` after matching `x`) it may have read
// to the end. Callers charge match_work of this, before the search when the pattern has no
// bound on its matches (the reach is then known: the rest of the text), else as soon as it
// returns. `match_start` is kUnbounded for a search that found nothing.
std::size_t search_reach(const Compiled& pattern, std::size_t from, std::size_t size, std::size_t match_start);


struct Lookup {
  std::shared_ptr<const Compiled> pattern;
  bool compiled_now = false;  // this call compiled it: charge `cost`
};

// How a pattern is read (RE2 syntax throughout): case as written or ignored, first or longest match.
struct Flavor {
  bool case_insensitive = false;
  bool longest_match = false;
};

// The compiled form of `pattern`, from the cache or compiled now.
Lookup compile(std::string_view pattern, Flavor flavor = {});

// What the cache holds now (for tests).
struct Stats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
  std::uint64_t compiles = 0;  // compiles since the process started
};
Stats stats();

}  // namespace formwork::patterns
