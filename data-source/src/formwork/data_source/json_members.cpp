#include "formwork/data_source/json_members.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

// Where a scan of nested brackets stands: how many are open, and whether it is inside a string.
struct NestState {
  std::size_t depth = 0;
  bool in_string = false;
};

// Takes one 64-byte block without a backslash, given the bits of its quotes, opening and closing
// brackets: `parity` marks the bytes from an opening quote up to its closing one (as if no string
// were open before the block), `opens` and `closes` count the brackets outside strings. A block
// that cannot close the value nor open too many is passed over whole. True with `ended` set when
// the value closed or went too deep in it.
[[gnu::always_inline]] inline bool take_block(const char*& p, std::uint64_t parity, std::uint64_t open,
                                              std::uint64_t close, std::size_t opens, std::size_t closes,
                                              NestState& state, std::size_t max_depth, NestedEnd& ended) {
  if (state.depth > closes && state.depth + opens <= max_depth) {
    state.depth = state.depth + opens - closes;
  } else {
    for (std::uint64_t left = open | close; left != 0; left &= left - 1) {
      const int at = __builtin_ctzll(left);
      if (((open >> at) & 1U) != 0) {
        if (++state.depth > max_depth) {
          p += at + 1;
          ended = NestedEnd::TooDeep;
          return true;
        }
      } else if (--state.depth == 0) {
        p += at + 1;
        ended = NestedEnd::Closed;
        return true;
      }
    }
  }
  if ((parity >> 63U) != 0) state.in_string = !state.in_string;  // an odd number of quotes
  p += 64;
  return false;
}

// The bits outside strings, of a block whose quotes give `parity`.
[[gnu::always_inline]] inline std::uint64_t outside_strings(std::uint64_t parity, const NestState& state) {
  return ~(parity ^ (state.in_string ? ~std::uint64_t{0} : 0));
}

// A byte at a time, up to 64 bytes (over the block that holds a backslash, or the last bytes).
// True with `ended` set when the value closed, went too deep, or the text ended.
[[gnu::always_inline]] inline bool take_bytes(const char*& p, const char* const end, NestState& state,
                                              std::size_t max_depth, NestedEnd& ended) {
  const char* const stop = end - p >= 64 ? p + 64 : end;
  while (p < stop) {
    const char c = *p++;
    if (state.in_string) {
      if (c == '"') {
        state.in_string = false;
      } else if (c == '\\') {
        if (p >= end) {
          ended = NestedEnd::InString;
          return true;
        }
        ++p;  // the escaped byte
      }
      continue;
    }
    switch (c) {
      case '"':
        state.in_string = true;
        break;
      case '{':
      case '[':
        if (++state.depth > max_depth) {
          ended = NestedEnd::TooDeep;
          return true;
        }
        break;
      case '}':
      case ']':
        if (--state.depth == 0) {
          ended = NestedEnd::Closed;
          return true;
        }
        break;
      default:
        break;
    }
  }
  if (p >= end) {
    ended = state.in_string ? NestedEnd::InString : NestedEnd::TextEnd;
    return true;
  }
  return false;
}

// Moves `p` past the array or object that starts there (matching brackets outside strings, at
// most `max_depth` open at once): past its closing bracket, or to where it failed. Blocks of 64
// bytes without a backslash are read a block at a time; the rest a byte at a time.
NestedEnd skip_nested_portable(const char*& p, const char* const end, std::size_t max_depth) {
  NestState state;
  NestedEnd ended = NestedEnd::TextEnd;
  while (true) {
#if defined(__SSE2__)
    while (end - p >= 64) {
      const BlockBits bits = block_bits(p);
      if (bits.escape != 0) break;
      const std::uint64_t parity = prefix_parity(bits.quote);
      const std::uint64_t outside = outside_strings(parity, state);
      const std::uint64_t open = bits.open & outside;
      const std::uint64_t close = bits.close & outside;
      if (take_block(p, parity, open, close, bits_set(open), bits_set(close), state, max_depth, ended)) return ended;
    }
#endif
    if (take_bytes(p, end, state, max_depth, ended)) return ended;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define FW_JSON_MEMBERS_WIDE 1
// The same with 32-byte compares, one carry-less multiply for the string bits and a count
// instruction, on processors that have them (chosen once per process).
__attribute__((target("avx2,pclmul,popcnt"))) NestedEnd skip_nested_wide(const char*& p, const char* const end,
                                                                         std::size_t max_depth) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i escape = _mm256_set1_epi8('\\');
  const __m256i open_brace = _mm256_set1_epi8('{');
  const __m256i close_brace = _mm256_set1_epi8('}');
  const __m256i bit5 = _mm256_set1_epi8(0x20);  // with it set, '[' and ']' read as '{' and '}'
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  NestState state;
  NestedEnd ended = NestedEnd::TextEnd;
  while (true) {
    while (end - p >= 64) {
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      const auto bits_of = [](int low, int high) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(low)) |
               (static_cast<std::uint64_t>(static_cast<unsigned>(high)) << 32U);
      };
      const std::uint64_t escapes = bits_of(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, escape)),
                                            _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, escape)));
      if (escapes != 0) break;
      const std::uint64_t quotes = bits_of(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, quote)),
                                           _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, quote)));
      const __m256i lo_folded = _mm256_or_si256(lo, bit5);
      const __m256i hi_folded = _mm256_or_si256(hi, bit5);
      const std::uint64_t opens_at = bits_of(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo_folded, open_brace)),
                                             _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi_folded, open_brace)));
      const std::uint64_t closes_at = bits_of(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo_folded, close_brace)),
                                              _mm256_movemask_epi8(_mm256_cmpeq_epi8(hi_folded, close_brace)));
      const auto parity = static_cast<std::uint64_t>(_mm_cvtsi128_si64(
          _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(quotes)), ones, 0)));
      const std::uint64_t outside = outside_strings(parity, state);
      const std::uint64_t open = opens_at & outside;
      const std::uint64_t close = closes_at & outside;
      if (take_block(p, parity, open, close, static_cast<std::size_t>(__builtin_popcountll(open)),
                     static_cast<std::size_t>(__builtin_popcountll(close)), state, max_depth, ended)) {
        return ended;
      }
    }
    if (take_bytes(p, end, state, max_depth, ended)) return ended;
  }
}

bool wide_scan_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("pclmul") != 0 &&
         __builtin_cpu_supports("popcnt") != 0;
}
#endif

using SkipNested = NestedEnd (*)(const char*&, const char*, std::size_t);

// The widest scan this processor has.
SkipNested widest_skip_nested() {
#if defined(FW_JSON_MEMBERS_WIDE)
  static const bool wide = wide_scan_available();
  if (wide) return skip_nested_wide;
#endif
  return skip_nested_portable;
}

class MemberScanner {
 public:
  MemberScanner(std::string_view text, std::size_t max_depth, SkipNested skip_nested)
      : s_(text), max_depth_(max_depth), skip_nested_(skip_nested) {}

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
    const NestedEnd ended = skip_nested_(p, s_.data() + s_.size(), max_depth_);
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
  SkipNested skip_nested_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member) {
  return MemberScanner(text, max_depth, widest_skip_nested()).run(member);
}

std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member,
                                           MemberScan scan) {
  return MemberScanner(text, max_depth, scan == MemberScan::Widest ? widest_skip_nested() : skip_nested_portable)
      .run(member);
}

bool wide_member_scan_available() { return widest_skip_nested() != skip_nested_portable; }

}  // namespace formwork::data_source
