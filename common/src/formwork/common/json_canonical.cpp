#include "formwork/common/json_canonical.hpp"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "formwork/common/json.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace formwork {

namespace {

std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t number_hash(double d) noexcept {
  if (d == 0) d = 0;  // -0 and 0 are equal
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return mix(bits);
}

std::uint64_t hash_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return number_hash(v.get<double>());
    case Json::value_t::string:
      return keyed_hash(v.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return v.get<bool>() ? 0x51ed27 : 0x2b7e15;
    case Json::value_t::array: {
      std::uint64_t h = mix(0xa1 + v.size());
      for (const Json& e : v) h = mix(h ^ hash_of(e));
      return h;
    }
    case Json::value_t::object: {
      // Members combine by addition, so their order does not count.
      std::uint64_t h = mix(0x0b + v.size());
      for (auto it = v.begin(); it != v.end(); ++it) h += mix(keyed_hash(it.key()) ^ mix(hash_of(*it) + 1));
      return mix(h);
    }
    default:
      return static_cast<std::uint64_t>(v.type());
  }
}

struct ItemHash {
  std::size_t operator()(const Json* v) const { return json_hash(*v); }
};
struct ItemEqual {
  bool operator()(const Json* a, const Json* b) const { return json_equal(*a, *b); }
};

}  // namespace

bool json_equal(const Json& a, const Json& b, NumberEquality numbers) {
  if (a.is_number() && b.is_number()) {
    if (numbers == NumberEquality::WithinKind && a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i], numbers)) return false;
    return true;
  }
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_equal(*it, *other, numbers)) return false;
    }
    return true;
  }
  return a == b;
}

std::size_t json_hash(const Json& value) { return static_cast<std::size_t>(hash_of(value)); }

std::optional<std::size_t> first_repeated_item(const Json& array) {
  if (!array.is_array()) return std::nullopt;
  std::unordered_set<const Json*, ItemHash, ItemEqual> seen;
  seen.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const Json& item = array[i];
    if (item.is_null()) continue;
    if (!seen.insert(&item).second) return i;
  }
  return std::nullopt;
}

}  // namespace formwork
