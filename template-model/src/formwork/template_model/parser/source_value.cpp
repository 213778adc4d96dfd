/*
 * Stores YAML mappings in insertion order and gives the JSON and YAML source trees one set of
 * reading operations. A mapping is a vector of slots: replaced or erased entries stay behind as
 * dead slots until compaction, and a hash index from key to slot is added once the vector outgrows
 * linear search. The reading operations classify a value, turn scalars into text and list members
 * as pointers into the source tree, so that tree must outlive the lists. Message rendering is one
 * template built on those operations, which is why each tree needs the full set of overloads.
 */
#include "formwork/template_model/parser/source_value.hpp"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <unordered_map>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/json_tree.hpp"

namespace formwork::template_model::parser {

// ---------------------------------------------------------------- YamlMapping

YamlMapping::YamlMapping() = default;
// Entry is only declared inside the class, since it holds YamlValue members by value, so the
// special members are defined here where it is complete.
YamlMapping::~YamlMapping() = default;
YamlMapping::YamlMapping(YamlMapping&&) noexcept = default;
YamlMapping& YamlMapping::operator=(YamlMapping&&) noexcept = default;

// Iterating over the source skips dead slots, so the copy is compact. Slot numbers change with
// that, which is why the index is rebuilt and not copied.
YamlMapping::YamlMapping(const YamlMapping& o) : live_(0) {
  entries_.reserve(o.live_);
  for (const auto& e : o) {
    entries_.push_back(Entry{e.key, e.value, true});
    ++live_;
  }
  if (entries_.size() > kLinearLimit) build_index();
}

// Hashes every live key anew, so it works from any earlier index state. Slots are kept as 32-bit
// numbers.
void YamlMapping::build_index() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].live) index_.emplace(entries_[i].key.hash(), static_cast<std::uint32_t>(i));
  indexed_ = true;
}

