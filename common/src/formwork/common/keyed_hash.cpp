#include "formwork/common/keyed_hash.hpp"

#include <cstring>
#include <random>

namespace formwork {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t width) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

// The last `n` (< 8) bytes at `p` as a little-endian word, read with at most two loads. With
// `back` (the text holds eight bytes before the end of the run) the word is read ending at the
// run's end and shifted down; otherwise two possibly overlapping loads cover the run.
std::uint64_t tail_bytes(const unsigned char* p, std::size_t n, bool back) {
  if (n == 0) return 0;
  if (back) return load_le(p + n - 8, 8) >> (8 * (8 - n));
  if (n >= 4) return load_le(p, 4) | (load_le(p + n - 4, 4) << (8 * (n - 4)));
  return static_cast<std::uint64_t>(p[0]) | (static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2))) |
         (static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1)));
}

HashKey draw_key() {
  std::random_device rd;
  auto word = [&rd] {
    return (static_cast<std::uint64_t>(rd()) << 32) ^ static_cast<std::uint64_t>(rd());
  };
  return HashKey{word(), word()};
}

}  // namespace

const HashKey& process_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

std::uint64_t keyed_hash(std::string_view bytes) noexcept {
  const HashKey& k = process_hash_key();
  SipState s{k.k0 ^ 0x736f6d6570736575ULL, k.k1 ^ 0x646f72616e646f6dULL, k.k0 ^ 0x6c7967656e657261ULL,
             k.k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  const std::uint64_t tail_len = static_cast<std::uint64_t>(n) << 56;
  while (n >= 8) {
    std::uint64_t m = 0;
    std::memcpy(&m, p, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
    p += 8;
    n -= 8;
  }
  std::uint64_t last = tail_len | tail_bytes(p, n, bytes.size() >= 8);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace formwork
