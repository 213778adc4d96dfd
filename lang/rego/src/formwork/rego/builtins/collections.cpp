// Aggregates, arrays, sets and objects, and walk.
#include <algorithm>
#include <cmath>
#include <optional>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

Status count(Call& c) {
  const Value& v = c.args[0];
  switch (v.kind()) {
    case Value::Kind::Array:
    case Value::Kind::Set:
      return c.ok(Value::integer(static_cast<std::int64_t>(v.items().size())));
    case Value::Kind::Object:
      return c.ok(Value::integer(static_cast<std::int64_t>(v.entries().size())));
    case Value::Kind::String:
      return c.ok(Value::integer(static_cast<std::int64_t>(utf8_length(v.as_string()))));
    default:
      return c.type_error(0, "one of {array, object, set, string}");
  }
}

// The sum or product of an array or set of numbers: exact while every number is an integer
// (past 64 bits too), else a double.
Status fold_numbers(Call& c, bool multiply) {
  const Value& v = c.args[0];
  if (!v.is_array() && !v.is_set()) return c.type_error(0, "one of {array, set}");
  std::int64_t i = multiply ? 1 : 0;
  std::optional<BigNumber> wide;  // once a step leaves 64 bits
  double d = 0;
  bool is_int = true;
  std::uint64_t work = 0;
  for (const auto& x : v.items()) {
    if (!x.is_number()) return c.type_error(0, "one of {array, set} of numbers");
    bool whole = x.is_int() || (x.is_big() && big::is_integer(x.big_number()));
    if (is_int && whole) {
      if (!wide && x.is_int()) {
        std::int64_t r;
        bool over = multiply ? __builtin_mul_overflow(i, x.as_int(), &r) : __builtin_add_overflow(i, x.as_int(), &r);
        if (!over) {
          i = r;
          continue;
        }
      }
      if (!wide) {
        wide.emplace();
        big::of(Value::integer(i), *wide);
      }
      BigNumber n;
      big::of(x, n);
      BigNumber r;
      bool fits = multiply ? big::mul(*wide, n, r, work) : big::add(*wide, n, r, work);
      c.budget.charge(work / 16);
      work = 0;
      if (!fits) c.budget.exhausted(too_many_digits());
      wide = std::move(r);
      continue;
    }
    if (is_int) {
      d = wide ? big::value(*wide).as_double() : static_cast<double>(i);
      is_int = false;
    }
    d = multiply ? d * x.as_double() : d + x.as_double();
  }
  if (!is_int) return real_result(c, d);
  return c.ok(wide ? big::value(std::move(*wide)) : Value::integer(i));
}
Status sum(Call& c) { return fold_numbers(c, false); }
Status product(Call& c) { return fold_numbers(c, true); }

Status extreme(Call& c, bool want_max) {
  const Value& v = c.args[0];
  if (!v.is_array() && !v.is_set()) return c.type_error(0, "one of {array, set}");
  if (v.items().empty()) return Status::Undefined;
  const Value* best = &v.items()[0];
  for (const auto& x : v.items()) {
    int cmp = compare(x, *best);
    if (want_max ? cmp > 0 : cmp < 0) best = &x;
  }
  return c.ok(*best);
}
Status max(Call& c) { return extreme(c, true); }
Status min(Call& c) { return extreme(c, false); }

Status sort(Call& c) {
  const Value& v = c.args[0];
  if (!v.is_array() && !v.is_set()) return c.type_error(0, "one of {array, set}");
  c.budget.charge_elements(v.items().size());
  std::vector<Value> out = v.items();
  std::sort(out.begin(), out.end());
  return c.ok(Value::array(std::move(out)));
}

Status array_concat(Call& c) {
  if (!c.args[0].is_array()) return c.type_error(0, "array");
  if (!c.args[1].is_array()) return c.type_error(1, "array");
  c.budget.charge_elements(c.args[0].items().size() + c.args[1].items().size());
  std::vector<Value> out = c.args[0].items();
  out.insert(out.end(), c.args[1].items().begin(), c.args[1].items().end());
  return c.ok(Value::array(std::move(out)));
}

Status array_slice(Call& c) {
  if (!c.args[0].is_array()) return c.type_error(0, "array");
  if (!c.args[1].is_number()) return c.type_error(1, "number");
  if (!c.args[2].is_number()) return c.type_error(2, "number");
  std::int64_t a;
  std::int64_t b;
  if (!c.args[1].integral(&a) || !c.args[2].integral(&b)) return c.fail("operands must be integers");
  const auto& items = c.args[0].items();
  auto n = static_cast<std::int64_t>(items.size());
  a = std::clamp<std::int64_t>(a, 0, n);
  b = std::clamp<std::int64_t>(b, 0, n);
  if (b < a) b = a;
  c.budget.charge_elements(static_cast<std::uint64_t>(b - a));
  return c.ok(Value::array(std::vector<Value>(items.begin() + a, items.begin() + b)));
}

Status object_get(Call& c) {
  const Value& obj = c.args[0];
  if (!obj.is_object()) return c.type_error(0, "object");
  const Value& key = c.args[1];
  if (key.is_array()) {
    const Value* cur = &obj;
    for (const auto& k : key.items()) {
      const Value* next = nullptr;
      if (cur->is_object()) {
        next = cur->find(k);
      } else if (cur->is_array()) {
        std::int64_t i;
        if (k.integral(&i) && i >= 0 && static_cast<std::size_t>(i) < cur->items().size()) {
          next = &cur->items()[static_cast<std::size_t>(i)];
        }
      } else if (cur->is_set() && cur->has(k)) {
        next = &k;
      }
      if (next == nullptr) return c.ok(c.args[2]);
      cur = next;
    }
    return c.ok(*cur);
  }
  const Value* got = obj.find(key);
  return c.ok(got != nullptr ? *got : c.args[2]);
}