// Copies into a local first and then moves it in, so a copy that throws leaves this mapping as it
// was.
YamlMapping& YamlMapping::operator=(const YamlMapping& o) {
  if (this != &o) {
    YamlMapping copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// Returns the slot of the live entry equal to the key, or -1. The hash is read only when the index
// exists, so callers pass 0 before that. Equal hashes are only a hint: key equality decides among
// them.
std::ptrdiff_t YamlMapping::find_slot(const YamlValue& key, std::size_t h) const {
  if (!indexed_) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].live && entries_[i].key == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  auto [lo, hi] = index_.equal_range(h);
  for (auto it = lo; it != hi; ++it) {
    const Entry& e = entries_[it->second];
    if (e.live && e.key == key) return static_cast<std::ptrdiff_t>(it->second);
  }
  return -1;
}

// Appends in both cases, because order is slot order and a replaced key has to move to the end.
// With a, b stored, inserting a again kills slot 0 and adds slot 2, so iteration gives b, a, and
// live_ stays 2. The append or the compaction may move the entries, so pointers from get or
// get_mut don't survive a call.
void YamlMapping::insert(YamlValue key, YamlValue value) {
  // Small mappings are searched linearly and need no hash.
  const std::size_t h = indexed_ ? key.hash() : 0;
  std::ptrdiff_t slot = find_slot(key, h);
  if (slot >= 0) {
    Entry& old = entries_[static_cast<std::size_t>(slot)];
    // The stored key object is carried over to the new entry. Its old slot then holds a moved-from
    // key, which must not be read; clearing live ensures that, as lookups and iteration test it
    // first.
    YamlValue kept = std::move(old.key);
    old.live = false;
    // Frees the replaced value now, since the dead slot may stay for a long time.
    old.value = YamlValue();
    if (indexed_) {
      auto [lo, hi] = index_.equal_range(h);
      // Other keys can share this hash, so the index entry is picked by slot number and not by
      // hash alone.
      for (auto it = lo; it != hi; ++it)
        if (it->second == static_cast<std::uint32_t>(slot)) {
          index_.erase(it);
          break;
        }
    }
    entries_.push_back(Entry{std::move(kept), std::move(value), true});
    // Here h is the hash of the new key, which equals that of the kept key because equal keys hash
    // alike. When the index is first built, build_index computes the hashes itself and h stays
    // unused.
    if (indexed_) index_.emplace(h, static_cast<std::uint32_t>(entries_.size() - 1));
    else if (entries_.size() > kLinearLimit) build_index();
    // Compacts once more than half of the slots are dead, and not below 33 slots. Rewriting one
    // key over and over therefore shrinks the vector back to one entry at 33 slots, and the cost
    // is spread over many inserts.
    if (entries_.size() > 32 && entries_.size() > 2 * live_) compact();
    return;
  }
  entries_.push_back(Entry{std::move(key), std::move(value), true});
  ++live_;
  if (indexed_) index_.emplace(h, static_cast<std::uint32_t>(entries_.size() - 1));
  else if (entries_.size() > kLinearLimit) build_index();
}

const YamlValue* YamlMapping::get(const YamlValue& key) const {
  std::ptrdiff_t slot = find_slot(key, indexed_ ? key.hash() : 0);
  return slot >= 0 ? &entries_[static_cast<std::size_t>(slot)].value : nullptr;
}

// The value may be changed in place, which leaves order and index untouched. The pointer holds
// until the next insert or erase.
YamlValue* YamlMapping::get_mut(const YamlValue& key) {
  std::ptrdiff_t slot = find_slot(key, indexed_ ? key.hash() : 0);
  return slot >= 0 ? &entries_[static_cast<std::size_t>(slot)].value : nullptr;
}

// Leaves a dead slot so that the slot numbers in the index stay valid, and empties its key and
// value to free their memory at once.
bool YamlMapping::erase(const YamlValue& key) {
  const std::size_t h = indexed_ ? key.hash() : 0;
  std::ptrdiff_t slot = find_slot(key, h);
  if (slot < 0) return false;
  Entry& e = entries_[static_cast<std::size_t>(slot)];
  e.live = false;
  e.key = YamlValue();
  e.value = YamlValue();
  if (indexed_) {
    auto [lo, hi] = index_.equal_range(h);
    for (auto it = lo; it != hi; ++it)
      if (it->second == static_cast<std::uint32_t>(slot)) {
        index_.erase(it);
        break;
      }
  }
  --live_;
  if (entries_.size() > 32 && entries_.size() > 2 * live_) compact();
  return true;
}

// Moves the live entries together in their order. All slot numbers change, so the index is dropped
// first and rebuilt only if the remaining entries still exceed the linear limit: 33 slots with 16
// live ones end up without an index.
void YamlMapping::compact() {
  std::vector<Entry> kept;
  kept.reserve(live_);
  for (auto& e : entries_) {
    if (e.live) kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
  index_.clear();
  indexed_ = false;
  if (entries_.size() > kLinearLimit) build_index();
}

YamlMapping::const_iterator YamlMapping::begin() const {
  return const_iterator(entries_.data(), entries_.data() + entries_.size());
}
// Both iterators share the same end pointer, so skipping dead slots at the tail stops exactly
// here.
YamlMapping::const_iterator YamlMapping::end() const {
  return const_iterator(entries_.data() + entries_.size(), entries_.data() + entries_.size());
}

// Order counts: {a: 1, b: 2} differs from {b: 2, a: 1}. The size check comes first so that ib
// can't run past its end.
bool operator==(const YamlMapping& a, const YamlMapping& b) {
  if (a.size() != b.size()) return false;
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end(); ++ia, ++ib)
    if (!(ia->key == ib->key) || !(ia->value == ib->value)) return false;
  return true;
}

// ---------------------------------------------------------------- YamlValue

YamlValue YamlValue::boolean(bool b) {
  YamlValue v;
  // The assigned type selects the variant alternative, and kind() is just its index, so the
  // alternatives must stay in the order of the Kind enumerators.
  v.v_ = b;
  return v;
}
YamlValue YamlValue::integer(std::int64_t i) {
  YamlValue v;
  v.v_ = i;
  return v;
}
YamlValue YamlValue::floating(std::string text) {
  YamlValue v;
  // The wrapper keeps a float apart from a string with the same text, so the keys 1.5 and "1.5"
  // are not equal.
  v.v_ = FloatText{std::move(text)};
  return v;
}
YamlValue YamlValue::string(std::string s) {
  YamlValue v;
  v.v_ = std::move(s);
  return v;
}
YamlValue YamlValue::sequence(Sequence items) {
  YamlValue v;
  v.v_ = std::move(items);
  return v;
}
YamlValue::MappingBox::MappingBox(Mapping m) : p_(std::make_unique<Mapping>(std::move(m))) {}
// Copies the whole mapping, so two boxes never share one. The source must still own a mapping,
// which a moved-from box doesn't.
YamlValue::MappingBox::MappingBox(const MappingBox& o) : p_(std::make_unique<Mapping>(*o.p_)) {}
YamlValue::MappingBox& YamlValue::MappingBox::operator=(const MappingBox& o) {
  if (this != &o) p_ = std::make_unique<Mapping>(*o.p_);
  return *this;
}
YamlValue::MappingBox::~MappingBox() = default;

YamlValue YamlValue::mapping(Mapping m) {
  YamlValue v;
  v.v_ = MappingBox(std::move(m));
  return v;
}
YamlValue YamlValue::merge_marker(std::uint64_t n) {
  YamlValue v;
  // Markers are equal only when their numbers are, so markers with different numbers can be keys
  // of one mapping side by side.
  v.v_ = MergeId{n};
  return v;
}
YamlValue YamlValue::invalid() {
  YamlValue v;
  v.v_ = InvalidTag{};
  return v;
}

// Valid for Float and String only; for any other kind std::get throws.
const std::string& YamlValue::text() const {
  if (const auto* f = std::get_if<FloatText>(&v_)) return f->text;
  return std::get<std::string>(v_);
}

bool operator==(const YamlValue& a, const YamlValue& b) { return a.v_ == b.v_; }

// Must agree with operator==: equal values need equal hashes. Seeding with the kind index usually
// separates values such as the integer 1 and the string "1".
std::size_t YamlValue::hash() const {
  std::size_t seed = v_.index() * 0x9E3779B97F4A7C15ULL;
  auto combine = [&seed](std::size_t h) { seed ^= h + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); };
  switch (kind()) {
    case Kind::Bool: combine(std::get<bool>(v_) ? 1 : 2); break;
    case Kind::Int: combine(std::hash<std::int64_t>{}(std::get<std::int64_t>(v_))); break;
    case Kind::Float:
    case Kind::String: combine(std::hash<std::string>{}(text())); break;
    case Kind::MergeMarker: combine(std::hash<std::uint64_t>{}(merge_id())); break;
    // Collections hash by size only: collection keys are rare, equality decides.
    case Kind::Sequence: combine(as_sequence()->size()); break;
    case Kind::Mapping: combine(as_mapping()->size()); break;
    default: break;
  }
  return seed;
}

