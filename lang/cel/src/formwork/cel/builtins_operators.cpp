// Arithmetic, comparison and equality operators.
#include <algorithm>
#include <cmath>

#include "formwork/cel/builtins.hpp"

namespace formwork::cel {

namespace {

Value overflow() { return Value::error("integer overflow"); }

// Durations and timestamps as a nanosecond count in 128 bits, to check ranges exactly.
Int128 nanos_of(Instant t) { return static_cast<Int128>(t.seconds) * 1000000000 + t.nanos; }
Instant instant_of(Int128 n) {
  Instant t;
  t.seconds = static_cast<std::int64_t>(n / 1000000000);
  t.nanos = static_cast<std::int32_t>(n % 1000000000);
  return t;
}
// Timestamps keep a non-negative nanosecond part.
Instant timestamp_of(Int128 n) {
  Instant t = instant_of(n);
  if (t.nanos < 0) {
    t.nanos += 1000000000;
    t.seconds -= 1;
  }
  return t;
}
Value make_duration(Int128 n) {
  Instant d = instant_of(n);
  if (!valid_duration(d)) return Value::error("duration out of range");
  return Value::duration(d);
}
Value make_timestamp(Int128 n) {
  Instant t = timestamp_of(n);
  if (!valid_timestamp(t)) return Value::error("timestamp out of range");
  return Value::timestamp(t);
}

Value concat(CallArgs& c, const Value& a, const Value& b) {
  if (a.kind() == Kind::List) {
    const auto& x = a.as_list();
    const auto& y = b.as_list();
    if (!c.budget.charge(x.size() + y.size()) || !c.budget.produce((x.size() + y.size()) * sizeof(Value)))
      return Value::error(c.budget.failure());
    if (y.empty()) return a;
    if (x.empty()) return b;
    std::vector<Value> out;
    out.reserve(x.size() + y.size());
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return Value::list(std::move(out));
  }
  const std::size_t n = a.as_string().size() + b.as_string().size();
  if (!c.budget.charge(n) || !c.budget.produce(n)) return Value::error(c.budget.failure());
  std::string s;
  s.reserve(n);
  s += a.as_string();
  s += b.as_string();
  return a.kind() == Kind::Bytes ? Value::bytes(std::move(s)) : Value::string(std::move(s));
}

Value add(CallArgs& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == kb) {
    switch (ka) {
      case Kind::Int: {
        std::int64_t r;
        if (__builtin_add_overflow(a.as_int(), b.as_int(), &r)) return overflow();
        return Value::integer(r);
      }
      case Kind::Uint: {
        std::uint64_t r;
        if (__builtin_add_overflow(a.as_uint(), b.as_uint(), &r)) return overflow();
        return Value::uinteger(r);
      }
      case Kind::Double: return Value::dbl(a.as_double() + b.as_double());
      case Kind::String:
      case Kind::Bytes:
      case Kind::List: return concat(c, a, b);
      case Kind::Duration: return make_duration(nanos_of(a.as_instant()) + nanos_of(b.as_instant()));
      default: break;
    }
  }
  if (ka == Kind::Timestamp && kb == Kind::Duration)
    return make_timestamp(nanos_of(a.as_instant()) + nanos_of(b.as_instant()));
  if (ka == Kind::Duration && kb == Kind::Timestamp)
    return make_timestamp(nanos_of(a.as_instant()) + nanos_of(b.as_instant()));
  return no_overload("_+_", c.args);
}

Value sub(CallArgs& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  const Kind ka = a.kind(), kb = b.kind();
  if (ka == kb) {
    switch (ka) {
      case Kind::Int: {
        std::int64_t r;
        if (__builtin_sub_overflow(a.as_int(), b.as_int(), &r)) return overflow();
        return Value::integer(r);
      }
      case Kind::Uint: {
        std::uint64_t r;
        if (__builtin_sub_overflow(a.as_uint(), b.as_uint(), &r)) return overflow();
        return Value::uinteger(r);
      }
      case Kind::Double: return Value::dbl(a.as_double() - b.as_double());
      case Kind::Duration: return make_duration(nanos_of(a.as_instant()) - nanos_of(b.as_instant()));
      case Kind::Timestamp: return make_duration(nanos_of(a.as_instant()) - nanos_of(b.as_instant()));
      default: break;
    }
  }
  if (ka == Kind::Timestamp && kb == Kind::Duration)
    return make_timestamp(nanos_of(a.as_instant()) - nanos_of(b.as_instant()));
  return no_overload("_-_", c.args);
}

Value mul(CallArgs& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::Int: {
        std::int64_t r;
        if (__builtin_mul_overflow(a.as_int(), b.as_int(), &r)) return overflow();
        return Value::integer(r);
      }
      case Kind::Uint: {
        std::uint64_t r;
        if (__builtin_mul_overflow(a.as_uint(), b.as_uint(), &r)) return overflow();
        return Value::uinteger(r);
      }
      case Kind::Double: return Value::dbl(a.as_double() * b.as_double());
      default: break;
    }
  }
  return no_overload("_*_", c.args);
}

