// Arithmetic, comparison, membership and set operators, and numbers.range.
#include <cmath>
#include <limits>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

// Integers of any width take part in exact integer arithmetic.
bool whole(const Value& v) { return v.is_int() || (v.is_big() && big::is_integer(v.big_number())); }

using BigOp = bool (*)(const BigNumber&, const BigNumber&, BigNumber&, std::uint64_t&);

// The exact result of integer arithmetic past 64 bits, its work charged to the budget.
Status wide(Call& c, BigOp op) {
  BigNumber x;
  BigNumber y;
  BigNumber r;
  big::of(c.args[0], x);
  big::of(c.args[1], y);
  std::uint64_t work = 0;
  bool fits = op(x, y, r, work);
  c.budget.charge(work / 16);
  if (!fits) c.budget.exhausted(too_many_digits());
  return c.ok(big::value(std::move(r)));
}

Status numbers(Call& c) {
  if (!c.args[0].is_number()) return c.type_error(0, "number");
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  return Status::Ok;
}

Status plus(Call& c) {
  if (Status s = numbers(c); s != Status::Ok) return s;
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  std::int64_t r;
  if (a.is_int() && b.is_int()) {
    if (!__builtin_add_overflow(a.as_int(), b.as_int(), &r)) return c.ok(Value::integer(r));
  }
  if (whole(a) && whole(b)) return wide(c, big::add);
  return real_result(c, a.as_double() + b.as_double());
}

Status minus(Call& c) {
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  if (a.is_set()) {
    if (!b.is_set()) return c.type_error(1, "set");
    std::vector<Value> out;
    for (const auto& m : a.items()) {
      if (!b.has(m)) out.push_back(m);
    }
    return c.ok(Value::sorted_set(std::move(out)));
  }
  if (Status s = numbers(c); s != Status::Ok) return s;
  std::int64_t r;
  if (a.is_int() && b.is_int()) {
    if (!__builtin_sub_overflow(a.as_int(), b.as_int(), &r)) return c.ok(Value::integer(r));
  }
  if (whole(a) && whole(b)) return wide(c, big::sub);
  return real_result(c, a.as_double() - b.as_double());
}

Status mul(Call& c) {
  if (Status s = numbers(c); s != Status::Ok) return s;
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  std::int64_t r;
  if (a.is_int() && b.is_int()) {
    if (!__builtin_mul_overflow(a.as_int(), b.as_int(), &r)) return c.ok(Value::integer(r));
  }
  if (whole(a) && whole(b)) return wide(c, big::mul);
  return real_result(c, a.as_double() * b.as_double());
}

// Truncated division of two integers (the divisor not zero); true when it was done.
bool divide(Call& c, BigNumber& q, BigNumber& r) {
  BigNumber x;
  BigNumber y;
  big::of(c.args[0], x);
  big::of(c.args[1], y);
  std::uint64_t work = 0;
  big::divmod(x, y, q, r, work);
  c.budget.charge(work / 16);
  return true;
}

Status div(Call& c) {
  if (Status s = numbers(c); s != Status::Ok) return s;
  const Value& a = c.args[0];
  const Value& b = c.args[1];
  if (b == Value::integer(0)) return c.fail("divide by zero");
  if (a.is_int() && b.is_int() && b.as_int() != -1 && a.as_int() % b.as_int() == 0) {
    return c.ok(Value::integer(a.as_int() / b.as_int()));
  }
  if (whole(a) && whole(b) && (a.is_big() || b.is_big() || b.as_int() == -1)) {
    BigNumber q;
    BigNumber r;
    if (divide(c, q, r) && r.limbs.empty()) return c.ok(big::value(std::move(q)));
  }
  return real_result(c, a.as_double() / b.as_double());
}

Status rem(Call& c) {
  if (Status s = numbers(c); s != Status::Ok) return s;
  if ((c.args[0].is_big() || c.args[1].is_big()) && whole(c.args[0]) && whole(c.args[1])) {
    if (c.args[1] == Value::integer(0)) return c.fail("modulo by zero");
    BigNumber q;
    BigNumber r;
    divide(c, q, r);
    return c.ok(big::value(std::move(r)));
  }
  std::int64_t a;
  std::int64_t b;
  if (!c.args[0].integral(&a) || !c.args[1].integral(&b)) {
    return c.fail("modulo on floating-point number");
  }
  if (b == 0) return c.fail("modulo by zero");
  if (b == -1) return c.ok(Value::integer(0));
  return c.ok(Value::integer(a % b));
}