Status object_keys(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  c.budget.charge_elements(c.args[0].entries().size());
  std::vector<Value> keys;
  for (const auto& e : c.args[0].entries()) keys.push_back(e.first);
  return c.ok(Value::sorted_set(std::move(keys)));
}

Value merge(const Value& a, const Value& b, Budget& budget, int depth) {
  if (!a.is_object() || !b.is_object() || depth > limits::kMaxJsonDepth) return b;
  budget.charge_elements(a.entries().size() + b.entries().size());
  std::vector<Entry> es = a.entries();
  for (const auto& e : b.entries()) {
    const Value* old = a.find(e.first);
    es.emplace_back(e.first, old != nullptr ? merge(*old, e.second, budget, depth + 1) : e.second);
  }
  return Value::object(std::move(es));
}

Status object_union(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  if (!c.args[1].is_object()) return c.type_error(1, "object");
  return c.ok(merge(c.args[0], c.args[1], c.budget, 0));
}

Status object_remove(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  const Value& keys = c.args[1];
  std::vector<Value> drop;
  if (keys.is_array() || keys.is_set()) {
    drop = keys.items();
  } else if (keys.is_object()) {
    for (const auto& e : keys.entries()) drop.push_back(e.first);
  } else {
    return c.type_error(1, "one of {array, object, set}");
  }
  c.budget.charge_elements(drop.size() + c.args[0].entries().size());
  Value ds = Value::set(std::move(drop));
  std::vector<Entry> out;
  for (const auto& e : c.args[0].entries()) {
    if (!ds.has(e.first)) out.push_back(e);
  }
  return c.ok(Value::sorted_object(std::move(out)));
}

Status set_union(Call& c) {
  if (!c.args[0].is_set()) return c.type_error(0, "set");
  std::vector<Value> out;
  for (const auto& s : c.args[0].items()) {
    if (!s.is_set()) return c.type_error(0, "set of sets");
    c.budget.charge_elements(s.items().size());
    out.insert(out.end(), s.items().begin(), s.items().end());
  }
  return c.ok(Value::set(std::move(out)));
}

Status set_intersection(Call& c) {
  if (!c.args[0].is_set()) return c.type_error(0, "set");
  const auto& sets = c.args[0].items();
  for (const auto& s : sets) {
    if (!s.is_set()) return c.type_error(0, "set of sets");
  }
  if (sets.empty()) return c.ok(Value::sorted_set({}));
  std::vector<Value> out;
  for (const auto& m : sets[0].items()) {
    bool all = true;
    for (std::size_t i = 1; i < sets.size() && all; ++i) all = sets[i].has(m);
    if (all) {
      c.budget.charge_elements(1);
      out.push_back(m);
    }
  }
  return c.ok(Value::sorted_set(std::move(out)));
}

// Every [path, value] pair below a value, the value itself first, in depth-first order;
// iterative. The answers are handed on one at a time: the segments of the current path live in
// one stack shared by every answer below it, and an answer's own copy of its path is charged
// as work, and to what the evaluation builds only when the caller keeps it past `take`. So a
// walk holds one path at a time, however many answers it gives.
Status walk(Call& c, Answers& out, bool& stopped) {
  struct Level {
    const Value* v;     // the array, set or object whose members are visited
    std::size_t next;   // the next member
  };
  std::vector<Value> path;
  std::vector<Level> levels;
  const Value* node = &c.args[0];
  for (;;) {
    if (node != nullptr) {
      c.budget.charge(3 + path.size());
      Value answer = Value::array({Value::array(path), *node});
      if (out.take(answer)) {
        stopped = true;
        return Status::Ok;
      }
      if (!answer.sole_owner() || !answer.items()[0].sole_owner()) c.budget.charge_elements(3 + path.size());
      const Value::Kind k = node->kind();
      if ((k == Value::Kind::Array || k == Value::Kind::Set || k == Value::Kind::Object) && node->size() > 0) {
        levels.push_back({node, 0});
        path.emplace_back();  // the segment of the member being visited
      }
      node = nullptr;
    }
    if (levels.empty()) return Status::Ok;
    Level& top = levels.back();
    const std::size_t i = top.next;
    if (i == top.v->size()) {
      levels.pop_back();
      path.pop_back();
      continue;
    }
    ++top.next;
    switch (top.v->kind()) {
      case Value::Kind::Array:
        path.back() = Value::integer(static_cast<std::int64_t>(i));
        node = &top.v->items()[i];
        break;
      case Value::Kind::Set:
        path.back() = top.v->items()[i];
        node = &top.v->items()[i];
        break;
      default:
        path.back() = top.v->entries()[i].first;
        node = &top.v->entries()[i].second;
        break;
    }
  }
}

}  // namespace

void add_collections(std::vector<Builtin>& t) {
  t.push_back({"count", 1, count});
  t.push_back({"sum", 1, sum});
  t.push_back({"product", 1, product});
  t.push_back({"max", 1, max});
  t.push_back({"min", 1, min});
  t.push_back({"sort", 1, sort});
  t.push_back({"array.concat", 2, array_concat});
  t.push_back({"array.slice", 3, array_slice});
  t.push_back({"object.get", 3, object_get});
  t.push_back({"object.keys", 1, object_keys});
  t.push_back({"object.union", 2, object_union});
  t.push_back({"object.remove", 2, object_remove});
  t.push_back({"union", 1, set_union});
  t.push_back({"intersection", 1, set_intersection});
  t.push_back({"walk", 1, nullptr, walk});
}

}  // namespace formwork::rego::builtins
