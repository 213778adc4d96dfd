#pragma once
// The project's one UTF-8 encoder and one decoder, and Unicode white space over UTF-8 text,
// shared by the interpreters' lexers, JSON readers and string functions and by the template
// readers and checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formwork::unicode {

// Appends the UTF-8 form of `cp` (at most U+10FFFF) to `out`.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One decoded sequence: its code point and its length in bytes (0 when malformed).
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The well-formed UTF-8 sequence at the start of `s`. Length 0 for an empty text, a byte that
// starts no sequence, a sequence cut off by the end of the text or by a byte that does not
// continue it, an over-long form, a surrogate, or a code point past U+10FFFF.
constexpr Utf8Sequence decode_utf8(std::string_view s) noexcept {
  if (s.empty()) return {};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t least = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, least = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, least = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, least = 0x10000, cp = b0 & 0x07;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

// Decodes the sequence at `i` and advances `i` past it; a malformed sequence gives U+FFFD and
// advances by one byte.
inline char32_t decode_utf8_at(std::string_view s, std::size_t& i) {
  const Utf8Sequence seq = decode_utf8(s.substr(i));
  if (seq.length == 0) {
    ++i;
    return 0xFFFD;
  }
  i += seq.length;
  return seq.code_point;
}

// True when the whole text is well-formed UTF-8.
constexpr bool valid_utf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_utf8(s.substr(i)).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// True for the code points of the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Byte length of the white-space code point that starts `s`, or 0.
constexpr std::size_t leading_white_space(std::string_view s) noexcept {
  const Utf8Sequence seq = decode_utf8(s);
  return seq.length != 0 && is_white_space(seq.code_point) ? seq.length : 0;
}

// Byte length of the white-space code point that ends `s`, or 0. The last code point is the
// shortest ending that decodes whole.
constexpr std::size_t trailing_white_space(std::string_view s) noexcept {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    const Utf8Sequence seq = decode_utf8(s.substr(s.size() - len));
    if (seq.length == len) return is_white_space(seq.code_point) ? len : 0;
  }
  return 0;
}

// `s` without the white space that starts it, ends it, or both.
constexpr std::string_view trim_white_space_start(std::string_view s) noexcept {
  while (const std::size_t n = leading_white_space(s)) s.remove_prefix(n);
  return s;
}
constexpr std::string_view trim_white_space_end(std::string_view s) noexcept {
  while (const std::size_t n = trailing_white_space(s)) s.remove_suffix(n);
  return s;
}
constexpr std::string_view trim_white_space(std::string_view s) noexcept {
  return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace formwork::unicode
