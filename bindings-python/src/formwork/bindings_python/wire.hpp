#pragma once
// The byte form in which every argument and result crosses the boundary to the host.
//
// Values are concatenated fields with no names, no padding and no header; numbers are
// big-endian. A `Reader` walks one buffer and stops at the first failure, keeping its
// message; a `Writer` appends to a growable byte vector. The record codecs generated from
// the interface table (wire_records.hpp) are written in terms of the tag types below, so a
// C++ member whose type does not match its declared wire type does not compile.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formwork/common/json_fwd.hpp"

namespace formwork::bindings_python::wire {

// The largest count or length the format can carry (a signed 32-bit number).
inline constexpr std::size_t MAX_COUNT = 2'147'483'647;
// Values sent by the host nest at most this deep (JSON values and command values).
inline constexpr std::size_t MAX_NESTING = 128;

class Reader {
 public:
  explicit Reader(std::string_view bytes) noexcept
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}
  Reader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::size_t remaining() const noexcept { return size_ - pos_; }
  bool failed() const noexcept { return error_.has_value(); }
  const std::string& error() const { return *error_; }

  // Records the first failure; later ones are ignored. Always returns false.
  bool fail(std::string message);

  bool u8(std::uint8_t& out);
  bool u32(std::uint32_t& out);
  bool i32(std::int32_t& out);
  bool u64(std::uint64_t& out);
  bool i64(std::int64_t& out);
  bool f64(double& out);
  bool boolean(bool& out);
  // A count or length: a non-negative signed 32-bit number.
  bool count(std::size_t& out);
  bool string(std::string& out);
  bool bytes(std::vector<std::uint8_t>& out);
  // A byte sequence left where it is: `out` views the reader's bytes.
  bool bytes(std::string_view& out);
  // The tag of an optional: true when a value follows.
  bool tag(bool& present);
  // A variant index checked against 1..variants; `name` words the failure.
  bool variant(std::string_view name, std::int32_t variants, std::int32_t& index);

  // Room to reserve for `n` elements of at least `min_size` bytes each: never more than the
  // remaining bytes can hold, so a huge count with nothing behind it allocates nothing.
  std::size_t reservable(std::size_t n, std::size_t min_size = 1) const noexcept {
    return std::min(n, remaining() / std::max<std::size_t>(min_size, 1));
  }

  // Nesting guard for recursive values.
  bool enter();
  void leave() noexcept { --depth_; }

 private:
  bool need(std::size_t n);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::optional<std::string> error_;
};

class Writer {
 public:
  Writer() = default;
  // Room for `reserve` bytes from the start: a report of several kilobytes is then written
  // without growing the vector a dozen times.
  explicit Writer(std::size_t reserve) {
    if (reserve != 0) out_.resize(reserve);
  }
  void u8(std::uint8_t v) { *room(1) = v; }
  void u32(std::uint32_t v) {
    std::uint8_t* p = room(4);
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
  }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f64(double v);
  void boolean(bool v) { u8(v ? 1 : 0); }
  // Throws `CountTooLarge` past MAX_COUNT.
  void count(std::size_t n);
  void string(std::string_view s);
  void bytes(const std::vector<std::uint8_t>& b);
  void tag(bool present) { u8(present ? 1 : 0); }
  void variant(std::int32_t index) { i32(index); }

  // The bytes written so far.
  std::vector<std::uint8_t> data() const {
    return std::vector<std::uint8_t>(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(used_));
  }
  std::vector<std::uint8_t> take() noexcept {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }

 private:
  // The next `n` bytes, to be written. The vector is kept at its full size and the bytes in
  // use are counted apart, so a write is a bounds check and a store (resizing the vector for
  // every number cost more than writing it).
  std::uint8_t* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    std::uint8_t* p = out_.data() + used_;
    used_ += n;
    return p;
  }
  // At least `n` more bytes of room: twice the size, and never less than 64 bytes.
  void grow(std::size_t n) { out_.resize(std::max({out_.size() * 2, used_ + n, std::size_t{64}})); }

  std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;
};

// A string, list, byte sequence or map longer than the format can carry.
struct CountTooLarge {
  std::size_t count;
};

// --- JSON values --------------------------------------------------------------------------

