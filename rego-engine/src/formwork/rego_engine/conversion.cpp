/*
 * Converts among three forms of data: JSON documents, the interpreter's Rego values, and the
 * template model's resolved values. JSON becomes Rego values through an explicit stack of frames,
 * with strings drawn from a TextPool so that equal short texts can share one value; the way back
 * fills JSON slots in place from a similar stack. Resolved values are first narrowed by the chosen
 * condition scenario, then written recursively as plain data, with marker objects such as "__ref"
 * or "__dynamic" where no plain value is known. A pool serves one conversion, or several when the
 * caller passes its own.
 */
#include "formwork/rego_engine/conversion.hpp"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"

namespace formwork::rego_engine::builtins {

namespace resolver = template_model::resolver;

namespace {

// Handles scalars only: an array, an object or null falls to the default case and gives a
// default-constructed value, so callers test for containers first.
rego::Value json_scalar(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      return rego::Value::boolean(j.get<bool>());
    case Json::value_t::number_integer:
      return rego::Value::integer(j.get<std::int64_t>());
    // The JSON library's parser stores non-negative integers as unsigned, so ordinary numbers such
    // as 80 arrive here and must still become integers. Only those past the signed maximum turn
    // into doubles: 9223372036854775807 stays an integer, 9223372036854775808 does not.
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return rego::Value::integer(static_cast<std::int64_t>(u));
      }
      return rego::Value::number(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return rego::Value::number(j.get<double>());
    case Json::value_t::string:
      return rego::Value::string(j.get_ref<const std::string&>());
    default:
      return rego::Value();
  }
}

bool is_json_container(const Json& j) { return j.is_array() || j.is_object(); }

// A JSON array or object being converted: the members converted so far.
struct JsonFrame {
  const Json* json;
  // The next member to convert. It moves on before a nested container is opened, so the frame
  // resumes behind that container once it is closed.
  Json::const_iterator it;
  rego::Value key;  // this container's member name in its parent object
  // Only one of the two lists is filled: items for an array, entries for an object.
  std::vector<rego::Value> items;
  std::vector<rego::Entry> entries;
};

// Object keys that are themselves objects with such keys, nested deeper than this, have no
// JSON text here (no template or policy builds them).
constexpr int MAX_KEY_NESTING = 64;

// The JSON text of a value as the interpreter writes it, iterative over nesting (only a
// non-string key inside a key nests a call). False for a number without a decimal form.
bool write_text(const rego::Value& root, std::string& out, int key_nesting = 0) {
  // The root value counts as level 0, so a key at level 64 is still written and one at level 65
  // makes the whole text fail.
  if (key_nesting > MAX_KEY_NESTING) return false;
  struct Frame {
    const rego::Value* v;
    std::size_t i;
  };
  std::vector<Frame> stack;
  // Writes a scalar in full, but for a container writes only the opening bracket and pushes a
  // frame; the loop below writes the members and the closing bracket. A set is written like an
  // array.
  auto open = [&](const rego::Value& v) {
    switch (v.kind()) {
      case rego::Value::Kind::Array:
      case rego::Value::Kind::Set:
        out.push_back('[');
        stack.push_back({&v, 0});
        return true;
      case rego::Value::Kind::Object:
        out.push_back('{');
        stack.push_back({&v, 0});
        return true;
      default:
        return rego::to_json(v, out);  // a scalar: no recursion
    }
  };
  if (!open(root)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const rego::Value& v = *f.v;
    const bool object = v.is_object();
    const std::size_t n = object ? v.entries().size() : v.items().size();
    if (f.i == n) {
      out.push_back(object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (f.i > 0) out.push_back(',');
    // The index is read and advanced before `open` can push a frame, since a push may move the
    // stack and leave `f` dangling. `v` refers to the value itself and stays usable.
    const std::size_t i = f.i++;
    if (object) {
      const rego::Entry& e = v.entries()[i];
      if (e.first.is_string()) {
        if (!rego::to_json(e.first, out)) return false;
      } else {
        // JSON member names must be strings, so another key is first written as JSON and that text
        // is then quoted as a string: the key [1,"x"] becomes the name "[1,\"x\"]".
        std::string key;
        if (!write_text(e.first, key, key_nesting + 1)) return false;
        if (!rego::to_json(rego::Value::string(std::move(key)), out)) return false;
      }
      out.push_back(':');
      if (!open(e.second)) return false;
    } else {
      if (!open(v.items()[i])) return false;
    }
  }
  return true;
}

// The member name of an object key: the string itself, or the key's JSON text.
bool key_text(const rego::Value& key, std::string& out) {
  if (key.is_string()) {
    out = key.as_string();
    return true;
  }
  // The caller reuses one buffer for many keys and write_text appends, so the previous key has to
  // be cleared away first.
  out.clear();
  return write_text(key, out);
}

const char* const NO_DECIMAL_FORM = "a number has no JSON form (NaN or infinity)";

// Sets `slot` to the scalar, or to an empty container that the caller then fills.
bool place(const rego::Value& v, Json& slot) {
  switch (v.kind()) {
    case rego::Value::Kind::Null:
      slot = nullptr;
      return true;
    case rego::Value::Kind::Bool:
      slot = v.as_bool();
      return true;
    case rego::Value::Kind::Number:
      if (v.is_int()) {
        slot = v.as_int();
        return true;
      }
      if (!std::isfinite(v.as_double())) return false;
      slot = v.as_double();
      return true;
    case rego::Value::Kind::String:
      slot = v.as_string();
      return true;
    case rego::Value::Kind::Array:
    case rego::Value::Kind::Set:
      slot = Json::array();
      return true;
    case rego::Value::Kind::Object:
      slot = Json::object();
      return true;
  }
  return true;
}

bool rego_container(const rego::Value& v) { return v.is_array() || v.is_set() || v.is_object(); }

}  // namespace

namespace {

// `consume`: the caller owns `json` and gives it up; each container is emptied once converted.
// A scalar at the top stays outside the pool, as no other member can share it.
rego::Value convert_json(const Json& json, bool consume, TextPool& pool) {
  // Strings go through the pool so that repeated texts in one document can share a value; other
  // scalars are built directly.
  const auto scalar = [&pool](const Json& j) { return j.is_string() ? pool.get(j.get_ref<const std::string&>()) : json_scalar(j); };
  const auto open = [](const Json& j, rego::Value key) {
    JsonFrame frame{&j, j.begin(), std::move(key), {}, {}};
    if (j.is_array())
      frame.items.reserve(j.size());
    else
      frame.entries.reserve(j.size());
    return frame;
  };
  // The frames' list is the thread's, kept between conversions (it is taken here, so a
  // conversion begun while another is under way starts a list of its own).
  static thread_local std::vector<JsonFrame> spare_stack;
  std::vector<JsonFrame> stack = std::move(spare_stack);
  stack.clear();
  stack.push_back(open(json, rego::Value()));
  rego::Value done;
  while (!stack.empty()) {
    // This reference holds only until the next push onto the stack, which may move the frames. The
    // branch that pushes therefore continues at once and does not touch `f` again.
    JsonFrame& f = stack.back();
    // A finished container is built here, then handed to the frame below it. A parent does not
    // advance while a child is open, so array items keep their order.
    if (f.it == f.json->end()) {
      rego::Value v;
      if (f.json->is_array()) {
        // Empty containers share the pool's single empty array or object instead of allocating one
        // for each occurrence.
        v = f.items.empty() ? pool.empty_array() : rego::Value::array(std::move(f.items));
      } else if (f.entries.empty()) {
        v = pool.empty_object();
      } else {
        // Member names of a JSON object are distinct strings: sorting them by their text is
        // the value order, and nothing is left to merge.
        std::sort(f.entries.begin(), f.entries.end(), [](const rego::Entry& a, const rego::Entry& b) {
          return a.first.as_string() < b.first.as_string();
        });
        v = rego::Value::sorted_object(std::move(f.entries));
      }
      // The key lives in the frame, so it must be taken out before the pop destroys that frame.
      rego::Value key = std::move(f.key);
      // Only the iterators of the containers above are live, and emptying a member keeps them.
      if (consume) const_cast<Json&>(*f.json) = nullptr;  // NOLINT: owned by the caller, given up
      stack.pop_back();
      if (stack.empty()) {
        done = std::move(v);
        // The stack is empty by now, but its capacity goes back to the thread for the next
        // conversion. If an exception leaves earlier, only that spare capacity is lost.
        spare_stack = std::move(stack);
        break;
      }
      JsonFrame& parent = stack.back();
      if (parent.json->is_array()) {
        parent.items.push_back(std::move(v));
      } else {
        parent.entries.emplace_back(std::move(key), std::move(v));
      }
      continue;
    }
    const Json& child = *f.it;
    // The JSON library throws when key() is called on an iterator that is not over an object,
    // hence the test; an array's members carry a placeholder key that is not used.
    rego::Value key = f.json->is_object() ? pool.get(f.it.key()) : rego::Value();
    ++f.it;
    if (is_json_container(child)) {
      stack.push_back(open(child, std::move(key)));
      continue;
    }
    if (f.json->is_array()) {
      f.items.push_back(scalar(child));
    } else {
      f.entries.emplace_back(std::move(key), scalar(child));
    }
  }
  return done;
}

}  // namespace

// KnownTexts and TextPool both use this hash, and the pool passes its result straight to
// KnownTexts::find, so the two must not diverge. The length goes into the starting state because
// the tail is padded with zeros: "a" and "a" followed by a zero byte have the same tail word.
std::uint64_t TextPool::hash_text(std::string_view text) noexcept {
  // Pooled texts are short: eight bytes at a time, each word mixed in by a multiplication.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    // A multiplication carries changes only towards the high bits, while the tables pick a slot by
    // the low bits, so the high bits are folded back down.
    h ^= h >> 31;
  }
  // The last n < 8 bytes as one word (on a little-endian machine the word copying them into a
  // zeroed word gives), read without a call: two overlapping four-byte reads, or up to three bytes.
  std::uint64_t tail = 0;
  if (n >= 4) {
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    // The overlap puts equal bytes in equal places. With n = 5, `lo` holds bytes 0 to 3 and `hi`
    // holds bytes 1 to 4 shifted by 8 bits, so byte 1 lands on itself and the OR changes nothing.
    tail = std::uint64_t{lo} | (std::uint64_t{hi} << (8 * (n - 4)));
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    // Covers all three lengths without a branch: n = 3 reads bytes 0, 1 and 2, n = 2 reads bytes
    // 0, 1 and 1, and n = 1 reads byte 0 three times.
    tail = byte(0) | byte(n / 2) | byte(n - 1);
  }
  h = (h ^ tail) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// Builds an open-addressing table whose size is a power of two, at least 16 and at least twice the
// number of texts: 20 texts get 64 slots. At least half the slots stay empty, which is what ends
// the probing here and in `find`.
KnownTexts::KnownTexts(std::span<const std::string_view> texts) {
  values_.reserve(texts.size());
  std::size_t n = 16;
  while (n < texts.size() * 2) n *= 2;
  slots_.resize(n);
  const std::size_t mask = n - 1;
  for (const std::string_view text : texts) {
    const std::uint64_t h = TextPool::hash_text(text);
    std::size_t i = h & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    // The value is added before its slot is written, so the stored index is the position plus one,
    // and 0 can mean an empty slot.
    values_.push_back(rego::Value::interned(text));
    slots_[i] = Slot{h, static_cast<std::uint32_t>(values_.size())};
  }
}

// The hash must be TextPool::hash_text of the same text. Texts are compared only when the full
// hashes agree, and the first empty slot proves the text absent. The pointer returned leads into
// `values_`.
const rego::Value* KnownTexts::find(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i].index != 0; i = (i + 1) & mask) {
    if (slots_[i].hash != hash) continue;
    const rego::Value& v = values_[slots_[i].index - 1];
    if (v.as_string() == text) return &v;
  }
  return nullptr;
}

