#include "formwork/cel/value.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

namespace formwork::cel {

namespace {
const std::string kEmpty;
const std::vector<Value> kEmptyList;

template <class T>
std::shared_ptr<const void> box(T v) {
  return std::make_shared<const T>(std::move(v));
}
}  // namespace

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.s_.b = b;
  return v;
}
Value Value::integer(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.s_.i = i;
  return v;
}
Value Value::uinteger(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::Uint;
  v.s_.u = u;
  return v;
}
Value Value::dbl(double d) {
  Value v;
  v.kind_ = Kind::Double;
  v.s_.d = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.p_ = box(std::move(s));
  return v;
}
Value Value::bytes(std::string b) {
  Value v = string(std::move(b));
  v.kind_ = Kind::Bytes;
  return v;
}
Value Value::type(std::string name) {
  Value v = string(std::move(name));
  v.kind_ = Kind::Type;
  return v;
}
Value Value::error(std::string message) {
  Value v = string(std::move(message));
  v.kind_ = Kind::Error;
  return v;
}
Value Value::unknown() {
  Value v;
  v.kind_ = Kind::Unknown;
  return v;
}
Value Value::list(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.p_ = box(std::move(items));
  return v;
}
Value Value::map(std::shared_ptr<const MapValue> m) {
  Value v;
  v.kind_ = Kind::Map;
  v.p_ = m ? std::shared_ptr<const void>(std::move(m)) : std::make_shared<const MapValue>();
  return v;
}
Value Value::duration(Instant d) {
  Value v;
  v.kind_ = Kind::Duration;
  v.s_.i = d.seconds;
  v.nanos_ = d.nanos;
  return v;
}
Value Value::timestamp(Instant t) {
  Value v = duration(t);
  v.kind_ = Kind::Timestamp;
  return v;
}

const std::string& Value::as_string() const {
  return p_ ? *static_cast<const std::string*>(p_.get()) : kEmpty;
}
const std::vector<Value>& Value::as_list() const {
  return p_ ? *static_cast<const std::vector<Value>*>(p_.get()) : kEmptyList;
}
const MapValue& Value::as_map() const { return *static_cast<const MapValue*>(p_.get()); }

// Called when this value holds the last reference to a list or map. Each payload whose last
// reference is about to go has its nested lists and maps taken over (one more reference each)
// before it is freed, so freeing it only drops references and never descends; the taken-over
// payloads are then released the same way, from an explicit worklist.
void Value::release_nested() noexcept {
  std::vector<std::pair<Kind, std::shared_ptr<const void>>> pending;
  pending.emplace_back(kind_, std::move(p_));
  const auto take = [&pending](const Value& child) {
    if ((child.kind_ == Kind::List || child.kind_ == Kind::Map) && child.p_.use_count() == 1)
      pending.emplace_back(child.kind_, child.p_);
  };
  while (!pending.empty()) {
    auto [kind, payload] = std::move(pending.back());
    pending.pop_back();
    if (kind == Kind::List) {
      for (const Value& item : *static_cast<const std::vector<Value>*>(payload.get())) take(item);
    } else {
      for (const auto& [key, value] : static_cast<const MapValue*>(payload.get())->entries()) {
        take(key);
        take(value);
      }
    }
  }
}

std::string_view Value::type_name() const {
  switch (kind_) {
    case Kind::Null: return "null_type";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Uint: return "uint";
    case Kind::Double: return "double";
    case Kind::String: return "string";
    case Kind::Bytes: return "bytes";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    case Kind::Duration: return "google.protobuf.Duration";
    case Kind::Timestamp: return "google.protobuf.Timestamp";
    case Kind::Type: return "type";
    case Kind::Unknown: return "unknown";
    case Kind::Error: return "error";
  }
  return "unknown";
}

// ---- map ----

namespace {
// Numeric keys are folded so that 1, 1u and 1.0 meet: tag 1 holds an int64 value,
// tag 2 a uint64 above the int64 range.
struct Key {
  std::uint8_t tag = 0;  // 0 bool, 1 int, 2 big uint, 3 string
  std::uint64_t num = 0;
  std::string_view str;
  bool operator==(const Key& o) const { return tag == o.tag && num == o.num && str == o.str; }
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    return std::hash<std::string_view>{}(k.str) ^ (std::hash<std::uint64_t>{}(k.num) * 31u + k.tag);
  }
};

