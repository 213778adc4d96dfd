// json.patch: the JSON Patch operations add, remove, replace, move, copy and test applied in
// order to any value. A path is a JSON pointer ("/a/0", with "~1" for "/" and "~0" for "~") or
// an array of members; an array member is named by its index (digits or a number), "-" adds
// after the last element, and a set member by the member itself. A failed test, a path that
// leads nowhere or a malformed operation fails the call.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

// A failure of one operation; its text is the builtin's error.
struct PatchError {
  std::string text;
};

[[noreturn]] void fail(std::string text) { throw PatchError{std::move(text)}; }

std::vector<Value> read_path(const Value& p) {
  std::vector<Value> parts;
  if (p.is_array()) return p.items();
  if (!p.is_string()) fail(std::string("a path must be a string or an array, not ") + kind_name(p.kind()));
  const std::string& s = p.as_string();
  if (s.empty()) return parts;
  std::size_t b = s[0] == '/' ? 1 : 0;
  for (;;) {
    std::size_t e = s.find('/', b);
    if (e == std::string::npos) e = s.size();
    std::string part;
    for (std::size_t i = b; i < e; ++i) {
      if (s[i] != '~') {
        part.push_back(s[i]);
      } else if (i + 1 < e && (s[i + 1] == '0' || s[i + 1] == '1')) {
        part.push_back(s[++i] == '0' ? '~' : '/');
      } else {
        fail("path \"" + s + "\" has a '~' that is not \"~0\" or \"~1\"");
      }
    }
    parts.push_back(Value::string(std::move(part)));
    if (e == s.size()) break;
    b = e + 1;
  }
  return parts;
}

// The position `part` names in an array of `size` elements: below `size`, or equal to it for an
// insertion ("-" or the length itself).
std::size_t array_index(const Value& part, std::size_t size, bool insert) {
  std::int64_t i = -1;
  if (part.is_string()) {
    const std::string& s = part.as_string();
    if (insert && s == "-") return size;
    bool digits = !s.empty() && s.size() <= 18 && (s.size() == 1 || s[0] != '0') &&
                  std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits) i = std::stoll(s);
  } else if (!part.integral(&i)) {
    i = -1;
  }
  if (i < 0 || static_cast<std::uint64_t>(i) > size || (!insert && static_cast<std::uint64_t>(i) == size)) {
    fail("array index " + to_string(part) + " is out of range for " + std::to_string(size) + " elements");
  }
  return static_cast<std::size_t>(i);
}

class Patcher {
 public:
  explicit Patcher(Call& c) : c_(c) {}

  Value get(const Value& root, const std::vector<Value>& path) {
    const Value* cur = &root;
    for (const auto& part : path) cur = &child(*cur, part);
    return *cur;
  }

