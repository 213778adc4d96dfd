#pragma once
// Structural questions about a resolved value: properties that become null in one
// branch of a condition, unresolved parts, the conditions a value depends on, and
// the length bounds of the strings it can produce.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolved_value {

using resolver::ResolvedValue;

// A property that is null (dropped) in one branch of a condition.
struct ConditionalNullEntry {
  std::string path;  // relative to the resource's Properties
  std::string condition;
  bool null_in_true_branch = false;
};

// Shortest and longest length in characters (Unicode scalar values, not bytes).
struct StringLengthBounds {
  std::uint64_t shortest = 0;
  std::uint64_t longest = 0;
  friend bool operator==(const StringLengthBounds&, const StringLengthBounds&) = default;
};

// A Concrete null, or a Conditional whose two branches are both null-valued.
bool is_resolved_null(const ResolvedValue& value);

// Appends an entry for each Conditional with a null-valued branch, with `path`
// extended by map keys and list indexes on the way.
void collect_conditional_nulls(const ResolvedValue& value, const std::string& path,
                               std::vector<ConditionalNullEntry>& out);

// Whether some object at any depth has one of the keys "__dynamic", "__ref",
// "__intrinsic", "__conditional", "__enum".
bool json_contains_markers(const Json& value);

// Whether the value holds a part only deployment determines (References count).
bool contains_dynamic_resolved(const ResolvedValue& value);

// Appends the condition name of every Conditional, pre-order (true branch first);
// repeated names are appended again.
void collect_condition_refs_from_resolved(const ResolvedValue& value, std::vector<std::string>& out);

// Length bounds of the strings the value can be; none when unknown.
std::optional<StringLengthBounds> estimate_resolved_string_length_bounds(const ResolvedValue& value);

// Length of a partial text kept in the reason of an unresolved Sub or Join: exact
// when it holds no placeholder ("${...}", "{ref:", "{dynamic}"), otherwise none.
std::optional<StringLengthBounds> partial_length_bounds(std::string_view text);

}  // namespace formwork::template_model::resolved_value
