/*
 * Trims and tests text for the analyses, leaving white space to the Unicode helpers and testing
 * digits byte by byte.
 */
#pragma once
// Small text helpers shared by the analyses: Unicode White_Space over UTF-8 text.
#include <string_view>

#include "formwork/unicode/utf8.hpp"

namespace formwork::template_model::analyses_detail {

inline std::string_view trim_start(std::string_view s) { return unicode::trim_white_space_start(s); }
inline std::string_view trim_end(std::string_view s) { return unicode::trim_white_space_end(s); }
inline std::string_view trim(std::string_view s) { return unicode::trim_white_space(s); }

// Tells whether trimming would shorten the text, without building the trimmed view.
inline bool has_outer_white_space(std::string_view s) {
  return unicode::leading_white_space(s) > 0 || unicode::trailing_white_space(s) > 0;
}

// Empty text passes, and digits outside ASCII fail.
inline bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace formwork::template_model::analyses_detail
