#pragma once
// Lenient reading of JSON values (resolved property values, reference data), shared by the
// native rule families: a member that is absent or of another JSON kind reads as absent (or
// empty), never as an error.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "formwork/common/json.hpp"
#include "formwork/common/keyed_hash.hpp"

namespace formwork::cel_engine::rules::input {

// A set of names taken from the template, hashed with the per-process key.
using NameSet = std::unordered_set<std::string_view, KeyedStringHash, std::equal_to<>>;

// The member `key` of `object`, or null when `object` is no object or lacks the member.
inline const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member `key` when it is of the JSON kind `kind`; null otherwise.
inline const Json* member_of_kind(const Json& object, std::string_view key, Json::value_t kind) {
  const Json* m = member(object, key);
  return m != nullptr && m->type() == kind ? m : nullptr;
}

// The member as an object / array; null when absent or of another kind.
inline const Json* object_member(const Json& object, std::string_view key) {
  return member_of_kind(object, key, Json::value_t::object);
}
inline const Json* array_member(const Json& object, std::string_view key) {
  return member_of_kind(object, key, Json::value_t::array);
}

// The text of a string value; empty for any other kind.
inline std::string_view as_text(const Json& value) {
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// The string member `key`, or the empty text when it is absent or not a string.
inline std::string_view string_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr ? as_text(*m) : std::string_view();
}
inline bool has_string_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_string();
}

// The number of members of the object member `key` (zero when absent or not an object).
inline std::size_t object_size(const Json& object, std::string_view key) {
  const Json* m = object_member(object, key);
  return m == nullptr ? 0 : m->size();
}

// Adds every string element of the array member `key` of `object` to `set`.
inline void add_strings(const Json& object, std::string_view key, NameSet& set) {
  if (const Json* arr = array_member(object, key)) {
    for (const Json& e : *arr) {
      if (e.is_string()) set.insert(e.get_ref<const std::string&>());
    }
  }
}

}  // namespace formwork::cel_engine::rules::input
