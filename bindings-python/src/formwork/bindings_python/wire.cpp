/*
 * Decodes and encodes the primitive wire values, and JSON trees on top of them, by moving a
 * position through a byte buffer or appending to a growing one. The reading methods return false
 * on failure, and `need` keeps refusing once an error is recorded, so callers chain reads with
 * `||` and give up at the first false. `u32` and `u64` assemble the bits that the signed, floating
 * and length forms then convert. `read_json` and `write_json` recurse once per nested value and
 * must agree on the numbers in `JsonIndex`.
 */
#include "formwork/bindings_python/wire.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::bindings_python::wire {

// The constant false lets a caller record the message and leave in one statement, `return
// fail(...)`.
bool Reader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
  return false;
}

bool Reader::need(std::size_t n) {
  if (failed()) return false;
  // Compares against what is left instead of adding `n` to the position, so a huge `n` cannot
  // overflow the sum. Nothing is consumed here; each caller advances `pos_` itself.
  if (remaining() < n)
    return fail(fmt::format("not enough bytes remaining in buffer ({} < {})", remaining(), n));
  return true;
}

bool Reader::u8(std::uint8_t& out) {
  if (!need(1)) return false;
  out = data_[pos_++];
  return true;
}

bool Reader::u32(std::uint32_t& out) {
  if (!need(4)) return false;
  // The first byte is the most significant: 00 00 01 02 gives 1 * 256 + 2 = 258.
  out = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
        (std::uint32_t{data_[pos_ + 2]} << 8) | std::uint32_t{data_[pos_ + 3]};
  pos_ += 4;
  return true;
}

bool Reader::i32(std::int32_t& out) {
  std::uint32_t u = 0;
  if (!u32(u)) return false;
  // Keeps the bit pattern as two's complement, so FF FF FF FF reads as -1.
  out = static_cast<std::int32_t>(u);
  return true;
}

bool Reader::u64(std::uint64_t& out) {
  if (!need(8)) return false;
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | data_[pos_ + k];
  pos_ += 8;
  out = v;
  return true;
}

bool Reader::i64(std::int64_t& out) {
  std::uint64_t u = 0;
  if (!u64(u)) return false;
  out = static_cast<std::int64_t>(u);
  return true;
}

bool Reader::f64(double& out) {
  std::uint64_t u = 0;
  if (!u64(u)) return false;
  out = std::bit_cast<double>(u);
  return true;
}

bool Reader::boolean(bool& out) {
  std::uint8_t b = 0;
  if (!u8(b)) return false;
  if (b > 1) return fail("unexpected byte for Boolean");
  out = b == 1;
  return true;
}

bool Reader::count(std::size_t& out) {
  std::int32_t n = 0;
  if (!i32(n)) return false;
  // Lengths are signed on the wire, so 80 00 00 00 and above arrive negative and are refused here,
  // before the cast could turn them into enormous sizes.
  if (n < 0) return fail("out of range integral type conversion attempted");
  out = static_cast<std::size_t>(n);
  return true;
}

