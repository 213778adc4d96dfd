#include "formwork/template_model/analyses/text_util.hpp"

namespace formwork::template_model::analyses_detail {

namespace {

// Decodes one well-formed UTF-8 sequence of `len` bytes at `p`; false when malformed.
bool decode(const unsigned char* p, std::size_t len, char32_t& out) {
  if (len == 1) {
    if (p[0] >= 0x80) return false;
    out = p[0];
    return true;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
  }
  if (len == 2 && (p[0] & 0xE0) == 0xC0) {
    out = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    return out >= 0x80;
  }
  if (len == 3 && (p[0] & 0xF0) == 0xE0) {
    out = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return out >= 0x800;
  }
  return false;  // no white-space code point needs four bytes
}

}  // namespace

std::size_t leading_white_space_len(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    char32_t c = 0;
    if (decode(p, len, c)) return is_white_space(c) ? len : 0;
  }
  return 0;
}

std::size_t trailing_white_space_len(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    char32_t c = 0;
    if (decode(p + (s.size() - len), len, c)) return is_white_space(c) ? len : 0;
  }
  return 0;
}

std::string_view trim_start(std::string_view s) {
  while (std::size_t n = leading_white_space_len(s)) s.remove_prefix(n);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (std::size_t n = trailing_white_space_len(s)) s.remove_suffix(n);
  return s;
}

}  // namespace formwork::template_model::analyses_detail
