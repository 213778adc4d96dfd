#pragma once
// The object members of a JSON value whose keys carry given names (password, secret and
// similar property names), found at any depth.
#include <functional>
#include <string>
#include <string_view>

#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::named_keys {

// Whether a key is one of the names looked for.
using IsName = std::function<bool(std::string_view key)>;
// Receives the path of a matching member, its key and its value; returns false to end the walk.
using Visit = std::function<bool(std::string_view path, std::string_view key, const Json& value)>;

// Visits every object member of `value` whose key `is_name` accepts, depth first, a member
// before the members nested in it. A path is `prefix`, then each segment (an object key, or a
// list index in decimal) after a "." (none before the first segment when `prefix` is empty).
// The walk keeps its own stack. Returns false when `visit` ended the walk.
bool find(const Json& value, std::string prefix, const IsName& is_name, const Visit& visit);

// Whether a value of the rule-input document is a plain list or map: one that is no text and
// carries no resolution marker (no key beginning "__"), so whatever it nests is found by the
// walk itself and the value as a whole needs no further judgement.
bool is_plain_container(const Json& value);

}  // namespace formwork::template_model::named_keys