void TextPool::grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

// Keeps the table at most three quarters full: for 100 texts, 128 slots fail because 404 exceeds
// 384, so 256 are taken. The table never shrinks here, and the doubling stops at 2^30 slots.
void TextPool::reserve(std::size_t texts) {
  // Room for one more text with `texts` texts held, as `get` asks before each lookup.
  std::size_t n = 16;
  while (n < (std::size_t{1} << 30) && (texts + 1) * 4 > n * 3) n *= 2;
  if (n > slots_.size()) rehash(n);
}

// The slot count must be a power of two, as the mask relies on it, and must leave room for the
// texts already held. A slot counts as occupied when its value is a string.
void TextPool::rehash(std::size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  const std::size_t mask = slots_.size() - 1;
  for (Slot& s : old) {
    if (!s.value.is_string()) continue;
    // The stored hash saves hashing the text again, and no texts are compared because those
    // already in the pool are distinct.
    std::size_t i = s.hash & mask;
    while (slots_[i].value.is_string()) i = (i + 1) & mask;
    slots_[i] = std::move(s);
  }
}

// Returns the pooled value for the text, adding it if it is new. The result has the right text in
// every case, but sharing is not guaranteed: overlong texts and those that meet a search limit get
// a value of their own, so callers must not rely on identity.
rego::Value TextPool::get(std::string_view text) {
  if (text.size() > MAX_SHARED_TEXT) return rego::Value::string(std::string(text));
  // Growing comes before the slot is computed, since it changes the mask and moves the slots. With
  // 16 slots, 12 texts fit, and the next lookup with 12 held doubles the table even if its text is
  // already there.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const std::uint64_t h = hash_text(text);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  std::size_t compared = 0;
  for (std::size_t probe = 0;; ++probe, i = (i + 1) & mask) {
    // Bounds the work of one lookup when many texts crowd together or share a hash. The text is
    // then left out of the pool, so nothing is stored and `used_` stays the same.
    if (probe == MAX_PROBES || compared == MAX_COMPARED) return rego::Value::string(std::string(text));
    Slot& s = slots_[i];
    if (!s.value.is_string()) break;
    if (s.hash == h) {
      ++compared;
      ++compared_;
      if (s.value.as_string() == text) return s.value;
    }
  }
  slots_[i].hash = h;
  // The known texts are asked only when a text first enters the pool; later lookups find the known
  // value in the pool's own slot.
  const rego::Value* known = known_ != nullptr ? known_->find(text, h) : nullptr;
  slots_[i].value = known != nullptr ? *known : rego::Value::string(std::string(text));
  ++used_;
  return slots_[i].value;
}

