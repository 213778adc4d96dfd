/*
 * Checks text for valid UTF-8 in one forward pass and stops at the first bad sequence, which it
 * describes by its 0-based byte offset. Runs of ASCII are skipped in blocks; any other character
 * is judged by its lead byte and then by the bytes after it, in order. The text is neither decoded
 * nor changed.
 */
#include "formwork/template_model/parser/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace formwork::template_model::parser {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto invalid = [](std::size_t len, std::size_t at) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, at);
  };
  auto incomplete = [](std::size_t at) {
    return fmt::format("incomplete utf-8 byte sequence from index {}", at);
  };
  while (i < n) {
    // ASCII runs, thirty-two and then eight bytes at a time.
    while (i + 32 <= n) {
      std::uint64_t w[4];
      std::memcpy(w, s + i, 32);
      // The mask picks the top bit of each byte, so a nonzero result means a non-ASCII byte
      // somewhere in the block; the smaller steps below then reach it.
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
      i += 32;
    }
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= n) return incomplete(start);
      if (!is_continuation(s[i + 1])) return invalid(1, start);
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 1 >= n) return incomplete(start);
      unsigned char c1 = s[i + 1];
      // After E0, a second byte below A0 would encode a value that fits in two bytes; after ED,
      // one above 9F would encode a surrogate.
      bool ok = (b == 0xE0)   ? (c1 >= 0xA0 && c1 <= 0xBF)
                : (b == 0xED) ? (c1 >= 0x80 && c1 <= 0x9F)
                              : is_continuation(c1);
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      // The length counts the bytes accepted before the bad one: E2 82 41 gives 2.
      if (!is_continuation(s[i + 2])) return invalid(2, start);
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (i + 1 >= n) return incomplete(start);
      unsigned char c1 = s[i + 1];
      // F0 needs at least 90 to exclude overlong forms; F4 allows at most 8F, which ends the range
      // at U+10FFFF.
      bool ok = (b == 0xF0)   ? (c1 >= 0x90 && c1 <= 0xBF)
                : (b == 0xF4) ? (c1 >= 0x80 && c1 <= 0x8F)
                              : is_continuation(c1);
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      if (!is_continuation(s[i + 2])) return invalid(2, start);
      if (i + 3 >= n) return incomplete(start);
      if (!is_continuation(s[i + 3])) return invalid(3, start);
      i += 4;
    } else {
      return invalid(1, start);
    }
  }
  return std::nullopt;
}

}  // namespace formwork::template_model::parser