bool make_key(const Value& v, bool lookup, Key& out) {
  switch (v.kind()) {
    case Kind::Bool: out = {0, v.as_bool() ? 1u : 0u, {}}; return true;
    case Kind::Int: out = {1, static_cast<std::uint64_t>(v.as_int()), {}}; return true;
    case Kind::Uint:
      if (v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        out = {1, v.as_uint(), {}};
      else
        out = {2, v.as_uint(), {}};
      return true;
    case Kind::Double: {
      if (!lookup) return false;
      double d = v.as_double();
      if (!std::isfinite(d) || d != std::trunc(d)) return false;
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        out = {1, static_cast<std::uint64_t>(static_cast<std::int64_t>(d)), {}};
        return true;
      }
      if (d >= 0 && d < 18446744073709551616.0) {
        out = {2, static_cast<std::uint64_t>(d), {}};
        return true;
      }
      return false;
    }
    case Kind::String: out = {3, 0, v.as_string()}; return true;
    default: return false;
  }
}
}  // namespace

struct MapValue::Index {
  std::unordered_map<Key, std::size_t, KeyHash> map;
};

MapValue::MapValue() : index_(std::make_unique<Index>()) {}
MapValue::~MapValue() = default;
MapValue::MapValue(MapValue&&) noexcept = default;
MapValue& MapValue::operator=(MapValue&&) noexcept = default;

bool MapValue::insert(Value key, Value value) {
  Key k;
  if (!make_key(key, false, k)) return false;
  if (index_->map.count(k)) return false;
  entries_.emplace_back(std::move(key), std::move(value));
  // The string view points into the shared payload the entry keeps alive.
  make_key(entries_.back().first, false, k);
  index_->map.emplace(k, entries_.size() - 1);
  return true;
}

const Value* MapValue::find(const Value& key) const {
  Key k;
  if (!make_key(key, true, k)) return nullptr;
  auto it = index_->map.find(k);
  return it == index_->map.end() ? nullptr : &entries_[it->second].second;
}

const Value* MapValue::find(std::string_view key) const {
  auto it = index_->map.find(Key{3, 0, key});
  return it == index_->map.end() ? nullptr : &entries_[it->second].second;
}

// ---- equality ----

namespace {
bool numeric_equal(const Value& a, const Value& b) {
  if (a.kind() == Kind::Int && b.kind() == Kind::Uint)
    return a.as_int() >= 0 && static_cast<std::uint64_t>(a.as_int()) == b.as_uint();
  if (a.kind() == Kind::Uint && b.kind() == Kind::Int) return numeric_equal(b, a);
  if (a.kind() == b.kind() && a.kind() == Kind::Int) return a.as_int() == b.as_int();
  if (a.kind() == b.kind() && a.kind() == Kind::Uint) return a.as_uint() == b.as_uint();
  return compare_with_double(a, b) == 0;
}

bool is_number(Kind k) { return k == Kind::Int || k == Kind::Uint || k == Kind::Double; }
}  // namespace

int compare_with_double(const Value& a, const Value& b) {
  if (b.kind() != Kind::Double) {
    int r = compare_with_double(b, a);
    return r == 2 ? 2 : -r;
  }
  const double y = b.as_double();
  if (std::isnan(y)) return 2;
  double x;
  if (a.kind() == Kind::Int) {
    // The integer range's ends as doubles: -2^63 and 2^63.
    if (y < -9223372036854775808.0) return 1;
    if (y > 9223372036854775808.0) return -1;
    x = static_cast<double>(a.as_int());
  } else if (a.kind() == Kind::Uint) {
    if (y < 0) return 1;
    if (y > 18446744073709551616.0) return -1;
    x = static_cast<double>(a.as_uint());
  } else {
    x = a.as_double();
    if (std::isnan(x)) return 2;
  }
  return x < y ? -1 : (y < x ? 1 : 0);
}

bool equal(const Value& a, const Value& b, CompareMeter* meter) {
  if (is_number(a.kind()) && is_number(b.kind())) return numeric_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::String:
    case Kind::Bytes:
    case Kind::Type:
      if (meter) meter->used += std::min(a.as_string().size(), b.as_string().size()) / 16;
      return a.as_string() == b.as_string();
    case Kind::Duration:
    case Kind::Timestamp:
      return a.as_instant().seconds == b.as_instant().seconds &&
             a.as_instant().nanos == b.as_instant().nanos;
    case Kind::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (meter && (++meter->used, meter->spent())) return false;
        if (!equal(x[i], y[i], meter)) return false;
      }
      return true;
    }
    case Kind::Map: {
      const auto& x = a.as_map();
      const auto& y = b.as_map();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x.entries()) {
        if (meter && (++meter->used, meter->spent())) return false;
        const Value* w = y.find(k);
        if (!w || !equal(v, *w, meter)) return false;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace formwork::cel