// An overlong text is not pooled, so its buffer can be moved into the value without a copy.
rego::Value TextPool::get(std::string&& text) {
  if (text.size() > MAX_SHARED_TEXT) return rego::Value::string(std::move(text));
  // A pooled text is copied to its exact size: the given one may have room to spare.
  return get(std::string_view(text));
}

// Made on first use, then handed out again; the default-constructed member is no array, which
// marks it as not yet made.
rego::Value TextPool::empty_array() {
  if (!empty_array_.is_array()) empty_array_ = rego::Value::array({});
  return empty_array_;
}

rego::Value TextPool::empty_object() {
  if (!empty_object_.is_object()) empty_object_ = rego::Value::sorted_object({});
  return empty_object_;
}

rego::Value json_to_value(const Json& json) {
  if (!is_json_container(json)) return json_scalar(json);
  TextPool pool;
  return convert_json(json, false, pool);
}

// The contents are moved into a local that this function owns, which is what allows convert_json
// to empty containers through a const reference.
rego::Value json_to_value(Json&& json) {
  if (!is_json_container(json)) return json_scalar(json);
  Json owned = std::move(json);
  TextPool pool;
  return convert_json(owned, true, pool);
}

rego::Value json_to_value(Json&& json, TextPool& pool) {
  // A string at the top is pooled too, because a caller's pool may outlast this call and meet the
  // same text again.
  if (json.is_string()) return pool.get(std::move(json.get_ref<std::string&>()));
  if (!is_json_container(json)) return json_scalar(json);
  Json owned = std::move(json);
  return convert_json(owned, true, pool);
}

