#pragma once
// Value utilities for policies: the cached regular-expression match, message rendering, the
// list wrapper and the coercions of the template language. None needs an evaluation context.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formwork/rego_engine/builtins/conventions.hpp"

namespace re2 {
class RE2;
}

namespace formwork::rego_engine::builtins {

// The most patterns one thread's cache holds; the oldest inserted is evicted first.
inline constexpr std::size_t REGEX_CACHE_CAPACITY = 256;
// The most memory the compiled programs of one thread's cache are charged for. A short
// pattern can compile to megabytes (a Unicode class repeated a few hundred times), so the
// entry count alone does not bound the cache.
inline constexpr std::size_t REGEX_CACHE_BYTES = std::size_t{64} << 20;

// Compiled patterns by text, a pattern that does not compile remembered as such, evicted in
// insertion order (a hit does not renew an entry) when the count or the charged bytes would
// exceed the bounds.
class RegexCache {
 public:
  RegexCache(std::size_t capacity, std::size_t byte_budget);
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // The bytes of a class of ASCII characters, one bit each.
  using ByteClass = std::array<std::uint64_t, 2>;
  // A cached pattern: the compiled program (null: it did not compile) and, for the form most
  // policies use, ^[...]+$ whose class holds ASCII characters and ranges only, that class, so
  // that a match is a scan of the text's bytes without running the program (null otherwise).
  struct Found {
    const re2::RE2* re = nullptr;
    const ByteClass* whole_text_class = nullptr;
  };

  // The compiled pattern, compiling and inserting it first when it is not cached; null when
  // it does not compile.
  const re2::RE2* lookup_or_compile(std::string_view pattern) { return find_or_compile(pattern).re; }
  Found find_or_compile(std::string_view pattern);
  std::size_t size() const noexcept { return entries_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }
  std::uint64_t compiles() const noexcept { return compiles_; }

 private:
  struct Entry {
    std::unique_ptr<const re2::RE2> re;  // null: did not compile
    std::unique_ptr<const ByteClass> whole_text_class;
    std::size_t charge = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // The patterns last met, by the address of their text (a policy's pattern literal keeps
  // one): a hit compares the text with the entry's key instead of hashing it. Emptied
  // whenever an entry is evicted, so a key it points to is always held.
  struct Recent {
    const char* data = nullptr;
    const std::string* key = nullptr;
    Found found;
  };
  static constexpr std::size_t RECENT_SLOTS = 16;
  void evict_oldest();

  std::size_t capacity_;
  std::size_t byte_budget_;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::deque<std::string> order_;
  std::array<Recent, RECENT_SLOTS> recent_{};
  std::size_t bytes_ = 0;
  std::uint64_t compiles_ = 0;
};

// regex.match(pattern, text): unanchored search with the thread's cached compiled pattern;
// undefined for a non-string argument or a pattern that does not compile.
NativeResult regex_match(const Captured& captured, const Args& args);
// Compiles done by the calling thread's cache so far (a work count for tests).
std::uint64_t regex_cache_compiles() noexcept;
// Patterns the calling thread's cache holds.
std::size_t regex_cache_size() noexcept;

NativeResult render_value(const Captured& captured, const Args& args);
NativeResult render_list(const Captured& captured, const Args& args);
// schedule_expression_errors(text): the problems of a rate or cron expression as message
// texts, the same the native rule reports.
NativeResult schedule_expression_errors(const Captured& captured, const Args& args);
NativeResult ensure_list(const Captured& captured, const Args& args);
NativeResult coerce_to_bool(const Captured& captured, const Args& args);
NativeResult coerce_to_string(const Captured& captured, const Args& args);
NativeResult coerce_to_integer(const Captured& captured, const Args& args);
NativeResult coerce_to_number(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
