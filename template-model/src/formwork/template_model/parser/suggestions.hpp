#pragma once
// Intrinsic-function name suggestions for misspelled keys and tags, and the test of whether
// an operand of Fn::And / Fn::Or / Fn::Not can be a condition.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formwork/template_model/parser/source_value.hpp"

namespace formwork::template_model::parser {

// Entries the per-thread suggestion memo holds before it is emptied.
inline constexpr std::size_t SUGGESTION_MEMO_LIMIT = 1024;

// Distance of a name to one candidate, capped at 3 (3 means "no match").
std::pair<std::string_view, std::size_t> nearest_function_name(std::string_view name,
                                                               std::string_view candidate);

// The intrinsic-function name the given name most likely meant (distance at most 2, ASCII
// case ignored; ties go to the earlier candidate), or none. Memoised per thread.
std::optional<std::string_view> closest_function_name(std::string_view name);

// Number of entries in this thread's suggestion memo (for tests and diagnostics).
std::size_t suggestion_memo_size();

// None when the value is a one-member mapping whose key is a condition function; otherwise
// the "... is not of type 'boolean'" detail.
std::optional<std::string> condition_element_error(const Json& v);
std::optional<std::string> condition_element_error(const YamlValue& v);

}  // namespace formwork::template_model::parser
