#pragma once
// Values at dot-separated property paths ("Tags.0.Key", "Statement.{}.Action").
// A segment names a map key, a list index (ASCII digits with an optional leading "+",
// fitting 64 bits) or, on lists only, every item ("{}").
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolved_value {

using resolver::JsonPtr;
using resolver::ResolvedValue;
using resolver::ResolvedValuePtr;

// The index a path segment names, or none ("+1" is 1; "-1", "+", "" and "01a" are none).
std::optional<std::uint64_t> parse_path_index(std::string_view segment) noexcept;

// The sub-value at `path`, or null when the path does not exist. Conditionals and
// Enums on the way are kept (the value at A.B of a conditional map is conditional).
// The answer shares the subtrees of `value`; a Concrete answer points into the
// shared JSON document.
ResolvedValuePtr resolved_value_at_path(const ResolvedValuePtr& value, std::string_view path);

// Every JSON value that `path` (with "{}" wildcards on arrays) reaches, in document
// order; empty when it reaches nothing.
std::vector<Json> json_values_matching_wildcard_path(const Json& value, std::string_view path);

// The same, as shared pointers into the document `root` (no copies).
std::vector<JsonPtr> json_ptrs_matching_wildcard_path(const JsonPtr& root, std::string_view path);

}  // namespace formwork::template_model::resolved_value
