/*
 * Steps through text with the shared Unicode decoder, turning its zero-length failures into
 * one-byte steps so that loops always finish.
 */
#include "formwork/template_model/resolver/utf8.hpp"

#include "formwork/unicode/utf8.hpp"

namespace formwork::template_model::resolver::utf8 {

// pos may not exceed s.size(): substr would throw, and noexcept turns that into termination.
char32_t next(std::string_view s, std::size_t& pos) noexcept {
  const unicode::Utf8Sequence seq = unicode::decode_utf8(s.substr(pos));
  if (seq.length == 0) {
    ++pos;
    return INVALID;
  }
  pos += seq.length;
  return seq.code_point;
}

std::size_t count_chars(std::string_view s) noexcept {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    // Bytes C3 A9 FF move pos 0, 2, 3 and count 2.
    next(s, pos);
    ++n;
  }
  return n;
}

bool is_white_space(char32_t c) noexcept { return unicode::is_white_space(c); }

std::string_view trim_white_space(std::string_view s) noexcept { return unicode::trim_white_space(s); }

}  // namespace formwork::template_model::resolver::utf8