rego::Value json_to_value(const Json& json, TextPool& pool) {
  if (json.is_string()) return pool.get(std::string_view(json.get_ref<const std::string&>()));
  if (!is_json_container(json)) return json_scalar(json);
  return convert_json(json, false, pool);
}

// A slot is created and given its scalar or empty container first, and a frame then fills the
// container. Any failure, however deep, drops the partial result and returns the error.
Result<Json, std::string> value_to_json(const rego::Value& value) {
  Json out;
  if (!place(value, out)) return make_err(std::string(NO_DECIMAL_FORM));
  if (!rego_container(value)) return out;
  struct Frame {
    const rego::Value* v;
    Json* out;
    std::size_t i;
  };
  std::vector<Frame> stack;
  stack.push_back({&value, &out, 0});
  std::string key;
  while (!stack.empty()) {
    // Valid only until the push at the end of the loop body, so the index is advanced and the slot
    // found before that.
    Frame& f = stack.back();
    const rego::Value& v = *f.v;
    const bool object = v.is_object();
    const std::size_t n = object ? v.entries().size() : v.items().size();
    if (f.i == n) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = f.i++;
    const rego::Value* child = nullptr;
    Json* slot = nullptr;
    if (object) {
      const rego::Entry& e = v.entries()[i];
      if (!key_text(e.first, key)) return make_err(std::string(NO_DECIMAL_FORM));
      child = &e.second;
      // Two keys may have the same text, such as the string "1" and the integer 1. They then share
      // one member, and the later entry replaces the value of the earlier one.
      slot = &(*f.out)[key];
    } else {
      child = &v.items()[i];
      f.out->push_back(Json());
      slot = &f.out->back();
    }
    if (!place(*child, *slot)) return make_err(std::string(NO_DECIMAL_FORM));
    // The slot stays put while its members are written: nothing is added to its container
    // until the frame pushed here is done.
    if (rego_container(*child)) stack.push_back({child, slot, 0});
  }
  return out;
}

