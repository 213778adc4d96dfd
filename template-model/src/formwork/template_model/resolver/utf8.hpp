#pragma once
// Small UTF-8 helpers shared by the value modules (internal to this component).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace formwork::template_model::resolver::utf8 {

inline constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes the code point at s[pos] and advances pos. A byte that does not start a
// well-formed sequence (overlong, surrogate, truncated, beyond U+10FFFF) answers
// INVALID and advances by one byte.
char32_t next(std::string_view s, std::size_t& pos) noexcept;

// Number of code points; every malformed byte counts as one.
std::size_t count_chars(std::string_view s) noexcept;

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// s without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace formwork::template_model::resolver::utf8