template <Comparison cmp>
Status comparison(Call& c) {
  return c.ok(Value::boolean(comparison_holds(cmp, c.args[0], c.args[1])));
}
Status equal(Call& c) { return comparison<Comparison::Equal>(c); }
Status neq(Call& c) { return comparison<Comparison::NotEqual>(c); }
Status lt(Call& c) { return comparison<Comparison::Less>(c); }
Status lte(Call& c) { return comparison<Comparison::LessOrEqual>(c); }
Status gt(Call& c) { return comparison<Comparison::Greater>(c); }
Status gte(Call& c) { return comparison<Comparison::GreaterOrEqual>(c); }

Status member2(Call& c) {
  const Value& x = c.args[0];
  const Value& coll = c.args[1];
  switch (coll.kind()) {
    case Value::Kind::Set:
      return c.ok(Value::boolean(coll.has(x)));
    case Value::Kind::Array:
      c.budget.charge(coll.items().size());
      return c.ok(Value::boolean(coll.array_contains(x)));
    case Value::Kind::Object:
      c.budget.charge(coll.entries().size());
      for (const auto& e : coll.entries()) {
        if (e.second == x) return c.ok(Value::boolean(true));
      }
      return c.ok(Value::boolean(false));
    default:
      return c.ok(Value::boolean(false));
  }
}

Status member3(Call& c) {
  const Value& k = c.args[0];
  const Value& v = c.args[1];
  const Value& coll = c.args[2];
  switch (coll.kind()) {
    case Value::Kind::Array: {
      std::int64_t i;
      if (!k.integral(&i) || i < 0 || static_cast<std::size_t>(i) >= coll.items().size()) {
        return c.ok(Value::boolean(false));
      }
      return c.ok(Value::boolean(coll.items()[static_cast<std::size_t>(i)] == v));
    }
    case Value::Kind::Object: {
      const Value* got = coll.find(k);
      return c.ok(Value::boolean(got != nullptr && *got == v));
    }
    case Value::Kind::Set:
      return c.ok(Value::boolean(k == v && coll.has(k)));
    default:
      return c.ok(Value::boolean(false));
  }
}

Status set_or(Call& c) {
  if (!c.args[0].is_set()) return c.type_error(0, "set");
  if (!c.args[1].is_set()) return c.type_error(1, "set");
  std::vector<Value> out = c.args[0].items();
  out.insert(out.end(), c.args[1].items().begin(), c.args[1].items().end());
  return c.ok(Value::set(std::move(out)));
}

Status set_and(Call& c) {
  if (!c.args[0].is_set()) return c.type_error(0, "set");
  if (!c.args[1].is_set()) return c.type_error(1, "set");
  std::vector<Value> out;
  for (const auto& m : c.args[0].items()) {
    if (c.args[1].has(m)) out.push_back(m);
  }
  return c.ok(Value::sorted_set(std::move(out)));
}

Status range(Call& c) {
  std::int64_t a;
  std::int64_t b;
  if (!c.args[0].is_number()) return c.type_error(0, "number");
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  if (!c.args[0].integral(&a)) return c.fail("operand 1 must be integer number but got floating-point number");
  if (!c.args[1].integral(&b)) return c.fail("operand 2 must be integer number but got floating-point number");
  std::vector<Value> out;
  std::int64_t step = a <= b ? 1 : -1;
  for (std::int64_t i = a;; i += step) {
    if (out.size() >= limits::kMaxBuiltElements) c.budget.too_large("numbers.range");
    c.budget.charge_elements(1);
    out.push_back(Value::integer(i));
    if (i == b) break;
  }
  return c.ok(Value::array(std::move(out)));
}

}  // namespace

void add_operators(std::vector<Builtin>& t) {
  t.push_back({"plus", 2, plus});
  t.push_back({"minus", 2, minus});
  t.push_back({"mul", 2, mul});
  t.push_back({"div", 2, div});
  t.push_back({"rem", 2, rem});
  t.push_back({"equal", 2, equal});
  t.push_back({"neq", 2, neq});
  t.push_back({"lt", 2, lt});
  t.push_back({"lte", 2, lte});
  t.push_back({"gt", 2, gt});
  t.push_back({"gte", 2, gte});
  t.push_back({"internal.member_2", 2, member2});
  t.push_back({"internal.member_3", 3, member3});
  t.push_back({"or", 2, set_or});
  t.push_back({"and", 2, set_and});
  t.push_back({"numbers.range", 2, range});
}

Comparison comparison_named(std::string_view name) {
  if (name == "equal") return Comparison::Equal;
  if (name == "neq") return Comparison::NotEqual;
  if (name == "lt") return Comparison::Less;
  if (name == "lte") return Comparison::LessOrEqual;
  if (name == "gt") return Comparison::Greater;
  if (name == "gte") return Comparison::GreaterOrEqual;
  return Comparison::None;
}

}  // namespace formwork::rego::builtins
