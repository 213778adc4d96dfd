#pragma once
// Small text helpers shared by the components.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/unicode/utf8.hpp"

namespace formwork {

// The pieces of a text between occurrences of a separator text, empty pieces kept; an empty
// separator gives the whole text as one piece.
inline std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
  if (separator.empty()) return {text};
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// The same for a one-character separator: "a//b" split at '/' gives "a", "", "b", and the
// empty text gives one empty piece.
inline std::vector<std::string_view> split_all(std::string_view text, char separator) {
  return split_all(text, std::string_view(&separator, 1));
}

// Equality of two texts with the ASCII letters of both compared without case.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The number of characters of UTF-8 text: every byte that does not continue a sequence.
inline std::size_t utf8_char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0u) != 0x80u;
  return n;
}

// Unicode White_Space.
inline bool is_unicode_white_space(char32_t c) { return unicode::is_white_space(c); }

// Empty, or nothing but Unicode white space; a malformed UTF-8 sequence is not white space.
inline bool is_unicode_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!is_unicode_white_space(unicode::decode_utf8_at(text, i))) return false;
  return true;
}

}  // namespace formwork
