/*
 * Builds tagged values, looks up and stores map entries, and compares and prints whole trees. A
 * map spreads each entry over two parallel vectors, with index_ giving the position of a key, so
 * set has to keep all three in step. The public equal and to_json start their recursive helpers at
 * depth 0, and these go one deeper for each list or map level.
 */
#include "formwork/guard/value.hpp"

#include <cmath>
#include <cstdio>

namespace formwork::guard {

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.b_ = b;
  return v;
}
Value Value::integer(int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.i_ = i;
  return v;
}
Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.d_ = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.s_ = std::move(s);
  return v;
}
Value Value::list() {
  Value v;
  v.kind_ = Kind::List;
  return v;
}
Value Value::map() {
  Value v;
  v.kind_ = Kind::Map;
  return v;
}

// The pointer refers into items_, so adding an entry can reallocate the vector and leave it
// dangling.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Map) return nullptr;
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second];
}

void Value::set(std::string key, Value v) {
  // The size before the append is the position the new entry will take: a third key gets 2. The
  // key is copied here because it is moved into keys_ below.
  auto [it, inserted] = index_.try_emplace(key, keys_.size());
  if (!inserted) {
    items_[it->second] = std::move(v);
    return;
  }
  keys_.push_back(std::move(key));
  items_.push_back(std::move(v));
}

namespace {
bool equal_at(const Value& a, const Value& b, uint32_t depth, uint64_t& work);
}  // namespace

bool equal(const Value& a, const Value& b) {
  uint64_t work = 0;
  return equal_at(a, b, 0, work);
}

bool equal(const Value& a, const Value& b, uint64_t& work) { return equal_at(a, b, 0, work); }

namespace {
bool equal_at(const Value& a, const Value& b, uint32_t depth, uint64_t& work) {
  if (depth > kMaxValueDepth) return false;
  // This comes before the kind check because 1 and 1.0 differ in kind. Two integers are compared
  // as integers, since 9007199254740992 and 9007199254740993 become the same double.
  if (a.is_number() && b.is_number()) {
    if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) return a.as_int() == b.as_int();
    return a.as_float() == b.as_float();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::String:
      if (a.as_string().size() != b.as_string().size()) return false;
      // Whole blocks only: 640 bytes add 10, and 63 bytes add nothing.
      work += a.as_string().size() / 64;
      return a.as_string() == b.as_string();
    case Value::Kind::List:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        ++work;
        if (!equal_at(a.items()[i], b.items()[i], depth + 1, work)) return false;
      }
      return true;
    case Value::Kind::Map:
      // Keys are unique, so with equal sizes, finding each key of a in b is enough; b needs no
      // second pass.
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        ++work;
        const Value* other = b.find(a.keys()[i]);
        if (other == nullptr || !equal_at(a.value_at(i), *other, depth + 1, work)) return false;
      }
      return true;
    default: return false;
  }
}
}  // namespace

namespace {
void quote(std::string& out, const std::string& s) {
  out += '"';
  // With a signed char, UTF-8 bytes from 0x80 up would be negative and fall into the control
  // character branch below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void render(std::string& out, const Value& v, uint32_t depth) {
  if (depth > kMaxValueDepth) {
    out += "...";
    return;
  }
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Int: out += std::to_string(v.as_int()); break;
    case Value::Kind::Float: {
      char buf[32];
      // Seventeen significant digits let a finite double be read back exactly, so 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v.as_float());
      out += buf;
      break;
    }
    case Value::Kind::String: quote(out, v.as_string()); break;
    case Value::Kind::List:
      out += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        render(out, v.items()[i], depth + 1);
      }
      out += ']';
      break;
    case Value::Kind::Map:
      out += '{';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        quote(out, v.keys()[i]);
        out += ':';
        render(out, v.value_at(i), depth + 1);
      }
      out += '}';
      break;
  }
}
}  // namespace

std::string to_json(const Value& v) {
  std::string out;
  render(out, v, 0);
  return out;
}

}  // namespace formwork::guard
