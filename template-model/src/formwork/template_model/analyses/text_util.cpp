/*
 * Measures and trims white space at either end of UTF-8 text, one whole encoded character at a
 * time.
 */
#include "formwork/template_model/analyses/text_util.hpp"

#include "formwork/unicode/utf8.hpp"

namespace formwork::template_model::analyses_detail {

std::size_t leading_white_space_len(std::string_view s) {
  const auto seq = unicode::decode_utf8(s);
  // Zero ends the loop in `trim_start`, so empty text stops it too.
  return seq.length != 0 && is_white_space(seq.code_point) ? seq.length : 0;
}

std::size_t trailing_white_space_len(std::string_view s) {
  // The last sequence is the shortest ending that decodes whole.
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    // U+3000 takes three bytes: the endings of one and two bytes start inside it, and only the
    // third try matches.
    const auto seq = unicode::decode_utf8(s.substr(s.size() - len));
    if (seq.length == len) return is_white_space(seq.code_point) ? len : 0;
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
