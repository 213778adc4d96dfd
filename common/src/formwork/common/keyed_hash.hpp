#pragma once
// A keyed hash for text that callers control (template keys, document members).
//
// A fixed, public hash function lets an input be built whose keys all land in one bucket and
// turns every hashed lookup into a scan. This one mixes a key drawn once per process from the
// system's random source into SipHash-1-3, so colliding keys cannot be prepared in advance.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formwork {

// The per-process key (two 64-bit words), drawn on first use.
struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};
const HashKey& process_hash_key();

// SipHash-1-3 of the bytes under the per-process key.
std::uint64_t keyed_hash(std::string_view bytes) noexcept;

// A transparent hasher for string keys of hashed containers.
struct KeyedStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return keyed_hash(s); }
  std::size_t operator()(const std::string& s) const noexcept { return keyed_hash(s); }
  std::size_t operator()(const char* s) const noexcept { return keyed_hash(s); }
};

}  // namespace formwork
