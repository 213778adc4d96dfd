#pragma once
// Quoting of template values in finding messages: strings in single quotes, lists in
// square brackets, objects in braces, members joined by ", ". Pure functions.

#include <cstddef>
#include <set>
#include <string>
#include <vector>
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::message {

// One JSON value as message text. Strings are quoted, never escaped; floats use the
// shortest text that reads back to the same double.
std::string render_value(const Json& value);

// ['a', 'b']: each text in single quotes.
std::string render_str_list(const std::vector<std::string>& items);

// [1, 'x']: each value through render_value.
std::string render_value_list(const std::vector<Json>& items);

// The text of a float as the JSON writer prints it (2.0, 0.00001, 1e16, 1.5e-7).
std::string render_float(double value);

// Message of a primary-identifier collision between resources of one type.
// `logical_ids` is an ordered set, so the message lists them in ascending byte order: the first
// MAX_LISTED_CONFLICT_RESOURCES of them, then how many more there are. Every resource of the
// conflict gets a finding with this message, so a message naming all of them would make the
// findings' text grow with the square of the resources.
inline constexpr std::size_t MAX_LISTED_CONFLICT_RESOURCES = 10;
std::string primary_identifier_conflict_message(const std::string& resource_type,
                                                const std::vector<std::string>& property_names,
                                                const std::vector<std::string>& values,
                                                const std::set<std::string>& logical_ids);

}  // namespace formwork::template_model::message
