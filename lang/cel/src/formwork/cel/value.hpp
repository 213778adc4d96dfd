#pragma once
// CEL values: one small handle type over scalars and shared immutable payloads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formwork::cel {

enum class Kind : std::uint8_t {
  Null,
  Bool,
  Int,
  Uint,
  Double,
  String,
  Bytes,
  List,
  Map,
  Duration,
  Timestamp,
  Type,
  Unknown,  // the value depends on an input the caller marked unknown
  Error,    // only inside an evaluation; never returned by evaluate()
};

// Seconds and nanoseconds, both carrying the sign of the whole (for durations) or
// seconds since the epoch and a non-negative nanosecond part (for timestamps).
struct Instant {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};

class MapValue;

class Value {
 public:
  Value() = default;  // null
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Lists and maps nested thousands deep are released without one stack frame per level.
  ~Value() {
    if ((kind_ == Kind::List || kind_ == Kind::Map) && p_.use_count() == 1) release_nested();
  }
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  static Value uinteger(std::uint64_t u);
  static Value dbl(double d);
  static Value string(std::string s);
  static Value bytes(std::string b);
  static Value list(std::vector<Value> items);
  static Value map(std::shared_ptr<const MapValue> m);
  static Value duration(Instant d);
  static Value timestamp(Instant t);
  static Value type(std::string name);
  static Value unknown();
  static Value error(std::string message);

  Kind kind() const { return kind_; }
  bool is_error() const { return kind_ == Kind::Error; }
  bool is_unknown() const { return kind_ == Kind::Unknown; }
  bool as_bool() const { return s_.b; }
  std::int64_t as_int() const { return s_.i; }
  std::uint64_t as_uint() const { return s_.u; }
  double as_double() const { return s_.d; }
  Instant as_instant() const { return {s_.i, nanos_}; }
  // String, bytes, type name and error message.
  const std::string& as_string() const;
  const std::vector<Value>& as_list() const;
  const MapValue& as_map() const;

  // Source offset of an error value (0 when not yet placed).
  std::uint32_t error_offset() const { return static_cast<std::uint32_t>(nanos_); }
  void set_error_offset(std::uint32_t at) { nanos_ = static_cast<std::int32_t>(at); }

  // The CEL type name of the value ("int", "list", "google.protobuf.Duration", ...).
  std::string_view type_name() const;

 private:
  void release_nested() noexcept;

  Kind kind_ = Kind::Null;
  std::int32_t nanos_ = 0;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
  } s_{};
  std::shared_ptr<const void> p_;
};

// A map keeps its entries in insertion order and looks keys up by hash. Keys are bool,
// int, uint or string; int, uint and integral double keys that are numerically equal
// find the same entry.
class MapValue {
 public:
  MapValue();
  ~MapValue();
  MapValue(MapValue&&) noexcept;
  MapValue& operator=(MapValue&&) noexcept;
  // False when the key is already present or is not a valid key type.
  bool insert(Value key, Value value);
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;  // a string key
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<Value, Value>>& entries() const { return entries_; }

 private:
  struct Index;
  std::vector<std::pair<Value, Value>> entries_;
  std::unique_ptr<Index> index_;
};

// Orders an int, uint or double against a double as CEL does: a double beyond the integer
// type's range is above or below every integer of it; otherwise the integer is converted to
// double (with rounding) and the doubles compared. -1, 0, 1, or 2 when NaN is involved.
int compare_with_double(const Value& a, const Value& b);

// The work of comparisons: one unit per member visited and per 16 bytes of text compared. A
// comparison stops walking where it is once `used` passes `allowance` (a list built by doubling
// another is small to build but exponential to walk), and its answer then means nothing: the
// caller charges `used` to its budget, which is then spent.
struct CompareMeter {
  std::uint64_t used = 0;
  std::uint64_t allowance = UINT64_MAX;
  bool spent() const { return used > allowance; }
};

// CEL equality (heterogeneous across int, uint and double; deep on lists and maps).
// Returns false for values of different kinds, and once `meter` (when given) is spent.
bool equal(const Value& a, const Value& b, CompareMeter* meter = nullptr);

}  // namespace formwork::cel
