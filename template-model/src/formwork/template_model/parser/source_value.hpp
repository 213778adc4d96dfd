#pragma once
// The two source trees the IR builder reads (the JSON reader's value and the YAML loader's
// `YamlValue`) and the one interface through which it reads both: the `ParseValue`
// operations, overloaded for each tree.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::parser {

class YamlValue;

// Insertion-ordered mapping of the YAML tree. Inserting a key already present replaces the
// value and moves the entry to the end of the order, keeping the key object already present;
// a new key is appended. Lookups are hashed, so building a large mapping stays linear.
class YamlMapping {
 public:
  struct Entry;
  class const_iterator;

  YamlMapping();
  ~YamlMapping();
  YamlMapping(const YamlMapping&);
  YamlMapping(YamlMapping&&) noexcept;
  YamlMapping& operator=(const YamlMapping&);
  YamlMapping& operator=(YamlMapping&&) noexcept;

  void insert(YamlValue key, YamlValue value);
  const YamlValue* get(const YamlValue& key) const;
  YamlValue* get_mut(const YamlValue& key);
  // Removes the key; true when it was present.
  bool erase(const YamlValue& key);
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  const_iterator begin() const;
  const_iterator end() const;

  friend bool operator==(const YamlMapping& a, const YamlMapping& b);

 private:
  // Mappings up to this many entries are searched linearly, without a hash index.
  static constexpr std::size_t kLinearLimit = 16;
  std::ptrdiff_t find_slot(const YamlValue& key, std::size_t h) const;
  void compact();
  void build_index();

  std::vector<Entry> entries_;  // in order; erased or moved entries are left dead
  std::unordered_multimap<std::size_t, std::uint32_t> index_;  // key hash -> slot, once indexed
  bool indexed_ = false;
  std::size_t live_ = 0;
};

// A node of the YAML source tree.
class YamlValue {
 public:
  enum class Kind : std::uint8_t {
    Null, Bool, Int, Float, String, Sequence, Mapping, MergeMarker, Invalid
  };
  using Sequence = std::vector<YamlValue>;
  using Mapping = YamlMapping;

  YamlValue() = default;  // Null
  static YamlValue null() { return YamlValue(); }
  static YamlValue boolean(bool b);
  static YamlValue integer(std::int64_t i);
  // A float, kept as its normalized text.
  static YamlValue floating(std::string text);
  static YamlValue string(std::string s);
  static YamlValue sequence(Sequence items = {});
  static YamlValue mapping(Mapping m = {});
  // Stands in as the key of one "<<" merge key while loading.
  static YamlValue merge_marker(std::uint64_t n);
  static YamlValue invalid();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool bool_value() const { return std::get<bool>(v_); }
  std::int64_t int_value() const { return std::get<std::int64_t>(v_); }
  // The text of a String or the normalized text of a Float.
  const std::string& text() const;
  std::uint64_t merge_id() const { return std::get<MergeId>(v_).n; }
  const Sequence* as_sequence() const { return std::get_if<Sequence>(&v_); }
  Sequence* as_sequence() { return std::get_if<Sequence>(&v_); }
  const Mapping* as_mapping() const {
    const auto* m = std::get_if<MappingBox>(&v_);
    return m ? m->get() : nullptr;
  }
  Mapping* as_mapping() {
    auto* m = std::get_if<MappingBox>(&v_);
    return m ? m->get() : nullptr;
  }

  // Same kind and equal content; floats compare by their text.
  friend bool operator==(const YamlValue& a, const YamlValue& b);
  std::size_t hash() const;

