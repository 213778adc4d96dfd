#include "formwork/rules/helpers.hpp"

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
    if (value > NO_RULE_NUMBER) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t rule_number(std::string_view id) {
  if (id.empty() || static_cast<unsigned char>(id.front()) >= 0x80) return NO_RULE_NUMBER;
  return parse_u32(id.substr(1)).value_or(NO_RULE_NUMBER);
}

bool is_fatal_rule(std::string_view id) { return !id.empty() && id.front() == 'F'; }

std::optional<std::string_view> section_for_rule_id(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 56> SECTIONS = {{
      {"F0001", "Resources"}, {"E0001", "Resources"}, {"F0005", "Resources"},
      {"F0007", "Resources"}, {"F0011", "Resources"}, {"E1028", "Resources"},
      {"F0002", "AWSTemplateFormatVersion"},
      {"F0003", "Parameters"}, {"F0015", "Parameters"}, {"F0016", "Parameters"},
      {"E2001", "Parameters"}, {"F2002", "Parameters"}, {"F2003", "Parameters"},
      {"F2011", "Parameters"}, {"F2012", "Parameters"}, {"I2010", "Parameters"},
      {"I2011", "Parameters"}, {"W2001", "Parameters"}, {"F2015", "Parameters"},
      {"W2506", "Parameters"}, {"W2501", "Parameters"}, {"W2509", "Parameters"},
      {"F0004", "Outputs"}, {"F0040", "Outputs"}, {"F6004", "Outputs"},
      {"F6005", "Outputs"}, {"F6011", "Outputs"}, {"F6101", "Outputs"},
      {"I6010", "Outputs"}, {"I6011", "Outputs"}, {"E6003", "Outputs"},
      {"F0008", "Mappings"}, {"F0017", "Mappings"}, {"F0050", "Mappings"},
      {"F7002", "Mappings"}, {"I7002", "Mappings"}, {"I7010", "Mappings"},
      {"W7001", "Mappings"}, {"E7001", "Mappings"},
      {"F0009", "Conditions"}, {"E8001", "Conditions"}, {"W8001", "Conditions"},
      {"F1004", "Description"},
      {"F8600", "Rules"}, {"F8601", "Rules"}, {"F8603", "Rules"}, {"F8604", "Rules"},
      {"F8605", "Rules"}, {"F8606", "Rules"}, {"F8607", "Rules"}, {"F8609", "Rules"},
      {"F8610", "Rules"}, {"F8611", "Rules"}, {"W8602", "Rules"}, {"W8608", "Rules"},
      {"E1005", "Transform"},
  }};
  if (id.size() != 5) return std::nullopt;
  for (const auto& [rule, section] : SECTIONS) {
    if (rule == id) return section;
  }
  return std::nullopt;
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
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace formwork::rules