Value div(CallArgs& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::Int:
        if (b.as_int() == 0) return Value::error("division by zero");
        if (a.as_int() == INT64_MIN && b.as_int() == -1) return overflow();
        return Value::integer(a.as_int() / b.as_int());
      case Kind::Uint:
        if (b.as_uint() == 0) return Value::error("division by zero");
        return Value::uinteger(a.as_uint() / b.as_uint());
      case Kind::Double: return Value::dbl(a.as_double() / b.as_double());
      default: break;
    }
  }
  return no_overload("_/_", c.args);
}

Value mod(CallArgs& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::Int:
        if (b.as_int() == 0) return Value::error("modulus by zero");
        if (a.as_int() == INT64_MIN && b.as_int() == -1) return overflow();
        return Value::integer(a.as_int() % b.as_int());
      case Kind::Uint:
        if (b.as_uint() == 0) return Value::error("modulus by zero");
        return Value::uinteger(a.as_uint() % b.as_uint());
      default: break;
    }
  }
  return no_overload("_%_", c.args);
}

Value neg(CallArgs& c) {
  const Value& a = c.args[0];
  if (a.kind() == Kind::Int) {
    if (a.as_int() == INT64_MIN) return overflow();
    return Value::integer(-a.as_int());
  }
  if (a.kind() == Kind::Double) return Value::dbl(-a.as_double());
  if (a.kind() == Kind::Duration) return make_duration(-nanos_of(a.as_instant()));
  return no_overload("-_", c.args);
}

Value logical_not(CallArgs& c) {
  if (c.args[0].kind() == Kind::Bool) return Value::boolean(!c.args[0].as_bool());
  return no_overload("!_", c.args);
}

template <int Op>
Value relation(CallArgs& c) {
  static constexpr std::string_view kNames[] = {"_<_", "_<=_", "_>_", "_>=_"};
  const int r = compare(c.args[0], c.args[1]);
  if (c.args[0].kind() == Kind::String || c.args[0].kind() == Kind::Bytes) {
    std::size_t n = std::min(c.args[0].as_string().size(), c.args[1].as_string().size());
    if (!c.budget.charge(n / 16)) return Value::error(c.budget.failure());
  }
  if (r == 2) {
    // NaN orders with nothing; kinds that cannot be ordered have no overload.
    if (is_number(c.args[0]) && is_number(c.args[1])) return Value::boolean(false);
    return no_overload(kNames[Op], c.args);
  }
  switch (Op) {
    case 0: return Value::boolean(r < 0);
    case 1: return Value::boolean(r <= 0);
    case 2: return Value::boolean(r > 0);
    default: return Value::boolean(r >= 0);
  }
}

// Deep equality is charged by what the comparison visited.
template <bool Equal>
Value equality(CallArgs& c) {
  CompareMeter meter = c.budget.compare_meter();
  bool same = equal(c.args[0], c.args[1], &meter);
  if (!c.budget.charge(meter.used)) return Value::error(c.budget.failure());
  return Value::boolean(same == Equal);
}

}  // namespace

std::vector<Builtin> operator_builtins() {
  return {
      {"_+_", Style::Global, 2, 2, add},        {"_-_", Style::Global, 2, 2, sub},
      {"_*_", Style::Global, 2, 2, mul},        {"_/_", Style::Global, 2, 2, div},
      {"_%_", Style::Global, 2, 2, mod},        {"-_", Style::Global, 1, 1, neg},
      {"!_", Style::Global, 1, 1, logical_not}, {"_<_", Style::Global, 2, 2, relation<0>},
      {"_<=_", Style::Global, 2, 2, relation<1>}, {"_>_", Style::Global, 2, 2, relation<2>},
      {"_>=_", Style::Global, 2, 2, relation<3>}, {"_==_", Style::Global, 2, 2, equality<true>},
      {"_!=_", Style::Global, 2, 2, equality<false>},
  };
}

}  // namespace formwork::cel
