// Objects filtered, merged and compared by subset; JSON paths kept or removed; array.reverse,
// is_set, graph.reachable and trace.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

// Keys given as an array, a set or an object's keys.
bool key_list(const Value& keys, std::vector<Value>& out) {
  if (keys.is_array() || keys.is_set()) {
    out = keys.items();
    return true;
  }
  if (keys.is_object()) {
    for (const auto& e : keys.entries()) out.push_back(e.first);
    return true;
  }
  return false;
}

Status object_filter(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  std::vector<Value> keep;
  if (!key_list(c.args[1], keep)) return c.type_error(1, "one of {array, object, set}");
  Value ks = Value::set(std::move(keep));
  std::vector<Entry> out;
  for (const auto& e : c.args[0].entries()) {
    c.budget.charge(1);
    if (ks.has(e.first)) out.push_back(e);
  }
  return c.ok_object(std::move(out));
}

// Objects merged key by key, the right side winning where both have a key that is not an
// object on both sides.
Value merge(const Value& a, const Value& b, Call& c) {
  if (!a.is_object() || !b.is_object()) return b;
  std::vector<Entry> out;
  for (const auto& e : a.entries()) {
    c.budget.charge(1);
    const Value* other = b.find(e.first);
    out.emplace_back(e.first, other == nullptr ? e.second : merge(e.second, *other, c));
  }
  for (const auto& e : b.entries()) {
    c.budget.charge(1);
    if (a.find(e.first) == nullptr) out.push_back(e);
  }
  c.grow(out.size(), "object.union_n");
  return Value::object(std::move(out));
}

Status object_union_n(Call& c) {
  if (!c.args[0].is_array()) return c.type_error(0, "array");
  Value acc = Value::object({});
  for (const auto& x : c.args[0].items()) {
    if (!x.is_object()) return c.type_error(0, "array of objects");
    acc = merge(acc, x, c);
  }
  return c.ok(acc);
}

bool subset(const Value& super, const Value& sub, Call& c) {
  c.budget.charge(1);
  if (super.is_object() && sub.is_object()) {
    for (const auto& e : sub.entries()) {
      const Value* v = super.find(e.first);
      if (v == nullptr || !subset(*v, e.second, c)) return false;
    }
    return true;
  }
  if (super.is_set() && sub.is_set()) {
    for (const auto& m : sub.items()) {
      if (!super.has(m)) return false;
    }
    return true;
  }
  if (super.is_array() && sub.is_set()) {
    for (const auto& m : sub.items()) {
      if (std::find(super.items().begin(), super.items().end(), m) == super.items().end()) return false;
    }
    return true;
  }
  if (super.is_array() && sub.is_array()) {
    // `sub` as one run of consecutive elements of `super`.
    const auto& a = super.items();
    const auto& b = sub.items();
    if (b.empty()) return true;
    for (std::size_t i = 0; i + b.size() <= a.size(); ++i) {
      c.budget.charge(b.size());
      if (std::equal(b.begin(), b.end(), a.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    }
    return false;
  }
  return super == sub;
}

Status object_subset(Call& c) {
  for (std::size_t k = 0; k < 2; ++k) {
    const Value& v = c.args[k];
    if (!v.is_object() && !v.is_array() && !v.is_set()) return c.type_error(k, "one of {object, array, set}");
  }
  return c.ok(Value::boolean(subset(c.args[0], c.args[1], c)));
}

// A tree of JSON paths ("a/b/0" or ["a", "b", 0]); `end` marks where a path stops.
struct PathTree {
  bool end = false;
  std::map<Value, std::unique_ptr<PathTree>> kids;
};

bool read_paths(const Value& paths, PathTree& root) {
  if (!paths.is_array() && !paths.is_set()) return false;
  for (const auto& p : paths.items()) {
    std::vector<Value> parts;
    if (p.is_string()) {
      const std::string& s = p.as_string();
      std::size_t b = s.rfind('/', 0) == 0 ? 1 : 0;
      while (b <= s.size()) {
        std::size_t e = s.find('/', b);
        if (e == std::string::npos) e = s.size();
        if (e > b) parts.push_back(Value::string(s.substr(b, e - b)));
        b = e + 1;
      }
    } else if (p.is_array()) {
      parts = p.items();
    } else {
      return false;
    }
    PathTree* n = &root;
    for (const auto& part : parts) {
      auto& kid = n->kids[part];
      if (!kid) kid = std::make_unique<PathTree>();
      n = kid.get();
    }
    n->end = true;
  }
  return true;
}

// The member of a collection a path part names: an object key, or an array index written as a
// number or as digits.
const PathTree* step(const PathTree& t, const Value& key) {
  auto it = t.kids.find(key);
  if (it != t.kids.end()) return it->second.get();
  if (key.is_int()) {
    it = t.kids.find(Value::string(std::to_string(key.as_int())));
    if (it != t.kids.end()) return it->second.get();
  }
  return nullptr;
}

Value keep_paths(const Value& v, const PathTree& t, Call& c) {
  if (t.end) return v;
  c.budget.charge(1);
  if (v.is_object()) {
    std::vector<Entry> out;
    for (const auto& e : v.entries()) {
      if (const PathTree* k = step(t, e.first)) out.emplace_back(e.first, keep_paths(e.second, *k, c));
    }
    return Value::sorted_object(std::move(out));
  }
  if (v.is_array()) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      if (const PathTree* k = step(t, Value::integer(static_cast<std::int64_t>(i)))) {
        out.push_back(keep_paths(v.items()[i], *k, c));
      }
    }
    return Value::array(std::move(out));
  }
  if (v.is_set()) {
    std::vector<Value> out;
    for (const auto& m : v.items()) {
      if (const PathTree* k = step(t, m)) out.push_back(keep_paths(m, *k, c));
    }
    return Value::set(std::move(out));
  }
  return v;
}

