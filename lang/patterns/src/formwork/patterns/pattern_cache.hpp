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
  bool ok() const { return re != nullptr; }
};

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