// Estimates the length of the JSON text without building it and stops soon after passing the
// bound; a result of bound + 1 means "more than the bound". For ["ab", 7] the array adds 1, the
// string 1 + 2 + 2 and the number 1 + 24, 31 in total; with a bound of 10 the answer is 11.
std::size_t json_size_upto(const rego::Value& value, std::size_t bound) {
  std::size_t total = 0;
  std::vector<const rego::Value*> stack{&value};
  while (!stack.empty() && total <= bound) {
    const rego::Value& v = *stack.back();
    stack.pop_back();
    total += 1;  // the separator or bracket that comes with it
    switch (v.kind()) {
      // Counts the bytes and two quotes; escapes are not included. Numbers take a flat 24 and the
      // remaining scalars 5, the length of "false".
      case rego::Value::Kind::String: total += v.as_string().size() + 2; break;
      case rego::Value::Kind::Number: total += 24; break;
      case rego::Value::Kind::Array:
      case rego::Value::Kind::Set:
        for (const auto& x : v.items()) stack.push_back(&x);
        break;
      case rego::Value::Kind::Object:
        for (const auto& [k, x] : v.entries()) {
          // A key is written as text: a string's own, any other key's JSON text.
          total += k.is_string() ? k.as_string().size() + 3 : json_size_upto(k, bound - std::min(bound, total)) + 3;
          stack.push_back(&x);
          if (total > bound) break;
        }
        break;
      default: total += 5; break;
    }
  }
  return std::min(total, bound + 1);
}

// An undefined result becomes the marker string, which keeps it distinct from a result that is
// null.
Result<Json, std::string> result_to_json(const std::optional<rego::Value>& value) {
  if (!value) return Json(std::string(UNDEFINED_MARKER));
  return value_to_json(*value);
}

// A value with no JSON form becomes null here, so a caller that must tell failure from a real null
// needs value_to_json.
Json rego_to_json(const rego::Value& value) {
  auto r = value_to_json(value);
  return r ? std::move(r).value() : Json();
}

namespace {

// The value a Conditional stands for under `chosen`: its branches as far as `chosen` decides
// them (the value itself when it is no Conditional); a Conditional `chosen` leaves open stays.
const ResolvedValue* chosen_branch(const ResolvedValue& value, const ConditionScenario& chosen) {
  const ResolvedValue* v = &value;
  // Loops because a chosen branch can itself be a Conditional. With A true and B undecided, "if A
  // then (if B then x else y) else z" yields the inner Conditional on B. The pointer returned
  // leads into the given value and lives no longer than it.
  while (const auto* c = v->as<resolver::Conditional>()) {
    const auto side = chosen.get(c->condition);
    if (!side) break;
    v = *side ? c->if_true.get() : c->if_false.get();
  }
  return v;
}

constexpr std::string_view CONDITIONAL_MARKER = "__conditional";
constexpr std::string_view IF_TRUE_MARKER = "__if_true";
constexpr std::string_view IF_FALSE_MARKER = "__if_false";

}  // namespace

