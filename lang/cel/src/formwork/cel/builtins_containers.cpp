// Collections: size, membership, indexing, max and min.
#include <cmath>

#include "formwork/cel/builtins.hpp"
#include "formwork/cel/text.hpp"

namespace formwork::cel {

namespace {

Value size(CallArgs& c) {
  const Value& a = c.args[0];
  switch (a.kind()) {
    case Kind::String: {
      if (!c.budget.charge(a.as_string().size() / 16)) return Value::error(c.budget.failure());
      return Value::integer(static_cast<std::int64_t>(code_points(a.as_string())));
    }
    case Kind::Bytes: return Value::integer(static_cast<std::int64_t>(a.as_string().size()));
    case Kind::List: return Value::integer(static_cast<std::int64_t>(a.as_list().size()));
    case Kind::Map: return Value::integer(static_cast<std::int64_t>(a.as_map().size()));
    default: return no_overload("size", c.args);
  }
}

Value in(CallArgs& c) {
  const Value& elem = c.args[0];
  const Value& coll = c.args[1];
  if (coll.kind() == Kind::List) {
    const auto& items = coll.as_list();
    CompareMeter meter = c.budget.compare_meter();
    meter.used = items.size();
    bool found = false;
    for (const Value& v : items) {
      if (equal(v, elem, &meter)) {
        found = true;
        break;
      }
      if (meter.spent()) break;
    }
    if (!c.budget.charge(meter.used)) return Value::error(c.budget.failure());
    return Value::boolean(found);
  }
  if (coll.kind() == Kind::Map) return Value::boolean(coll.as_map().find(elem) != nullptr);
  return no_overload("@in", c.args);
}

std::string key_text(const Value& k) {
  switch (k.kind()) {
    case Kind::String: return "'" + k.as_string() + "'";
    case Kind::Int: return std::to_string(k.as_int());
    case Kind::Uint: return std::to_string(k.as_uint()) + "u";
    case Kind::Bool: return k.as_bool() ? "true" : "false";
    case Kind::Double: return format_double(k.as_double());
    default: return std::string(k.type_name());
  }
}

Value index(CallArgs& c) {
  const Value& coll = c.args[0];
  const Value& key = c.args[1];
  if (coll.kind() == Kind::List) {
    const auto& items = coll.as_list();
    std::int64_t i = 0;
    switch (key.kind()) {
      case Kind::Int: i = key.as_int(); break;
      case Kind::Uint:
        i = key.as_uint() > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(key.as_uint());
        break;
      case Kind::Double: {
        double d = key.as_double();
        if (d != std::trunc(d) || !std::isfinite(d)) return Value::error("unsupported index value " + key_text(key));
        i = std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : -1;
        break;
      }
      default: return no_overload("_[_]", c.args);
    }
    if (i < 0 || static_cast<std::uint64_t>(i) >= items.size())
      return Value::error("index out of range: " + key_text(key));
    return items[static_cast<std::size_t>(i)];
  }
  if (coll.kind() == Kind::Map) {
    switch (key.kind()) {
      case Kind::Int:
      case Kind::Uint:
      case Kind::Double:
      case Kind::Bool:
      case Kind::String: break;
      default: return no_overload("_[_]", c.args);
    }
    if (const Value* v = coll.as_map().find(key)) return *v;
    return Value::error("no such key: " + key_text(key));
  }
  return no_overload("_[_]", c.args);
}

// max and min over their arguments, or over the one list given.
template <bool Max>
Value extreme(CallArgs& c) {
  const char* name = Max ? "max" : "min";
  std::span<const Value> items = c.args;
  if (c.args.size() == 1 && c.args[0].kind() == Kind::List) items = c.args[0].as_list();
  if (items.empty()) return Value::error(std::string(name) + " of an empty list");
  if (!c.budget.charge(items.size())) return Value::error(c.budget.failure());
  const Value* best = &items[0];
  for (const Value& v : items) {
    int r = compare(v, *best);
    if (r == 2) return no_overload(name, c.args);
    if (Max ? r > 0 : r < 0) best = &v;
  }
  if (!is_number(*best) && best->kind() != Kind::String && best->kind() != Kind::Duration &&
      best->kind() != Kind::Timestamp && best->kind() != Kind::Bytes && best->kind() != Kind::Bool)
    return no_overload(name, c.args);
  return *best;
}

}  // namespace

std::vector<Builtin> container_builtins() {
  return {
      {"size", Style::Both, 1, 1, size},
      {"@in", Style::Global, 2, 2, in},
      {"_[_]", Style::Global, 2, 2, index},
      {"max", Style::Global, 1, 64, extreme<true>},
      {"min", Style::Global, 1, 64, extreme<false>},
  };
}

}  // namespace formwork::cel
