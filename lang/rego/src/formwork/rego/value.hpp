#pragma once
// The one value type of the interpreter: null, boolean, number (64-bit integer, double, or a
// wider integer or longer decimal; equal when numerically equal), string, array, set and object (keys of any kind). Values are
// immutable; composite parts are shared, so copying a value is cheap. Sets and objects are kept
// sorted in the total order, which makes equality, ordering and lookup independent of the order
// in which members were added.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formwork::rego {

class Value;
class BoundedText;  // bounded_text.hpp
using Entry = std::pair<Value, Value>;
struct BigNumber;  // bignum.hpp

namespace detail {
// The start of every string, collection and wide number a value holds: how many values hold
// it, which kind of value it is, and its hash once computed (0 until then).
struct Shared {
  explicit Shared(std::uint8_t k) noexcept : kind(k) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  mutable std::atomic<std::uint32_t> refs{1};
  std::uint8_t kind;
  mutable std::atomic<std::size_t> hash{0};
};

// The shared part of a string.
struct TextPayload : Shared {
  explicit TextPayload(std::string d) : Shared(3), data(std::move(d)) {}
  std::string data;
};
extern const std::string kEmptyText;
}  // namespace detail

class Value {
 public:
  // Kinds in the order of the total order between kinds.
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Set };

  Value() noexcept = default;  // null
  Value(const Value& o) noexcept : kind_(o.kind_), int_(o.int_), b_(o.b_), counted_(o.counted_), u_(o.u_) {
    if (counted_) u_.p->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // A moved-from value keeps its kind and scalar, without the shared part.
  Value(Value&& o) noexcept : kind_(o.kind_), int_(o.int_), b_(o.b_), counted_(o.counted_), u_(o.u_) {
    o.let_part_go();
  }
  // A value may take one that lives inside its own shared part: what it takes is held before
  // what it had is let go.
  Value& operator=(const Value& o) noexcept {
    Value held(o);
    return *this = std::move(held);
  }
  Value& operator=(Value&& o) noexcept {
    const Kind kind = o.kind_;
    const bool is_int = o.int_;
    const bool b = o.b_;
    const bool counted = o.counted_;
    const Word u = o.u_;
    o.let_part_go();
    drop();
    kind_ = kind;
    int_ = is_int;
    b_ = b;
    counted_ = counted;
    u_ = u;
    return *this;
  }
  // Arrays, sets and objects nested thousands deep are released without one stack frame per level.
  ~Value() { drop(); }
  // The same value without a reference of its own to the shared part: for a list that holds a
  // value only while another holder keeps it (the evaluator's arguments of a call in progress).
  // Copies made of it hold references as usual; it is let go with `forget`, never dropped.
  static Value borrowed(const Value& v) noexcept {
    Value b;
    b.kind_ = v.kind_;
    b.int_ = v.int_;
    b.b_ = v.b_;
    b.counted_ = v.counted_;
    b.u_ = v.u_;
    return b;
  }
  // Lets a borrowed value go without giving back the reference it never took: null afterwards.
  void forget() noexcept {
    kind_ = Kind::Null;
    counted_ = false;
    u_.p = nullptr;
  }
  static Value null() { return Value(); }
  static Value boolean(bool b) noexcept {
    Value v;
    v.kind_ = Kind::Bool;
    v.b_ = b;
    return v;
  }
  static Value integer(std::int64_t i) noexcept {
    Value v;
    v.kind_ = Kind::Number;
    v.int_ = true;
    v.u_.i = i;
    return v;
  }
  static Value number(double d);  // kept as a double even when integral
  // A number no 64-bit integer or double holds exactly, with its nearest double (bignum.hpp
  // makes these).
  static Value big(BigNumber&& n, double approx);
  static Value string(std::string s);
  // A text shorter than 64 bytes as the process's one value of it, so that the names modules
  // write and the keys a host writes into its documents are one shared part, equal at a glance;
  // a longer text, or one past the number of texts kept, is made as by `string`.
  static Value interned(std::string_view text);
  static Value array(std::vector<Value> items);
  static Value set(std::vector<Value> members);     // sorted and deduplicated here
  static Value object(std::vector<Entry> entries);  // sorted here; a later duplicate key wins
  // For members already sorted and unique (the result of another set or object).
  static Value sorted_set(std::vector<Value> members);
  static Value sorted_object(std::vector<Entry> entries);
  // An object whose members `read` produces the first time anything asks for them (once,
  // whichever thread asks first; the kind is known without reading). `read` returns an
  // object (anything else reads as the empty object); what it throws reaches the caller that
  // asked, and a later question tries again.
  static Value deferred_object(std::function<Value()> read);
  // True for a deferred object whose members have not been read yet.
  bool is_unread() const;
  // The shared part's address: the same for values that share their string or collection,
  // found without reading a deferred object; null for values without one.
  const void* identity() const noexcept { return counted_ ? u_.p : nullptr; }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_set() const { return kind_ == Kind::Set; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return b_; }
  bool is_int() const { return kind_ == Kind::Number && int_; }
  std::int64_t as_int() const { return int_ ? u_.i : 0; }
  double as_double() const { return int_ ? static_cast<double>(u_.i) : (counted_ ? big_approx() : u_.d); }
  bool is_big() const { return kind_ == Kind::Number && counted_; }
  const BigNumber& big_number() const;
  // True when the number is integral and fits 64 bits (an integer, or a double without
  // fraction in range).
  bool integral(std::int64_t* out) const;
  const std::string& as_string() const {
    return kind_ == Kind::String ? static_cast<const detail::TextPayload*>(u_.p)->data : detail::kEmptyText;
  }
  const std::vector<Value>& items() const;  // array elements or set members
  const std::vector<Entry>& entries() const;
  // The array elements or set members, moved out when no other value shares them (a copy
  // otherwise); the value is null afterwards.
  std::vector<Value> take_items() &&;
  std::size_t size() const;

  const Value* find(const Value& key) const;  // object member
  // The same member, looked for first where `hint` says the key sat in the last object this
  // lookup read (objects of one shape keep a key at one place); `hint` learns the place found.
  const Value* find(const Value& key, std::atomic<std::uint32_t>& hint) const;
  bool has(const Value& member) const;         // set member
  // Array element: true when some element equals `x`. A long array of texts searched again
  // and again is searched through an index it keeps.
  bool array_contains(const Value& x) const;

  std::size_t hash() const;
  // True when both are the same string or collection (one shared part): equal without looking.
  bool shares_payload(const Value& other) const { return counted_ && other.counted_ && u_.p == other.u_.p; }
  // True when no other value holds this one's string or collection.
  // The load acquires: a caller that finds itself the only holder may then move the part's
  // contents, after every other holder's last read of them.
  bool sole_owner() const { return !counted_ || u_.p->refs.load(std::memory_order_acquire) == 1; }

 private:
  union Word {
    std::int64_t i;
    double d;
    const detail::Shared* p;
  };
  void let_part_go() noexcept {
    if (counted_) {
      counted_ = false;
      u_.p = nullptr;
    }
  }
  void drop() noexcept {
    if (counted_ && u_.p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_shared(u_.p);
  }
  // Frees a shared part no value holds any more, with the collections only it held.
  static void free_shared(const detail::Shared* part) noexcept;
  double big_approx() const;

  Kind kind_ = Kind::Null;
  bool int_ = false;
  bool b_ = false;
  bool counted_ = false;  // u_.p is a shared part this value holds a reference to
  // An integer, a double or the shared part, as `int_` and `counted_` say: a value is 16
  // bytes, an object member 32.
  Word u_{0};
};

int compare(const Value& a, const Value& b);
// Work done by comparisons and hashes on this thread since the last call (one unit per
// collection member visited and per 64 bytes of text compared), taken and reset; the evaluator
// charges it to its step budget, so comparing large values is paid for by their size.
namespace detail {
extern constinit thread_local std::uint64_t compare_work;
extern constinit thread_local std::uint64_t compare_allowance;
}  // namespace detail
inline std::uint64_t take_compare_work() {
  const std::uint64_t w = detail::compare_work;
  detail::compare_work = 0;
  return w;
}
// The work comparisons and hashes on this thread may do before the next take. Past it they stop
// walking where they are: a comparison answers "equal", a hash is not kept, and a search answers
// "absent". An evaluation sets its remaining steps here, so a value whose parts are shared (small
// to build, exponential to walk) stops the walk at the evaluation's step limit, which the
// evaluation then reports. Without an evaluation there is no bound.
inline bool compare_spent() noexcept { return detail::compare_work > detail::compare_allowance; }
inline std::uint64_t set_compare_allowance(std::uint64_t allowance) noexcept {
  const std::uint64_t before = detail::compare_allowance;
  detail::compare_allowance = allowance;
  return before;
}
inline bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }
inline bool operator!=(const Value& a, const Value& b) { return compare(a, b) != 0; }
inline bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }

struct ValueHash {
  std::size_t operator()(const Value& v) const { return v.hash(); }
};

// The parts of values let go on this thread are kept for its next values; this gives the kept
// blocks back to the general allocator (a thread gives them back when it ends).
void release_kept_parts() noexcept;

const char* kind_name(Value::Kind k);  // "null", "boolean", "number", "string", ...

// Numbers as Rego writes them: integers plainly, doubles in their shortest form that reads back
// the same, an integral double with ".0"; false when the number has no decimal form (NaN, inf).
bool format_number(const Value& v, std::string& out);
// The value as JSON text: a set becomes an array, an object key that is not a string becomes
// its JSON text. False when a number has no decimal form.
bool to_json(const Value& v, std::string& out);
// The value as Rego writes a term ("{1, 2}", "set()", {"a": 1}).
std::string to_string(const Value& v);
// The same texts written no further than `out`'s bound: false when a number has no decimal form
// or the text would pass the bound (`out.full()` tells which). The walk ends where the writing
// does, so it costs no more than the bound whatever the value's shape.
bool to_json(const Value& v, BoundedText& out);
bool to_string(const Value& v, BoundedText& out);

}  // namespace formwork::rego
