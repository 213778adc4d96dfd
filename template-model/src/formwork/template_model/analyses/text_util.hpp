#pragma once
// Small text helpers shared by the analyses: Unicode White_Space over UTF-8 text.
#include <string_view>

namespace formwork::template_model::analyses_detail {

// True for the code points of the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Byte length of the white-space code point that starts `s`, or 0.
std::size_t leading_white_space_len(std::string_view s);
// Byte length of the white-space code point that ends `s`, or 0.
std::size_t trailing_white_space_len(std::string_view s);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

inline bool has_outer_white_space(std::string_view s) {
  return leading_white_space_len(s) > 0 || trailing_white_space_len(s) > 0;
}

inline bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace formwork::template_model::analyses_detail
