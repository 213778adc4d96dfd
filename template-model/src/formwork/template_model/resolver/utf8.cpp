#include "formwork/template_model/resolver/utf8.hpp"

#include "formwork/unicode/utf8.hpp"

namespace formwork::template_model::resolver::utf8 {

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
    next(s, pos);
    ++n;
  }
  return n;
}

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next(s, pos))) break;
    begin = pos;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0u) == 0x80u) {
      --start;
    }
    std::size_t pos = start;
    const char32_t c = next(s, pos);
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace formwork::template_model::resolver::utf8