// The scenario is applied again at every level, so a Conditional inside a list or map is narrowed
// as well. Conversion does not fail: what has no plain value becomes a marker object or null.
Json resolved_value_to_json_static(const ResolvedValue& value, const ConditionScenario& chosen) {
  const ResolvedValue* v = chosen_branch(value, chosen);
  switch (v->kind()) {
    case resolver::ValueKind::Concrete:
      return v->as<resolver::Concrete>()->value();
    case resolver::ValueKind::List: {
      Json arr = Json::array();
      for (const auto& item : v->as<resolver::List>()->items) arr.push_back(resolved_value_to_json_static(*item, chosen));
      return arr;
    }
    case resolver::ValueKind::Map: {
      Json obj = Json::object();
      for (const auto& e : v->as<resolver::Map>()->entries) obj[e.key] = resolved_value_to_json_static(*e.value, chosen);
      return obj;
    }
    case resolver::ValueKind::Enum:
      // The first variant with a concrete value speaks for the whole Enum; without one the result
      // is null.
      for (const auto& candidate : v->as<resolver::Enum>()->variants) {
        if (const auto* c = candidate->as<resolver::Concrete>()) return c->value();
      }
      return Json();
    case resolver::ValueKind::Reference: {
      Json obj = Json::object();
      obj["__ref"] = v->as<resolver::Reference>()->target;
      return obj;
    }
    case resolver::ValueKind::Dynamic: {
      Json obj = Json::object();
      obj["__dynamic"] = v->as<resolver::Dynamic>()->reason;
      return obj;
    }
    case resolver::ValueKind::TypedDynamic: {
      const auto& d = *v->as<resolver::TypedDynamic>();
      Json obj = Json::object();
      obj["__dynamic"] = d.reason;
      obj["__param_type"] = d.param_type;
      return obj;
    }
    case resolver::ValueKind::Conditional: {
      const auto& c = *v->as<resolver::Conditional>();
      Json obj = Json::object();
      obj[std::string(CONDITIONAL_MARKER)] = c.condition;
      obj[std::string(IF_TRUE_MARKER)] = resolved_value_to_json_static(*c.if_true, chosen);
      obj[std::string(IF_FALSE_MARKER)] = resolved_value_to_json_static(*c.if_false, chosen);
      return obj;
    }
  }
  return Json();
}

namespace {

// Nothing is sorted here, so callers must pass the entries in ascending key order: "__dynamic"
// before "__param_type", and "__if_false" before "__if_true".
rego::Value marker_object(std::vector<rego::Entry> entries) { return rego::Value::sorted_object(std::move(entries)); }

// Gives the same shape as resolved_value_to_json_static but builds Rego values directly, with
// texts from the pool. A change to a marker or a case in one of them must be made in the other
// too.
rego::Value static_value(const ResolvedValue& value, TextPool& pool, const ConditionScenario& chosen) {
  const ResolvedValue* v = chosen_branch(value, chosen);
  switch (v->kind()) {
    case resolver::ValueKind::Concrete:
      return json_to_value(v->as<resolver::Concrete>()->value(), pool);
    case resolver::ValueKind::List: {
      const auto& list = v->as<resolver::List>()->items;
      if (list.empty()) return pool.empty_array();
      std::vector<rego::Value> items;
      items.reserve(list.size());
      for (const auto& item : list) items.push_back(static_value(*item, pool, chosen));
      return rego::Value::array(std::move(items));
    }
    case resolver::ValueKind::Map: {
      const auto& map = v->as<resolver::Map>()->entries;
      if (map.empty()) return pool.empty_object();
      std::vector<rego::Entry> entries;
      entries.reserve(map.size());
      for (const auto& e : map)
        entries.emplace_back(pool.get(std::string_view(e.key)), static_value(*e.value, pool, chosen));
      return rego::Value::object(std::move(entries));  // a later entry of one key wins
    }
    case resolver::ValueKind::Enum:
      for (const auto& candidate : v->as<resolver::Enum>()->variants) {
        if (const auto* c = candidate->as<resolver::Concrete>()) return json_to_value(c->value(), pool);
      }
      return rego::Value();
    case resolver::ValueKind::Reference:
      return marker_object({{pool.get(std::string_view("__ref")), pool.get(v->as<resolver::Reference>()->target)}});
    case resolver::ValueKind::Dynamic:
      return marker_object({{pool.get(std::string_view("__dynamic")), pool.get(v->as<resolver::Dynamic>()->reason)}});
    case resolver::ValueKind::TypedDynamic: {
      const auto& d = *v->as<resolver::TypedDynamic>();
      return marker_object({{pool.get(std::string_view("__dynamic")), pool.get(d.reason)},
                            {pool.get(std::string_view("__param_type")), pool.get(d.param_type)}});
    }
    case resolver::ValueKind::Conditional: {
      const auto& c = *v->as<resolver::Conditional>();
      // The members in their order, as the marker object takes them.
      return marker_object({{pool.get(CONDITIONAL_MARKER), pool.get(c.condition)},
                            {pool.get(IF_FALSE_MARKER), static_value(*c.if_false, pool, chosen)},
                            {pool.get(IF_TRUE_MARKER), static_value(*c.if_true, pool, chosen)}});
    }
  }
  return rego::Value();
}

}  // namespace