// Writes the internal JSON value as its wire enumeration (Null, Bool, Int, Float, String,
// Array, Object); object members go out sorted by key.
void write_json(Writer& w, const Json& value);
bool read_json(Reader& r, Json& out);

// --- wire types as tags -------------------------------------------------------------------

struct Str {};
struct Bool {};
struct U32 {};
struct U64 {};
struct I64 {};
struct F64 {};
struct ByteSeq {};
struct JsonV {};
template <class T>
struct Opt {};
template <class T>
struct List {};
template <class T>
struct Map {};
// A record, a field-less enumeration or a hand-written value kind, by its C++ type; its
// codec is the specialisation ValueCodec<T> (generated from the interface table, or written
// by hand in wire_custom.hpp).
template <class T>
struct Named {};
template <class T>
struct ValueCodec;

template <class Tag>
struct Codec;

// The fewest bytes one value of wire type `Tag` takes. A list reserves room for no more
// elements than the bytes left could hold at that size each, so the room reserved stays in
// proportion to the bytes received.
template <class Tag>
struct MinWireSize;
template <std::size_t N>
struct WireBytes : std::integral_constant<std::size_t, N> {};
template <>
struct MinWireSize<Str> : WireBytes<4> {};
template <>
struct MinWireSize<Bool> : WireBytes<1> {};
template <>
struct MinWireSize<U32> : WireBytes<4> {};
template <>
struct MinWireSize<U64> : WireBytes<8> {};
template <>
struct MinWireSize<I64> : WireBytes<8> {};
template <>
struct MinWireSize<F64> : WireBytes<8> {};
template <>
struct MinWireSize<ByteSeq> : WireBytes<4> {};
template <>
struct MinWireSize<JsonV> : WireBytes<4> {};
template <class T>
struct MinWireSize<Opt<T>> : WireBytes<1> {};
template <class T>
struct MinWireSize<List<T>> : WireBytes<4> {};
template <class T>
struct MinWireSize<Map<T>> : WireBytes<4> {};
template <class T>
struct MinWireSize<Named<T>> : WireBytes<ValueCodec<T>::MIN_WIRE_SIZE> {};

#define FW_WIRE_SCALAR(TAG, TYPE, WRITE, READ)                                 \
  template <>                                                                \
  struct Codec<TAG> {                                                        \
    template <class V>                                                       \
      requires std::same_as<V, TYPE>                                         \
    static void write(Writer& w, const V& v) { w.WRITE(v); }                  \
    template <class V>                                                       \
      requires std::same_as<V, TYPE>                                         \
    static bool read(Reader& r, V& v) { return r.READ(v); }                   \
  };
FW_WIRE_SCALAR(Str, std::string, string, string)
FW_WIRE_SCALAR(Bool, bool, boolean, boolean)
FW_WIRE_SCALAR(U32, std::uint32_t, u32, u32)
FW_WIRE_SCALAR(U64, std::uint64_t, u64, u64)
FW_WIRE_SCALAR(I64, std::int64_t, i64, i64)
FW_WIRE_SCALAR(F64, double, f64, f64)
FW_WIRE_SCALAR(ByteSeq, std::vector<std::uint8_t>, bytes, bytes)
#undef FW_WIRE_SCALAR

// A byte sequence read in place: the value views the bytes being read.
struct ByteView {};
template <>
struct Codec<ByteView> {
  static bool read(Reader& r, std::string_view& v) { return r.bytes(v); }
};

template <>
struct Codec<JsonV> {
  template <class V>
    requires std::same_as<V, Json>
  static void write(Writer& w, const V& v) { write_json(w, v); }
  template <class V>
    requires std::same_as<V, Json>
  static bool read(Reader& r, V& v) { return read_json(r, v); }
};

template <class T>
struct Codec<Opt<T>> {
  template <class V>
  static void write(Writer& w, const std::optional<V>& v) {
    w.tag(v.has_value());
    if (v) Codec<T>::write(w, *v);
  }
  template <class V>
  static bool read(Reader& r, std::optional<V>& v) {
    bool present = false;
    if (!r.tag(present)) return false;
    if (!present) {
      v.reset();
      return true;
    }
    V value{};
    if (!Codec<T>::read(r, value)) return false;
    v = std::move(value);
    return true;
  }
};

