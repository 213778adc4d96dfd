#include "formwork/data_source/json_members.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formwork/common/json.hpp"

namespace formwork::data_source {

namespace {

// How a nested value ended: past its closing bracket, inside a string, too deep, or with the
// text.
enum class NestedEnd { Closed, InString, TooDeep, TextEnd };

#if defined(__SSE2__)
// Where in 64 bytes the quotes, backslashes, opening and closing brackets are, one bit a byte.
struct BlockBits {
  std::uint64_t quote = 0;
  std::uint64_t escape = 0;
  std::uint64_t open = 0;
  std::uint64_t close = 0;
};

BlockBits block_bits(const char* p) {
  // With bit 5 set, '[' and ']' read as '{' and '}', and no other byte does.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i escape = _mm_set1_epi8('\\');
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  const __m128i bit5 = _mm_set1_epi8(0x20);
  BlockBits bits;
  for (int k = 0; k < 4; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(block, bit5);
    const auto at = [k](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * k);
    };
    bits.quote |= at(_mm_cmpeq_epi8(block, quote));
    bits.escape |= at(_mm_cmpeq_epi8(block, escape));
    bits.open |= at(_mm_cmpeq_epi8(folded, open));
    bits.close |= at(_mm_cmpeq_epi8(folded, close));
  }
  return bits;
}

// Bit i: an odd number of bits 0..i of `x` are set (so, with quote bits, inside a string from
// its opening quote up to, not including, its closing one).
std::uint64_t prefix_parity(std::uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

// The number of bits set, without the library call a build for any x86-64 makes of
// __builtin_popcountll.
std::size_t bits_set(std::uint64_t x) {
  x = x - ((x >> 1U) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2U) & 0x3333333333333333ULL);
  x = (x + (x >> 4U)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56U);
}
#endif

// Moves `p` past the array or object that starts there (matching brackets outside strings, at
// most `max_depth` open at once): past its closing bracket, or to where it failed. Blocks of 64
// bytes without a backslash are read a block at a time (a block that cannot close the value
// nor open too many is passed over whole); the rest a byte at a time.
NestedEnd skip_nested(const char*& p, const char* const end, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  while (true) {
#if defined(__SSE2__)
    while (end - p >= 64) {
      const BlockBits bits = block_bits(p);
      if (bits.escape != 0) break;
      const std::uint64_t parity = prefix_parity(bits.quote);
      const std::uint64_t outside = ~(parity ^ (in_string ? ~std::uint64_t{0} : 0));
      const std::uint64_t open = bits.open & outside;
      const std::uint64_t close = bits.close & outside;
      const std::size_t opens = bits_set(open);
      const std::size_t closes = bits_set(close);
      if (depth > closes && depth + opens <= max_depth) {
        depth = depth + opens - closes;
      } else {
        for (std::uint64_t left = open | close; left != 0; left &= left - 1) {
          const int at = __builtin_ctzll(left);
          if (((open >> at) & 1U) != 0) {
            if (++depth > max_depth) {
              p += at + 1;
              return NestedEnd::TooDeep;
            }
          } else if (--depth == 0) {
            p += at + 1;
            return NestedEnd::Closed;
          }
        }
      }
      if ((parity >> 63U) != 0) in_string = !in_string;  // an odd number of quotes
      p += 64;
    }
#endif
    // A byte at a time: over the block that holds a backslash, or the last bytes.
    const char* const stop = end - p >= 64 ? p + 64 : end;
    while (p < stop) {
      const char c = *p++;
      if (in_string) {
        if (c == '"') {
          in_string = false;
        } else if (c == '\\') {
          if (p >= end) return NestedEnd::InString;
          ++p;  // the escaped byte
        }
        continue;
      }
      switch (c) {
        case '"':
          in_string = true;
          break;
        case '{':
        case '[':
          if (++depth > max_depth) return NestedEnd::TooDeep;
          break;
        case '}':
        case ']':
          if (--depth == 0) return NestedEnd::Closed;
          break;
        default:
          break;
      }
    }
    if (p >= end) return in_string ? NestedEnd::InString : NestedEnd::TextEnd;
  }
}

class MemberScanner {
 public:
  MemberScanner(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<std::string> run(const std::function<void(std::string, std::string_view)>& member) {
    if (peek() != '{') return error("expected an object");
    ++pos_;
    if (peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (peek() != '"') return error("expected a member name");
        std::string name;
        if (!read_name(name)) return error("unreadable member name");
        if (peek() != ':') return error("expected ':'");
        ++pos_;
        peek();
        const std::size_t start = pos_;
        if (auto e = skip_value()) return e;
        member(std::move(name), s_.substr(start, pos_ - start));
        const char c = peek();
        ++pos_;
        if (c == '}') break;
        if (c != ',') return error("expected ',' or '}'");
      }
    }
    if (peek() != '\0') return error("unexpected text after the document");
    return std::nullopt;
  }

 private:
  std::optional<std::string> error(std::string_view what) const { return fmt::format("{} at byte {}", what, pos_); }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  char peek() {
    while (pos_ < s_.size() && space(s_[pos_])) ++pos_;
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  // Past the closing quote of the string that starts at `pos_`; false when it has none.
  bool skip_string() {
    ++pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c == '\\') ++pos_;
    }
    return false;
  }

  bool read_name(std::string& out) {
    const std::size_t start = pos_;
    if (!skip_string()) return false;
    const std::string_view quoted = s_.substr(start, pos_ - start);
    if (quoted.find('\\') == std::string_view::npos) {
      out.assign(quoted.substr(1, quoted.size() - 2));
      return true;
    }
    try {
      out = Json::parse(quoted).get<std::string>();
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  // Past one value: strings and brackets are matched; scalars are skipped to their end.
  std::optional<std::string> skip_value() {
    const char first = peek();
    if (first == '\0') return error("unexpected end of the document");
    if (first == '"') {
      if (!skip_string()) return error("unterminated string");
      return std::nullopt;
    }
    if (first == '}' || first == ']' || first == ',' || first == ':') return error("expected a value");
    if (first != '{' && first != '[') {
      while (pos_ < s_.size()) {
        const char d = s_[pos_];
        if (space(d) || d == ',' || d == ':' || d == '"' || d == '{' || d == '}' || d == '[' || d == ']') break;
        ++pos_;
      }
      return std::nullopt;
    }
    // A nested value: only quotes, escapes and brackets matter until the brackets balance.
    const char* p = s_.data() + pos_;
    const NestedEnd ended = skip_nested(p, s_.data() + s_.size(), max_depth_);
    pos_ = static_cast<std::size_t>(p - s_.data());
    switch (ended) {
      case NestedEnd::Closed: return std::nullopt;
      case NestedEnd::TooDeep: return error("nesting too deep");
      case NestedEnd::InString:
        pos_ = s_.size();
        return error("unterminated string");
      case NestedEnd::TextEnd: break;
    }
    pos_ = s_.size();
    return error("unexpected end of the document");
  }

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member) {
  return MemberScanner(text, max_depth).run(member);
}

}  // namespace formwork::data_source