std::optional<std::string> yaml_key_as_string(const YamlValue& key) {
  switch (key.kind()) {
    case YamlValue::Kind::Int: return std::to_string(key.int_value());
    case YamlValue::Kind::Bool: return std::string(key.bool_value() ? "true" : "false");
    case YamlValue::Kind::Float:
    case YamlValue::Kind::String: return key.text();
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------- ParseValue: JSON

namespace {

std::string json_number_text(const Json& v) {
  // is_number_integer is also true for unsigned values, hence the second test: reading
  // 18446744073709551615 as signed would give -1.
  if (v.is_number_integer() && !v.is_number_unsigned()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return v.dump();
}

// The replace handler substitutes invalid UTF-8, where the default handler would throw while a
// message is being built.
std::string json_compact(const Json& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

ValueKind value_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean: return ValueKind::Boolean;
    case Json::value_t::number_integer: return ValueKind::Integer;
    case Json::value_t::number_unsigned:
      // Non-negative integers usually arrive as unsigned, so the range decides:
      // 9223372036854775807 is still Integer, one more is OtherNumber.
      return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? ValueKind::Integer
                 : ValueKind::OtherNumber;
    case Json::value_t::number_float: return ValueKind::OtherNumber;
    case Json::value_t::string: return ValueKind::String;
    case Json::value_t::array: return ValueKind::Sequence;
    case Json::value_t::object: return ValueKind::Mapping;
    default: return ValueKind::NullLike;
  }
}

std::optional<std::string> as_coerced_str(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return json_number_text(v);
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  return std::nullopt;
}

std::string describe_scalar(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return json_number_text(v);
  if (v.is_string()) return fmt::format("'{}'", v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return json_compact(v);
  return "null";
}

std::optional<std::vector<SourceMember<Json>>> as_object(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  std::vector<SourceMember<Json>> out;
  out.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) out.push_back({it.key(), &it.value()});
  return out;
}

std::optional<SourceMember<Json>> single_key(const Json& v) {
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.begin();
  return SourceMember<Json>{it.key(), &it.value()};
}

std::size_t sequence_size(const Json& v) { return v.is_array() ? v.size() : 0; }
// The index must be below sequence_size; nothing is checked here.
const Json& sequence_at(const Json& v, std::size_t i) { return v[i]; }

// ---------------------------------------------------------------- ParseValue: YAML

ValueKind value_kind(const YamlValue& v) {
  switch (v.kind()) {
    case YamlValue::Kind::Bool: return ValueKind::Boolean;
    case YamlValue::Kind::Int: return ValueKind::Integer;
    case YamlValue::Kind::Float: return ValueKind::OtherNumber;
    case YamlValue::Kind::String: return ValueKind::String;
    case YamlValue::Kind::Sequence: return ValueKind::Sequence;
    case YamlValue::Kind::Mapping: return ValueKind::Mapping;
    default: return ValueKind::NullLike;
  }
}

std::optional<std::string> as_coerced_str(const YamlValue& v) {
  switch (v.kind()) {
    case YamlValue::Kind::String:
    case YamlValue::Kind::Float: return v.text();
    case YamlValue::Kind::Int: return std::to_string(v.int_value());
    case YamlValue::Kind::Bool: return std::string(v.bool_value() ? "true" : "false");
    default: return std::nullopt;
  }
}

std::string describe_scalar(const YamlValue& v) {
  switch (v.kind()) {
    case YamlValue::Kind::String: return fmt::format("'{}'", v.text());
    case YamlValue::Kind::Float: return v.text();
    case YamlValue::Kind::Int: return std::to_string(v.int_value());
    case YamlValue::Kind::Bool: return v.bool_value() ? "true" : "false";
    // Collections yield an empty string here, unlike the JSON overload; describe_value opens them
    // itself and never asks for this text.
    case YamlValue::Kind::Sequence:
    case YamlValue::Kind::Mapping: return std::string();
    default: return "null";
  }
}

std::optional<std::vector<SourceMember<YamlValue>>> as_object(const YamlValue& v) {
  const YamlMapping* m = v.as_mapping();
  if (m == nullptr) return std::nullopt;
  std::vector<SourceMember<YamlValue>> out;
  out.reserve(m->size());
  // Distinct string keys have distinct texts; only keys of other kinds can render alike.
  bool all_strings = true;
  for (const auto& e : *m) all_strings = all_strings && e.key.kind() == YamlValue::Kind::String;
  if (all_strings) {
    for (const auto& e : *m) out.push_back({e.key.text(), &e.value});
    return out;
  }
  // Maps each rendered key to its position in the result. For {1: x, "1": y} the second key finds
  // position 0 and overwrites the value, giving the single member "1" with y.
  std::unordered_map<std::string, std::size_t> seen;
  for (const auto& e : *m) {
    auto key = yaml_key_as_string(e.key);
    if (!key) continue;
    auto [it, fresh] = seen.emplace(*key, out.size());
    if (fresh)
      out.push_back({std::move(*key), &e.value});
    else
      out[it->second].value = &e.value;
  }
  return out;
}

// Counts members after rendering, so {1: x, "1": y} passes as one member, and keys that have no
// text are not counted.
std::optional<SourceMember<YamlValue>> single_key(const YamlValue& v) {
  auto members = as_object(v);
  if (!members || members->size() != 1) return std::nullopt;
  return std::move((*members)[0]);
}

std::size_t sequence_size(const YamlValue& v) {
  const auto* s = v.as_sequence();
  return s ? s->size() : 0;
}
const YamlValue& sequence_at(const YamlValue& v, std::size_t i) { return (*v.as_sequence())[i]; }

// ---------------------------------------------------------------- describe_value

namespace {

// Cuts an over-long rendering at a UTF-8 character boundary and marks the cut.
void finish_cut(std::string& out) {
  if (out.size() <= DESCRIBE_LIMIT) return;
  // Looks at the first byte to be dropped. If it continues a character, the cut moves back to that
  // character's lead byte: with a three-byte character starting at 4095, the text is cut to 4095
  // bytes before the dots are added.
  std::size_t n = DESCRIBE_LIMIT;
  while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
  out.resize(n);
  out += "...";
}

// Iterative rendering: the depth of the value never deepens the call stack.
template <class V>
std::string describe_impl(const V& root) {
  // One open list or mapping: next is the item to render when the loop comes back to it, and
  // members is filled for mappings only, so they are listed once.
  struct Frame {
    const V* v;
    bool mapping;
    std::size_t next;
    std::optional<std::vector<SourceMember<V>>> members;
  };
  std::string out;
  std::vector<Frame> stack;
  // Writes a scalar at once, but for a collection only the opening bracket; the loop below writes
  // its items and the closing one. {"a": [1, 2]} thus becomes {'a': [1, 2]}.
  auto open = [&](const V& v) {
    ValueKind k = value_kind(v);
    if (k == ValueKind::Sequence) {
      out += '[';
      stack.push_back(Frame{&v, false, 0, std::nullopt});
    } else if (k == ValueKind::Mapping) {
      out += '{';
      stack.push_back(Frame{&v, true, 0, as_object(v)});
    } else {
      out += describe_scalar(v);
    }
  };
  open(root);
  while (!stack.empty()) {
    // Stops early on huge values, leaving brackets open; finish_cut then shortens the text. The
    // test runs between items, so one long scalar can still overshoot before it is cut.
    if (out.size() > DESCRIBE_LIMIT) break;
    Frame& f = stack.back();
    std::size_t n = f.mapping ? f.members->size() : sequence_size(*f.v);
    if (f.next >= n) {
      out += f.mapping ? '}' : ']';
      stack.pop_back();
      continue;
    }
    // Advances before the item is opened, since the frame reference may be invalid afterwards.
    std::size_t i = f.next++;
    if (i > 0) out += ", ";
    if (f.mapping) {
      const auto& m = (*f.members)[i];
      out += '\'';
      out += m.key;
      out += "': ";
      open(*m.value);  // may reallocate the stack: `f` is not used after this
    } else {
      open(sequence_at(*f.v, i));
    }
  }
  finish_cut(out);
  return out;
}

}  // namespace

std::string describe_value(const Json& v) { return describe_impl(v); }
std::string describe_value(const YamlValue& v) { return describe_impl(v); }
std::string describe_value(const JsonNode& v) { return describe_impl(v); }

}  // namespace formwork::template_model::parser