template <class T>
struct Codec<List<T>> {
  template <class V>
  static void write(Writer& w, const std::vector<V>& v) {
    w.count(v.size());
    for (const auto& item : v) Codec<T>::write(w, item);
  }
  template <class V>
  static bool read(Reader& r, std::vector<V>& v) {
    std::size_t n = 0;
    if (!r.count(n)) return false;
    v.clear();
    v.reserve(r.reservable(n, MinWireSize<T>::value));
    for (std::size_t i = 0; i < n; ++i) {
      V item{};
      if (!Codec<T>::read(r, item)) return false;
      v.push_back(std::move(item));
    }
    return true;
  }
};

// Maps are keyed by strings. They go out sorted by key, so equal maps give equal bytes; on
// reading, a repeated key keeps the later value.
// The value type of a string-keyed map (the project's order-keeping maps name it
// differently from the standard ones).
template <class M>
using mapped_t = std::decay_t<decltype(std::declval<const M&>().begin()->second)>;

template <class T>
struct Codec<Map<T>> {
  template <class M>
  static void write(Writer& w, const M& m) {
    std::vector<std::pair<std::string_view, const mapped_t<M>*>> entries;
    entries.reserve(m.size());
    for (const auto& [key, value] : m) entries.emplace_back(key, &value);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    w.count(entries.size());
    for (const auto& [key, value] : entries) {
      w.string(key);
      Codec<T>::write(w, *value);
    }
  }
  template <class M>
  static bool read(Reader& r, M& m) {
    std::size_t n = 0;
    if (!r.count(n)) return false;
    m = M{};
    for (std::size_t i = 0; i < n; ++i) {
      std::string key;
      mapped_t<M> value{};
      if (!r.string(key) || !Codec<T>::read(r, value)) return false;
      m.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
  }
};

template <class T>
struct Codec<Named<T>> {
  template <class V>
    requires std::same_as<V, T>
  static void write(Writer& w, const V& v) { ValueCodec<T>::write(w, v); }
  // A record a result keeps behind a handle (read through `*`) is written as the record.
  template <class V>
    requires(!std::same_as<V, T>) && requires(const V& v) {
      { *v } -> std::same_as<const T&>;
    }
  static void write(Writer& w, const V& v) { ValueCodec<T>::write(w, *v); }
  template <class V>
    requires std::same_as<V, T>
  static bool read(Reader& r, V& v) { return ValueCodec<T>::read(r, v); }
};

template <class T>
void write_value(Writer& w, const T& v) {
  ValueCodec<T>::write(w, v);
}
template <class T>
bool read_value(Reader& r, T& v) {
  return ValueCodec<T>::read(r, v);
}

// A field-less enumeration: its declared position, from 1. `count` is the number of
// variants and `name` words the failure.
template <class E>
void write_enum(Writer& w, E value) {
  w.variant(static_cast<std::int32_t>(value) + 1);
}
template <class E>
bool read_enum(Reader& r, std::string_view name, std::int32_t count, E& out) {
  std::int32_t index = 0;
  if (!r.variant(name, count, index)) return false;
  out = static_cast<E>(index - 1);
  return true;
}

// --- whole buffers ------------------------------------------------------------------------

std::string junk_message(std::size_t left);

// Decodes one argument that fills a whole buffer. Returns the reader's failure message, or
// "junk data left in buffer after lifting (count: N)" when bytes are left over.
template <class Tag, class V>
std::optional<std::string> decode(std::string_view bytes, V& out) {
  Reader r(bytes);
  if (!Codec<Tag>::read(r, out)) return r.error();
  if (r.remaining() != 0) return junk_message(r.remaining());
  return std::nullopt;
}

template <class Tag, class V>
std::vector<std::uint8_t> encode(const V& value, std::size_t reserve = 0) {
  Writer w(reserve);
  Codec<Tag>::write(w, value);
  return w.take();
}

// The wire form of the error of every fallible operation: variant 1 (Engine) and the
// message.
std::vector<std::uint8_t> encode_validation_error(std::string_view message);

}  // namespace formwork::bindings_python::wire