bool Reader::string(std::string& out) {
  std::size_t n = 0;
  // The length must fit in the buffer before the UTF-8 check looks at the bytes; `out` is assigned
  // only once both have passed.
  if (!count(n) || !need(n)) return false;
  // Worded as the host's decoder words it, like the template reader's check.
  if (auto fault = template_model::parser::utf8_error(
          std::string_view(reinterpret_cast<const char*>(data_ + pos_), n)))
    return fail(std::move(*fault));
  out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool Reader::bytes(std::vector<std::uint8_t>& out) {
  std::string_view view;
  if (!bytes(view)) return false;
  out.assign(view.begin(), view.end());
  return true;
}

bool Reader::bytes(std::string_view& out) {
  std::size_t n = 0;
  if (!count(n)) return false;
  // The bytes are taken one at a time: a sequence that runs past the end fails on the
  // first missing byte, after the ones that were there.
  if (n > remaining()) {
    // Moving to the end first makes the message report the missing byte: a length of 10 with 3
    // bytes left gives "(0 < 1)", where `string` would give "(3 < 10)".
    pos_ = size_;
    return need(1);
  }
  // No copy is made, so the view is valid only as long as the buffer the reader was built on.
  out = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool Reader::tag(bool& present) {
  std::uint8_t b = 0;
  if (!u8(b)) return false;
  if (b > 1) return fail("unexpected tag byte for Option");
  present = b == 1;
  return true;
}

bool Reader::variant(std::string_view name, std::int32_t variants, std::int32_t& index) {
  if (!i32(index)) return false;
  // Indexes start at 1, so 0 is refused too. `index` has already been overwritten when this fails.
  if (index < 1 || index > variants) return fail(fmt::format("Invalid {} enum value: {}", name, index));
  return true;
}

bool Reader::enter() {
  // Depth starts at 0, so 128 open levels are accepted and the 129th fails. This bounds the
  // recursion that input can cause.
  if (depth_ >= MAX_NESTING)
    return fail(fmt::format("value nested deeper than {} levels", MAX_NESTING));
  ++depth_;
  return true;
}

void Writer::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

void Writer::count(std::size_t n) {
  // Must come before the cast: 2147483648 would otherwise go out as a negative length.
  if (n > MAX_COUNT) throw CountTooLarge{n};
  i32(static_cast<std::int32_t>(n));
}

void Writer::string(std::string_view s) {
  count(s.size());
  // An empty view may hold a null pointer, which must not be handed to `memcpy`.
  if (!s.empty()) std::memcpy(room(s.size()), s.data(), s.size());
}

void Writer::bytes(const std::vector<std::uint8_t>& b) {
  count(b.size());
  if (!b.empty()) std::memcpy(room(b.size()), b.data(), b.size());
}

// --- JSON values --------------------------------------------------------------------------

namespace {

// These numbers are the wire format itself. `kObject` also serves as the upper bound when reading,
// so it has to stay the largest.
enum JsonIndex : std::int32_t {
  kNull = 1,
  kBool = 2,
  kInt = 3,
  kFloat = 4,
  kString = 5,
  kArray = 6,
  kObject = 7,
};

}  // namespace

void write_json(Writer& w, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      w.variant(kNull);
      return;
    case Json::value_t::boolean:
      w.variant(kBool);
      w.boolean(value.get<bool>());
      return;
    case Json::value_t::number_integer:
      w.variant(kInt);
      w.i64(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The format has no unsigned kind. 9223372036854775807 still goes out as Int;
      // 9223372036854775808 goes out as Float, where large values are rounded to the nearest
      // double.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        w.variant(kInt);
        w.i64(static_cast<std::int64_t>(u));
      } else {
        w.variant(kFloat);
        w.f64(static_cast<double>(u));
      }
      return;
    }
    case Json::value_t::number_float:
      w.variant(kFloat);
      w.f64(value.get<double>());
      return;
    case Json::value_t::string:
      w.variant(kString);
      w.string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
      w.variant(kArray);
      w.count(value.size());
      for (const auto& item : value) write_json(w, item);
      return;
    case Json::value_t::object: {
      w.variant(kObject);
      // Holds views and pointers into `value`, so sorting moves no JSON. Keys compare by byte,
      // which puts "B" before "a".
      std::vector<std::pair<std::string_view, const Json*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      w.count(members.size());
      for (const auto& [key, member] : members) {
        w.string(key);
        write_json(w, *member);
      }
      return;
    }
    case Json::value_t::binary:
      // Never produced by the readers; carried as null rather than dropped silently.
      w.variant(kNull);
      return;
  }
}

bool read_json(Reader& r, Json& out) {
  std::int32_t index = 0;
  if (!r.variant("JsonValueEnum", kObject, index)) return false;
  switch (index) {
    case kNull:
      out = nullptr;
      return true;
    case kBool: {
      bool b = false;
      if (!r.boolean(b)) return false;
      out = b;
      return true;
    }
    case kInt: {
      std::int64_t v = 0;
      if (!r.i64(v)) return false;
      out = v;
      return true;
    }
    case kFloat: {
      double v = 0;
      if (!r.f64(v)) return false;
      out = v;
      return true;
    }
    case kString: {
      std::string s;
      if (!r.string(s)) return false;
      out = std::move(s);
      return true;
    }
    case kArray: {
      std::size_t n = 0;
      // Only arrays and objects take a level; scalars inside the deepest container are still
      // accepted.
      if (!r.count(n) || !r.enter()) return false;
      Json array = Json::array();
      // Each item starts with a 4-byte index, so a claimed million items with 40 bytes left
      // reserves room for 10.
      array.get_ref<Json::array_t&>().reserve(r.reservable(n, 4));
      for (std::size_t i = 0; i < n; ++i) {
        Json item;
        if (!read_json(r, item)) return false;
        array.push_back(std::move(item));
      }
      // Reached only on success. The failing returns leave the level taken, which does no harm
      // because the failed reader refuses further reads.
      r.leave();
      out = std::move(array);
      return true;
    }
    case kObject: {
      std::size_t n = 0;
      if (!r.count(n) || !r.enter()) return false;
      Json object = Json::object();
      for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        Json member;
        if (!r.string(key) || !read_json(r, member)) return false;
        object[key] = std::move(member);  // a repeated key keeps the later value
      }
      r.leave();
      out = std::move(object);
      return true;
    }
    // Not reached, because `variant` has limited the index to 1..7. A new kind needs its own case:
    // this return records no message, and `decode` reads the message after a false.
    default:
      return false;
  }
}

std::string junk_message(std::size_t left) {
  return fmt::format("junk data left in buffer after lifting (count: {})", left);
}

// For "bad" the bytes are 00 00 00 01, then 00 00 00 03, then 62 61 64.
std::vector<std::uint8_t> encode_validation_error(std::string_view message) {
  Writer w;
  w.variant(1);
  w.string(message);
  return w.take();
}

}  // namespace formwork::bindings_python::wire
