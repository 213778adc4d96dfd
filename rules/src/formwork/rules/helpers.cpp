/*
 * Answers questions about a rule from its identifier, and finds the rule that reports a schema
 * format. Numbers are parsed from the identifier's text, while the section comes from the registry
 * row found by lookup_rule. Unknown or malformed input yields an empty optional, false or
 * NO_RULE_NUMBER.
 */
#include "formwork/rules/helpers.hpp"

#include "formwork/rules/registry.hpp"

#include <array>
#include <utility>

namespace formwork::rules {
namespace {

// Reads an unsigned 32-bit decimal number with an optional single leading '+'.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from wrapping on long input: 4294967295
    // passes, 4294967296 stops here.
    if (value > NO_RULE_NUMBER) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t rule_number(std::string_view id) {
  // A byte of 0x80 or more belongs to a multi-byte UTF-8 character, so cutting off one byte would
  // split it.
  if (id.empty() || static_cast<unsigned char>(id.front()) >= 0x80) return NO_RULE_NUMBER;
  return parse_u32(id.substr(1)).value_or(NO_RULE_NUMBER);
}

bool is_fatal_rule(std::string_view id) { return !id.empty() && id.front() == 'F'; }

std::optional<std::string_view> section_for_rule_id(std::string_view id) {
  const RuleDefinition* rule = lookup_rule(id);
  if (rule == nullptr || rule->section.empty()) return std::nullopt;
  return rule->section;
}

std::optional<std::string_view> format_rule_for_format(std::string_view format) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> FORMATS = {{
      {"AWS::EC2::SecurityGroup.Id", "E1150"},
      {"AWS::EC2::VPC.Id", "E1151"},
      {"AWS::EC2::Image.Id", "E1152"},
      {"AWS::EC2::SecurityGroup.Name", "E1153"},
      {"AWS::EC2::Subnet.Id", "E1154"},
      {"AWS::Logs::LogGroup.Name", "E1155"},
      {"AWS::IAM::Role.Arn", "E1156"},
  }};
  for (const auto& [name, rule] : FORMATS) {
    if (name == format) return rule;
  }
  return std::nullopt;
}

bool is_valid_custom_rule_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    // Plain range tests keep the result independent of the locale, which std::isalnum is not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace formwork::rules
