#pragma once
// The standard builtins, in families (one file each) registered from one table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/bounded_text.hpp"
#include "formwork/rego/value.hpp"

namespace formwork::rego::builtins {

// Unsupported: the result is a number beyond the double range (`error` is kBeyondDouble).
enum class Status { Ok, Undefined, Error, TypeError, Unsupported };
inline constexpr const char* kBeyondDouble = "unsupported: numbers beyond the double range";

// The six comparison operators. The builtins `equal`, `neq`, `lt`, `lte`, `gt` and `gte` answer
// with `comparison_holds`; the evaluator answers an operator of two bound values with it directly.
enum class Comparison : std::uint8_t { None, Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// The comparison a builtin's name makes; None for any other builtin.
Comparison comparison_named(std::string_view name);

inline bool comparison_holds(Comparison cmp, const Value& a, const Value& b) {
  switch (cmp) {
    case Comparison::Equal: return a == b;
    case Comparison::NotEqual: return a != b;
    case Comparison::Less: return compare(a, b) < 0;
    case Comparison::LessOrEqual: return compare(a, b) <= 0;
    case Comparison::Greater: return compare(a, b) > 0;
    case Comparison::GreaterOrEqual: return compare(a, b) >= 0;
    case Comparison::None: break;
  }
  return false;
}

// The evaluation's budget. Builtins charge the work they do (`charge`) and, before allocating,
// what they are about to build: `charge_bytes` for text, `charge_elements` for the members of
// an array, set or object, `charge_compile` for a pattern's compiled program. Past a bound in
// limits.hpp the evaluation ends with a limit error; nothing is allocated for the failed charge.
class Budget {
 public:
  virtual ~Budget() = default;
  virtual void charge(std::uint64_t steps) = 0;
  // Ends the evaluation with a limit error (a collection too large to build).
  [[noreturn]] virtual void too_large(const std::string& what) = 0;
  // Ends the evaluation with a limit error whose text is `what` (the evaluator names the package).
  [[noreturn]] virtual void exhausted(const std::string& what) = 0;

  void charge_bytes(std::uint64_t n);
  void charge_elements(std::uint64_t n);
  void charge_compile(std::uint64_t program_bytes);
  std::uint64_t built_bytes() const { return bytes_; }
  // A builder for a builtin's text result, bounded by what one result and the evaluation may
  // still hold; give what it built to Call::ok_built.
  BoundedText text_builder() const;
  std::uint64_t built_elements() const { return elements_; }

  // The instant the evaluation started, in nanoseconds since the epoch: every time.now_ns of
  // one evaluation gives it.
  virtual std::int64_t now_ns() = 0;

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t elements_ = 0;
};

struct Call {
  const std::vector<Value>& args;
  Budget& budget;
  Value out;
  std::string error;  // with Error or TypeError

  Status type_error(std::size_t arg, const char* wanted);  // "operand N must be ..."
  Status fail(std::string msg) {
    error = std::move(msg);
    return Status::Error;
  }
  Status ok(Value v) {
    out = std::move(v);
    return Status::Ok;
  }
  // Results a builtin builds (text, arrays, sets, objects) go through these, which bound and
  // charge what is built in one place.
  Status ok_text(std::string s);
  // The text a builder made: ends the evaluation, as ok_text would, when it passed its bound.
  Status ok_built(BoundedText text);
  Status ok_array(std::vector<Value> items);
  Status ok_set(std::vector<Value> members);
  Status ok_object(std::vector<Entry> entries);
  // Before appending to a result being built: ends the evaluation when it grows too large.
  void grow(std::size_t size, const char* what);
};

using Fn = Status (*)(Call&);

// Where a relation (a builtin with many answers, such as walk) hands each answer as it finds
// it; true from `take` stops the search.
class Answers {
 public:
  virtual ~Answers() = default;
  virtual bool take(const Value& answer) = 0;
};
// A relation: hands its answers to `out` one at a time and sets `stopped` when `out` asked it
// to stop. Only what the caller keeps of an answer stays alive past `take`.
using Each = Status (*)(Call&, Answers& out, bool& stopped);

struct Builtin {
  const char* name;
  int arity;
  Fn fn;
  Each each = nullptr;  // set instead of `fn` for a relation
};

const Builtin* find(std::string_view name);
const std::vector<Builtin>& table();

// Family registration lists, joined by the table.
void add_operators(std::vector<Builtin>& t);
void add_strings(std::vector<Builtin>& t);
void add_collections(std::vector<Builtin>& t);
void add_types(std::vector<Builtin>& t);
void add_regex(std::vector<Builtin>& t);
void add_numbers(std::vector<Builtin>& t);
void add_encoding(std::vector<Builtin>& t);
void add_objects(std::vector<Builtin>& t);
void add_time(std::vector<Builtin>& t);
void add_net(std::vector<Builtin>& t);
void add_crypto(std::vector<Builtin>& t);
void add_json_patch(std::vector<Builtin>& t);

// Shared helpers of the families.
std::size_t utf8_length(std::string_view s);
// Integer value of a number argument, or false.
bool int_arg(const Value& v, std::int64_t& out);
// The limit error of a number result with too many digits.
std::string too_many_digits();
// An arithmetic result: an integral double in the range where doubles are exact becomes an
// integer; past the double range the result is refused (kBeyondDouble).
Status real_result(Call& c, double d);

}  // namespace formwork::rego::builtins
