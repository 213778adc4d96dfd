#pragma once
// Lenient reading of the rule-input document for the intrinsic, reference and condition
// rules: a member that is absent or of another kind reads as empty, never as an error.
#include <string_view>

#include "formwork/common/json.hpp"

namespace formwork::cel_engine::rules::ref_reading {

// The member `key` of `object`, or null when `object` is no object or lacks the member.
inline const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The string member `key`, or the empty text when it is absent or not a string.
inline std::string_view string_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_string() ? std::string_view(m->get_ref<const std::string&>()) : std::string_view();
}

// The array member `key`, or null when it is absent or not an array.
inline const Json* array_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

// The object member `key`, or null when it is absent or not an object.
inline const Json* object_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

// The text of a string value; empty for any other kind.
inline std::string_view as_text(const Json& value) {
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace formwork::cel_engine::rules::ref_reading