// The pool lives for this call only; a caller converting many values can share texts among them
// through the overload that takes a pool.
rego::Value resolved_static_value(const ResolvedValue& value, const ConditionScenario& chosen) {
  TextPool pool;
  return static_value(value, pool, chosen);
}

rego::Value resolved_static_value(const ResolvedValue& value, TextPool& pool, const ConditionScenario& chosen) {
  return static_value(value, pool, chosen);
}

// Unlike the static form, this can answer "undefined": a dynamic value, or an Enum with no
// concrete variant, gives nullopt. With `render_references` set, a Reference becomes its target's
// plain name instead of a "__ref" object.
std::optional<rego::Value> resolved_to_rego(const ResolvedValue& value, bool render_references,
                                            const ConditionScenario& chosen) {
  const ResolvedValue* v = chosen_branch(value, chosen);
  switch (v->kind()) {
    case resolver::ValueKind::Concrete:
      return json_to_value(v->as<resolver::Concrete>()->value());
    case resolver::ValueKind::List: {
      std::vector<rego::Value> items;
      items.reserve(v->as<resolver::List>()->items.size());
      for (const auto& item : v->as<resolver::List>()->items) {
        auto converted = resolved_to_rego(*item, render_references, chosen);
        // Dropping an undefined item would shift the positions of those after it, so the marker
        // string takes its place. With references rendered, a list of a Reference to A and a
        // Dynamic gives "A" followed by the marker.
        items.push_back(converted ? std::move(*converted) : rego::Value::string(std::string(UNDEFINED_MARKER)));
      }
      return rego::Value::array(std::move(items));
    }
    case resolver::ValueKind::Map:
    case resolver::ValueKind::Conditional:
      // From here down the static form applies, so `render_references` has no effect inside a map
      // or an undecided Conditional: references there stay "__ref" objects, and dynamic values
      // become markers.
      return resolved_static_value(*v, chosen);
    case resolver::ValueKind::Enum:
      for (const auto& candidate : v->as<resolver::Enum>()->variants) {
        if (const auto* c = candidate->as<resolver::Concrete>()) return json_to_value(c->value());
      }
      return std::nullopt;
    case resolver::ValueKind::Reference: {
      const auto& target = v->as<resolver::Reference>()->target;
      if (render_references) return rego::Value::string(target);
      return rego::Value::object({{rego::Value::string("__ref"), rego::Value::string(target)}});
    }
    case resolver::ValueKind::Dynamic:
    case resolver::ValueKind::TypedDynamic:
      break;
  }
  return std::nullopt;
}

// Takes no scenario, so both branches of a Conditional count, and every variant of an Enum is
// examined, not just the one the converters would pick. A Reference counts as dynamic; an empty
// list or map does not.
bool contains_dynamic(const ResolvedValue& value) {
  switch (value.kind()) {
    case resolver::ValueKind::Concrete:
      // Concrete JSON can itself carry marker objects, so being concrete does not settle the
      // question.
      return template_model::resolved_value::json_contains_markers(value.as<resolver::Concrete>()->value());
    case resolver::ValueKind::List:
      for (const auto& item : value.as<resolver::List>()->items) {
        if (contains_dynamic(*item)) return true;
      }
      return false;
    case resolver::ValueKind::Map:
      for (const auto& e : value.as<resolver::Map>()->entries) {
        if (contains_dynamic(*e.value)) return true;
      }
      return false;
    case resolver::ValueKind::Enum:
      for (const auto& candidate : value.as<resolver::Enum>()->variants) {
        if (contains_dynamic(*candidate)) return true;
      }
      return false;
    case resolver::ValueKind::Conditional: {
      const auto& c = *value.as<resolver::Conditional>();
      return contains_dynamic(*c.if_true) || contains_dynamic(*c.if_false);
    }
    case resolver::ValueKind::Reference:
    case resolver::ValueKind::Dynamic:
    case resolver::ValueKind::TypedDynamic:
      return true;
  }
  // A kind outside the cases above counts as dynamic, so that it is not taken for a fully known
  // value.
  return true;
}

}  // namespace formwork::rego_engine::builtins
