#pragma once
// Looking one member of a JSON object up without caring whether the value is an object.
#include <string_view>

#include "formwork/common/json.hpp"

namespace formwork {

// The member `key` of `value`, or null when `value` is no object or lacks the member.
inline const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace formwork