// Null when the whole value is removed.
std::optional<Value> drop_paths(const Value& v, const PathTree& t, Call& c) {
  if (t.end) return std::nullopt;
  c.budget.charge(1);
  if (v.is_object()) {
    std::vector<Entry> out;
    for (const auto& e : v.entries()) {
      const PathTree* k = step(t, e.first);
      if (k == nullptr) {
        out.push_back(e);
      } else if (auto kept = drop_paths(e.second, *k, c)) {
        out.emplace_back(e.first, std::move(*kept));
      }
    }
    return Value::sorted_object(std::move(out));
  }
  if (v.is_array()) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      const PathTree* k = step(t, Value::integer(static_cast<std::int64_t>(i)));
      if (k == nullptr) {
        out.push_back(v.items()[i]);
      } else if (auto kept = drop_paths(v.items()[i], *k, c)) {
        out.push_back(std::move(*kept));
      }
    }
    return Value::array(std::move(out));
  }
  if (v.is_set()) {
    std::vector<Value> out;
    for (const auto& m : v.items()) {
      const PathTree* k = step(t, m);
      if (k == nullptr) {
        out.push_back(m);
      } else if (auto kept = drop_paths(m, *k, c)) {
        out.push_back(std::move(*kept));
      }
    }
    return Value::set(std::move(out));
  }
  return v;
}

Status json_filter(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  PathTree t;
  if (!read_paths(c.args[1], t)) return c.type_error(1, "one of {array, set} of strings or arrays");
  if (t.kids.empty() && !t.end) return c.ok(Value::object({}));
  return c.ok(keep_paths(c.args[0], t, c));
}

Status json_remove(Call& c) {
  if (!c.args[0].is_object()) return c.type_error(0, "object");
  PathTree t;
  if (!read_paths(c.args[1], t)) return c.type_error(1, "one of {array, set} of strings or arrays");
  auto out = drop_paths(c.args[0], t, c);
  return c.ok(out ? *out : Value::object({}));
}

Status array_reverse(Call& c) {
  if (!c.args[0].is_array()) return c.type_error(0, "array");
  std::vector<Value> out(c.args[0].items().rbegin(), c.args[0].items().rend());
  return c.ok_array(std::move(out));
}

Status is_set(Call& c) { return c.ok(Value::boolean(c.args[0].is_set())); }

// Every vertex reachable from the initial ones, which are included.
Status graph_reachable(Call& c) {
  const Value& g = c.args[0];
  if (!g.is_object()) return c.type_error(0, "object");
  if (!c.args[1].is_array() && !c.args[1].is_set()) return c.type_error(1, "one of {array, set}");
  std::vector<Value> todo = c.args[1].items();
  std::set<Value> done;
  while (!todo.empty()) {
    Value n = std::move(todo.back());
    todo.pop_back();
    c.budget.charge(1);
    if (!done.insert(n).second) continue;
    c.grow(done.size(), "graph.reachable");
    const Value* edges = g.find(n);
    if (edges == nullptr) continue;
    if (edges->is_array() || edges->is_set()) {
      for (const auto& e : edges->items()) todo.push_back(e);
    }
  }
  return c.ok_set(std::vector<Value>(done.begin(), done.end()));
}

Status trace(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  return c.ok(Value::boolean(true));
}

}  // namespace

void add_objects(std::vector<Builtin>& t) {
  t.push_back({"object.filter", 2, object_filter});
  t.push_back({"object.subset", 2, object_subset});
  t.push_back({"object.union_n", 1, object_union_n});
  t.push_back({"json.filter", 2, json_filter});
  t.push_back({"json.remove", 2, json_remove});
  t.push_back({"array.reverse", 1, array_reverse});
  t.push_back({"is_set", 1, is_set});
  t.push_back({"graph.reachable", 2, graph_reachable});
  t.push_back({"trace", 1, trace});
}

}  // namespace formwork::rego::builtins
