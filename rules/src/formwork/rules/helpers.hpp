#pragma once
// Small functions that interpret a rule identifier.
#include <cstdint>
#include <optional>
#include <string_view>

namespace formwork::rules {

inline constexpr std::uint32_t NO_RULE_NUMBER = 4294967295U;

// The unsigned number written after the identifier's first character ("E3601" -> 3601,
// "E+12" -> 12), or NO_RULE_NUMBER when there is none, it is not a plain decimal number,
// it overflows 32 bits, or the first character takes more than one byte.
std::uint32_t rule_number(std::string_view id);

// True when the identifier is non-empty and begins with 'F'.
bool is_fatal_rule(std::string_view id);

// Name of the template section a rule concerns ("Parameters", "Outputs", ...), or none.
std::optional<std::string_view> section_for_rule_id(std::string_view id);

// Rule that reports a violation of a schema `format` (exact comparison), or none.
std::optional<std::string_view> format_rule_for_format(std::string_view format);

// A caller-chosen rule identifier: non-empty, only ASCII letters, digits, '-', '.', '_'.
bool is_valid_custom_rule_id(std::string_view id);

}  // namespace formwork::rules

namespace formwork::rules::helpers {
using rules::format_rule_for_format;
using rules::is_fatal_rule;
using rules::is_valid_custom_rule_id;
using rules::rule_number;
using rules::section_for_rule_id;
}  // namespace formwork::rules::helpers