  Value add(const Value& root, const std::vector<Value>& path, const Value& v) {
    if (path.empty()) return v;
    return edit(root, path, [&](const Value& parent, const Value& key) {
      if (parent.is_object()) {
        std::vector<Entry> es = copy(parent.entries());
        auto at = std::lower_bound(es.begin(), es.end(), key,
                                   [](const Entry& e, const Value& k) { return e.first < k; });
        if (at != es.end() && at->first == key) {
          at->second = v;
        } else {
          es.emplace(at, key, v);
        }
        return Value::sorted_object(std::move(es));
      }
      if (parent.is_array()) {
        std::size_t i = array_index(key, parent.size(), true);
        std::vector<Value> xs = copy(parent.items());
        xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(i), v);
        return Value::array(std::move(xs));
      }
      if (parent.is_set()) {
        if (key != v) fail("a set member is added under its own value, not " + to_string(key));
        std::vector<Value> ms = copy(parent.items());
        auto at = std::lower_bound(ms.begin(), ms.end(), v);
        if (at == ms.end() || *at != v) ms.insert(at, v);
        return Value::sorted_set(std::move(ms));
      }
      fail(std::string("cannot add a member to a ") + kind_name(parent.kind()));
    });
  }

  Value remove(const Value& root, const std::vector<Value>& path) {
    if (path.empty()) fail("cannot remove the whole document");
    return edit(root, path, [&](const Value& parent, const Value& key) {
      child(parent, key);  // it must exist
      if (parent.is_object()) {
        std::vector<Entry> es = copy(parent.entries());
        es.erase(std::lower_bound(es.begin(), es.end(), key,
                                  [](const Entry& e, const Value& k) { return e.first < k; }));
        return Value::sorted_object(std::move(es));
      }
      if (parent.is_array()) {
        std::vector<Value> xs = copy(parent.items());
        xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(array_index(key, parent.size(), false)));
        return Value::array(std::move(xs));
      }
      std::vector<Value> ms = copy(parent.items());
      ms.erase(std::lower_bound(ms.begin(), ms.end(), key));
      return Value::sorted_set(std::move(ms));
    });
  }

  // An array element or object member takes the new value; a set member is swapped for it.
  Value replace(const Value& root, const std::vector<Value>& path, const Value& v) {
    if (path.empty()) return v;
    return edit(root, path, [&](const Value& parent, const Value& key) {
      child(parent, key);  // it must exist
      return with_member(parent, key, v);
    });
  }

 private:
  const Value& child(const Value& v, const Value& key) {
    c_.budget.charge(1);
    if (v.is_object()) {
      if (const Value* m = v.find(key)) return *m;
      fail("no member " + to_string(key));
    }
    if (v.is_array()) return v.items()[array_index(key, v.size(), false)];
    if (v.is_set()) {
      auto at = std::lower_bound(v.items().begin(), v.items().end(), key);
      if (at != v.items().end() && *at == key) return *at;
      fail("no set member " + to_string(key));
    }
    fail("no member " + to_string(key) + " in a " + kind_name(v.kind()));
  }

  // A collection's members copied to build an edited one: charged before they are copied.
  template <class T>
  std::vector<T> copy(const std::vector<T>& from) {
    c_.grow(from.size() + 1, "json.patch");
    c_.budget.charge_elements(from.size() + 1);
    return from;
  }

  // The value with the member at `path` changed by `at_parent` (given the parent and the last
  // part), every collection on the way rebuilt around its new member.
  template <class Fn>
  Value edit(const Value& root, const std::vector<Value>& path, Fn at_parent) {
    std::vector<const Value*> chain{&root};
    for (std::size_t i = 0; i + 1 < path.size(); ++i) chain.push_back(&child(*chain.back(), path[i]));
    Value cur = at_parent(*chain.back(), path.back());
    for (std::size_t i = path.size() - 1; i-- > 0;) cur = with_member(*chain[i], path[i], std::move(cur));
    return cur;
  }

  Value with_member(const Value& parent, const Value& key, Value v) {
    if (parent.is_object()) {
      std::vector<Entry> es = copy(parent.entries());
      auto at = std::lower_bound(es.begin(), es.end(), key,
                                 [](const Entry& e, const Value& k) { return e.first < k; });
      at->second = std::move(v);
      return Value::sorted_object(std::move(es));
    }
    if (parent.is_array()) {
      std::vector<Value> xs = copy(parent.items());
      xs[array_index(key, parent.size(), false)] = std::move(v);
      return Value::array(std::move(xs));
    }
    // A set member changed inside is a different member.
    std::vector<Value> ms = copy(parent.items());
    ms.erase(std::lower_bound(ms.begin(), ms.end(), key));
    ms.push_back(std::move(v));
    return Value::set(std::move(ms));
  }

  Call& c_;
};

const Value& member(const Value& op, std::size_t n, const char* name) {
  const Value* v = op.find(Value::string(name));
  if (v == nullptr) fail("operation " + std::to_string(n) + " has no \"" + name + "\"");
  return *v;
}

Status json_patch(Call& c) {
  if (!c.args[1].is_array()) return c.type_error(1, "array");
  Value doc = c.args[0];
  Patcher p(c);
  std::size_t n = 0;
  try {
    for (const auto& op : c.args[1].items()) {
      ++n;
      c.budget.charge(1);
      if (!op.is_object()) fail("operation " + std::to_string(n) + " is not an object");
      const Value& name = member(op, n, "op");
      if (!name.is_string()) fail("operation " + std::to_string(n) + ": \"op\" must be a string");
      const std::string& what = name.as_string();
      std::vector<Value> path = read_path(member(op, n, "path"));
      if (what == "add") {
        doc = p.add(doc, path, member(op, n, "value"));
      } else if (what == "remove") {
        doc = p.remove(doc, path);
      } else if (what == "replace") {
        doc = p.replace(doc, path, member(op, n, "value"));
      } else if (what == "move" || what == "copy") {
        std::vector<Value> from = read_path(member(op, n, "from"));
        Value moved = p.get(doc, from);
        if (what == "move") doc = p.remove(doc, from);
        doc = p.add(doc, path, moved);
      } else if (what == "test") {
        if (p.get(doc, path) != member(op, n, "value")) {
          fail("operation " + std::to_string(n) + ": test of " + to_string(member(op, n, "path")) + " failed");
        }
      } else {
        fail("operation " + std::to_string(n) + ": unknown op \"" + what + "\"");
      }
    }
  } catch (const PatchError& e) {
    std::string text = e.text;
    if (text.rfind("operation ", 0) != 0) text = "operation " + std::to_string(n) + ": " + text;
    return c.fail(std::move(text));
  }
  return c.ok(std::move(doc));
}

}  // namespace

void add_json_patch(std::vector<Builtin>& t) { t.push_back({"json.patch", 2, json_patch}); }

}  // namespace formwork::rego::builtins
