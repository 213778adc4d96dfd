#pragma once
// The compiled form of resource-provider schemas: a JSON-Schema subset with
// snake_case names that the schema walk reads. One record family serves both the
// compiler's output and the validator's model; the overlay-only marks
// (`required_stated`, `full_enforcement`) are never read from or written to JSON.
//
// Maps are ordered by key. References to definitions are names (`ref_name`),
// resolved on demand against the owning schema's `definitions`.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::data_source::compiled_schema {

// A single owned child that is copied deeply with its parent (`items`, `not`).
template <typename T>
class Box {
 public:
  Box() = default;
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool has_value() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() noexcept { return p_.get(); }
  const T* get() const noexcept { return p_.get(); }
  void reset() noexcept { p_.reset(); }
  T& emplace(T value) {
    p_ = std::make_unique<T>(std::move(value));
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// The `type` keyword: one type name, or a list of names.
struct PropType {
  enum class Kind { Single, List };
  Kind kind = Kind::Single;
  std::vector<std::string> names;  // exactly one name for Single

  static PropType single(std::string name) { return PropType{Kind::Single, {std::move(name)}}; }
  static PropType list(std::vector<std::string> names) {
    return PropType{Kind::List, std::move(names)};
  }
  bool is_single() const noexcept { return kind == Kind::Single; }
  // The main type: the single name (even "null"); for a list the first name other
  // than "null"; nothing for a list without such a name.
  std::optional<std::string_view> primary() const;
};

using NameList = std::vector<std::string>;
using DependencyMap = std::map<std::string, NameList>;

struct PropSchema;
struct IfThenElse;
using PropMap = std::map<std::string, PropSchema>;

// Borrowed-or-owned result of `PropSchema::resolve`.
class ResolvedSchema {
 public:
  explicit ResolvedSchema(const PropSchema* borrowed) : ptr_(borrowed) {}
  explicit ResolvedSchema(std::unique_ptr<PropSchema> owned)
      : ptr_(owned.get()), owned_(std::move(owned)) {}
  const PropSchema& get() const noexcept { return *ptr_; }
  const PropSchema* operator->() const noexcept { return ptr_; }
  const PropSchema& operator*() const noexcept { return *ptr_; }
  bool is_owned() const noexcept { return owned_ != nullptr; }

 private:
  const PropSchema* ptr_;
  std::unique_ptr<PropSchema> owned_;
};

struct PropSchema {
  std::optional<std::string> ref_name;
  std::optional<PropType> type;
  std::vector<Json> enum_values;  // `enum`
  std::vector<Json> enum_case_insensitive;
  std::vector<Json> not_enum;
  Box<Json> const_value;  // `const`; holds JSON null when a caller schema states null
  std::optional<std::string> pattern;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> exclusive_minimum;
  std::optional<double> exclusive_maximum;
  std::optional<double> multiple_of;
  std::optional<std::uint64_t> min_length;
  std::optional<std::uint64_t> max_length;
  std::optional<std::uint64_t> min_items;
  std::optional<std::uint64_t> max_items;
  std::optional<bool> unique_items;
  std::optional<std::string> format;
  std::optional<std::uint64_t> min_properties;
  std::optional<std::uint64_t> max_properties;
  PropMap properties;
  NameList required;
  std::optional<bool> additional_properties;
  PropMap pattern_properties;
  Box<PropSchema> items;
  std::vector<PropSchema> all_of;
  std::vector<PropSchema> any_of;
  std::vector<PropSchema> one_of;
  std::vector<IfThenElse> if_then_else;
  DependencyMap dependent_required;
  DependencyMap dependent_excluded;
  NameList required_or;
  NameList required_xor;
  bool required_stated = false;  // overlay-only mark

  // Whether the schema states anything that constrains a value (a bare reference
  // counts; `unique_items` counts only when true).
  bool constrains_value() const;
  // Whether the schema states keywords of its own beside a reference (a reference
  // never counts; `unique_items` counts when stated at all).
  bool has_own_constraints() const;
  // The schema to validate against: follows `ref_name` through `definitions` (at
  // most 64 lookups, stopping at a repeated or missing name). Borrowed when no
  // schema before the end of the chain states keywords of its own; otherwise an
  // owned copy of the end with the nearer schemas' keywords merged over it.
  ResolvedSchema resolve(const PropMap& definitions) const;
};

// The test of a conditional.
struct ConditionSchema {
  PropMap properties;
  NameList required;
  NameList absent;
  std::optional<PropType> type;
  std::vector<ConditionSchema> any_of;
  std::vector<ConditionSchema> one_of;
  Box<ConditionSchema> not_schema;  // `not`
};

struct IfThenElse {
  ConditionSchema condition;
  Box<PropSchema> then_schema;
  Box<PropSchema> else_schema;
  bool full_enforcement = false;  // overlay-only mark
};

// One resource type.
struct CompiledSchema {
  std::string type_name;
  PropMap properties;
  PropMap definitions;
  NameList required;
  std::optional<bool> additional_properties;
  NameList read_only_properties;
  NameList write_only_properties;
  NameList create_only_properties;
  NameList deprecated_properties;
  NameList conditional_create_only_properties;
  NameList primary_identifier;
  std::optional<std::string> replacement_strategy;
  std::optional<std::string> documentation_url;
  std::optional<std::string> source_url;
  std::vector<PropSchema> all_of;
  std::vector<PropSchema> any_of;
  std::vector<PropSchema> one_of;
  std::vector<IfThenElse> if_then_else;
  DependencyMap dependent_required;
  DependencyMap dependent_excluded;
  NameList required_or;
  NameList required_xor;
  bool required_stated = false;  // overlay-only mark
};

// Most definition lookups `resolve` makes for one property.
inline constexpr std::size_t RESOLVE_LOOKUP_LIMIT = 64;

// ---- Keyword merge (overlays, and keywords stated beside a reference) ----

// Folds `overlay` into `target`: every keyword the overlay states replaces the
// target's; nested property maps merge per name, `items` merge, `required` is
// replaced when the overlay carries `required_stated` and extended otherwise.
void merge_prop(PropSchema& target, PropSchema overlay);
// Per overlay name: `merge_prop` into the existing entry, or insert it.
void merge_prop_map(PropMap& target, PropMap overlay);
// Appends each overlay name the target does not hold yet, in overlay order.
void union_extend(NameList& target, NameList overlay);
// Per overlay key: extends the target's list (created empty) with `union_extend`.
void merge_dependency_map(DependencyMap& target, DependencyMap overlay);

}  // namespace formwork::data_source::compiled_schema
