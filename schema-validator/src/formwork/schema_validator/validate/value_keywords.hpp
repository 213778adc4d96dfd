#pragma once
// Small value tests shared by the property checks and the value matcher.
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::schema_validator {

// Whether the key names an intrinsic function ("Ref", "Fn::If", "Fn::ForEach::<name>", ...).
bool is_intrinsic_key(std::string_view key);
// A JSON object with exactly one member whose key is an intrinsic key: a function not yet
// resolved.
bool is_intrinsic_object(const Json& value);
// Whether one member of `members` equals the value, strings compared with ASCII letters
// folded to lower case (same byte length); other members by scalar equality.
bool enum_matches_case_insensitive(const Json& value, const std::vector<Json>& members);

}  // namespace formwork::schema_validator
