#pragma once
// The document type rules are evaluated over: JSON/YAML data with ordered, hash-indexed maps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace formwork::guard {

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, Float, String, List, Map };

  Value() = default;
  static Value boolean(bool b);
  static Value integer(int64_t i);
  static Value floating(double d);
  static Value string(std::string s);
  static Value list();
  static Value map();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_list() const { return kind_ == Kind::List; }
  bool is_map() const { return kind_ == Kind::Map; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float; }

  bool as_bool() const { return b_; }
  int64_t as_int() const { return i_; }
  double as_float() const { return kind_ == Kind::Int ? static_cast<double>(i_) : d_; }
  const std::string& as_string() const { return s_; }

  // Lists.
  const std::vector<Value>& items() const { return items_; }
  void push_back(Value v) { items_.push_back(std::move(v)); }

  // Maps: keys keep insertion order; lookups are hashed. Setting a present key replaces its value.
  size_t size() const { return kind_ == Kind::Map ? keys_.size() : items_.size(); }
  const std::vector<std::string>& keys() const { return keys_; }
  const Value& value_at(size_t i) const { return items_[i]; }
  const Value* find(std::string_view key) const;
  void set(std::string key, Value v);

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  std::vector<Value> items_;        // list items, or map values parallel to keys_
  std::vector<std::string> keys_;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view k) const noexcept { return std::hash<std::string_view>{}(k); }
  };
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
};

// Documents deeper than this are not compared or rendered past it (readers bound nesting).
inline constexpr uint32_t kMaxValueDepth = 512;

// Deep equality with numbers compared by value (1 == 1.0) and maps compared regardless of order.
// Values nested deeper than kMaxValueDepth are unequal.
bool equal(const Value& a, const Value& b);
// The same, adding to `work` one unit per list item or map entry visited and per 64 bytes of
// text compared, so that callers can charge comparisons by the size of what they compare.
bool equal(const Value& a, const Value& b, uint64_t& work);

// A compact JSON rendering (strings escaped), used in messages and tests; "..." past kMaxValueDepth.
std::string to_json(const Value& v);

// JSON text to a Value, nesting bounded by max_depth; returns an error text, empty on success.
std::string parse_json(std::string_view text, Value& out, uint32_t max_depth = 256);

}  // namespace formwork::guard
