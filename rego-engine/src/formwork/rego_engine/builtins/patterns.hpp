#pragma once
// Value utilities for policies: the cached regular-expression match, message rendering, the
// list wrapper and the coercions of the template language. None needs an evaluation context.
#include <cstddef>
#include <cstdint>

#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// The most patterns one thread's cache holds; the oldest inserted is evicted first.
inline constexpr std::size_t REGEX_CACHE_CAPACITY = 256;

// regex.match(pattern, text): unanchored search with the thread's cached compiled pattern;
// undefined for a non-string argument or a pattern that does not compile.
NativeResult regex_match(const Captured& captured, const Args& args);
// Compiles done by the calling thread's cache so far (a work count for tests).
std::uint64_t regex_cache_compiles() noexcept;
// Patterns the calling thread's cache holds.
std::size_t regex_cache_size() noexcept;

NativeResult render_value(const Captured& captured, const Args& args);
NativeResult render_list(const Captured& captured, const Args& args);
NativeResult ensure_list(const Captured& captured, const Args& args);
NativeResult coerce_to_bool(const Captured& captured, const Args& args);
NativeResult coerce_to_string(const Captured& captured, const Args& args);
NativeResult coerce_to_integer(const Captured& captured, const Args& args);
NativeResult coerce_to_number(const Captured& captured, const Args& args);

}  // namespace formwork::rego_engine::builtins