 private:
  struct FloatText {
    std::string text;
    friend bool operator==(const FloatText&, const FloatText&) = default;
  };
  struct MergeId {
    std::uint64_t n;
    friend bool operator==(const MergeId&, const MergeId&) = default;
  };
  struct InvalidTag {
    friend bool operator==(const InvalidTag&, const InvalidTag&) = default;
  };
  // A mapping held out of line (copied deeply), so that scalars, which are most nodes of a
  // large document, stay small.
  class MappingBox {
   public:
    explicit MappingBox(Mapping m);
    MappingBox(const MappingBox& o);
    MappingBox(MappingBox&&) noexcept = default;
    MappingBox& operator=(const MappingBox& o);
    MappingBox& operator=(MappingBox&&) noexcept = default;
    ~MappingBox();
    Mapping* get() const { return p_.get(); }
    friend bool operator==(const MappingBox& a, const MappingBox& b) { return *a.p_ == *b.p_; }

   private:
    std::unique_ptr<Mapping> p_;
  };
  std::variant<std::monostate, bool, std::int64_t, FloatText, std::string, Sequence, MappingBox,
               MergeId, InvalidTag>
      v_;
};

struct YamlMapping::Entry {
  YamlValue key;
  YamlValue value;
  bool live = true;
};

class YamlMapping::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  const_iterator() = default;
  const_iterator(const Entry* p, const Entry* e) : p_(p), e_(e) { skip(); }
  reference operator*() const { return *p_; }
  pointer operator->() const { return p_; }
  const_iterator& operator++() {
    ++p_;
    skip();
    return *this;
  }
  const_iterator operator++(int) {
    auto t = *this;
    ++*this;
    return t;
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.p_ == b.p_; }

 private:
  void skip() {
    while (p_ != e_ && !p_->live) ++p_;
  }
  const Entry* p_ = nullptr;
  const Entry* e_ = nullptr;
};

// Path text of a YAML mapping key: Int in decimal, Bool as "true"/"false", Float and String
// as their text; none for every other kind.
std::optional<std::string> yaml_key_as_string(const YamlValue& key);

// ---- The ParseValue operations, for both trees ----

// A member of a source mapping as `as_object` lists it.
template <class V>
struct SourceMember {
  std::string key;
  const V* value;
};

// Value kinds as the builder sees them.
enum class ValueKind : std::uint8_t {
  NullLike,     // JSON null; YAML Null, Invalid, MergeMarker
  Boolean,
  Integer,      // fits in signed 64 bits
  OtherNumber,  // fractions, exponents, JSON unsigned above the signed range; YAML Float
  String,
  Sequence,
  Mapping,
};

ValueKind value_kind(const Json& v);
ValueKind value_kind(const YamlValue& v);

// Strings, numbers and booleans as text; none for null, lists and mappings.
std::optional<std::string> as_coerced_str(const Json& v);
std::optional<std::string> as_coerced_str(const YamlValue& v);

// The scalar rendering used in messages.
std::string describe_scalar(const Json& v);
std::string describe_scalar(const YamlValue& v);

// Members in document order, or none when the value is not a mapping. YAML keys that
// cannot be rendered are skipped; a rendered key that repeats keeps the position of its
// first occurrence and takes the value of its last.
std::optional<std::vector<SourceMember<Json>>> as_object(const Json& v);
std::optional<std::vector<SourceMember<YamlValue>>> as_object(const YamlValue& v);

// The only member of a one-member mapping; none otherwise.
std::optional<SourceMember<Json>> single_key(const Json& v);
std::optional<SourceMember<YamlValue>> single_key(const YamlValue& v);

// Items of a sequence (0 for any other value).
std::size_t sequence_size(const Json& v);
std::size_t sequence_size(const YamlValue& v);
const Json& sequence_at(const Json& v, std::size_t i);
const YamlValue& sequence_at(const YamlValue& v, std::size_t i);

// Renders a value for messages: lists as "[a, b]", mappings as "{'k': v}", scalars as
// `describe_scalar`. Renderings longer than DESCRIBE_LIMIT bytes are cut (at a character
// boundary) and end in "...", so that messages about huge values stay bounded.
inline constexpr std::size_t DESCRIBE_LIMIT = 4096;
std::string describe_value(const Json& v);
std::string describe_value(const YamlValue& v);

}  // namespace formwork::template_model::parser
