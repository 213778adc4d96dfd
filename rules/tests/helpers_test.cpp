// Functions that interpret a rule identifier.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formwork/rules/helpers.hpp"
#include "formwork/rules/registry.hpp"

namespace formwork::rules {
namespace {

// The first byte is skipped whatever it is, so E, W and X all work. The rest must be decimal
// digits, with one plus sign allowed in front: E+123 gives 123, while E++1, E-1 and a bare E give
// NO_RULE_NUMBER.
TEST(RuleNumber, ReadsTheDecimalAfterTheFirstCharacter) {
  // The rows pin the upper end of the 32-bit range: 4294967295 still converts, while 4294967296
  // yields NO_RULE_NUMBER instead of wrapping to 0. In the last row the literal is split because a
  // hex escape takes in the hex digits that follow it, so 1234 would otherwise become part of the
  // second escape.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"E3601", 3601},
      {"W0001", 1},
      {"E+123", 123},
      {"F0000", 0},
      {"X4294967295", 4294967295U},
      {"I4294967294", 4294967294U},
      {"Zx1", NO_RULE_NUMBER},
      {"E-1", NO_RULE_NUMBER},
      {"E", NO_RULE_NUMBER},
      {"E+", NO_RULE_NUMBER},
      {"E++1", NO_RULE_NUMBER},
      {"", NO_RULE_NUMBER},
      {"E4294967296", NO_RULE_NUMBER},
      {"E99999999999999999999999", NO_RULE_NUMBER},
      {"E 12", NO_RULE_NUMBER},
      {"E12 ", NO_RULE_NUMBER},
      {"my.rule-1", NO_RULE_NUMBER},
      {"\xC3\x89" "1234", NO_RULE_NUMBER},  // a two-byte first character
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(rule_number(id), number) << "'" << id << "'";
}

// The number plays no part, so a bare F and Foo count as fatal. Case matters, and an empty id is
// simply not fatal.
TEST(IsFatalRule, LooksAtTheFirstByteOnly) {
  EXPECT_TRUE(is_fatal_rule("F1101"));
  EXPECT_TRUE(is_fatal_rule("F"));
  EXPECT_TRUE(is_fatal_rule("Foo"));
  EXPECT_FALSE(is_fatal_rule("f1101"));
  EXPECT_FALSE(is_fatal_rule("E1101"));
  EXPECT_FALSE(is_fatal_rule(""));
}

TEST(SectionForRuleId, MapsTheSectionRulesAndNothingElse) {
  const std::pair<const char*, const char*> sections[] = {
      {"F0001", "Resources"}, {"E0001", "Resources"}, {"F0005", "Resources"},
      {"F0007", "Resources"}, {"F0011", "Resources"}, {"E1028", "Resources"},
      {"F0002", "AWSTemplateFormatVersion"},
      {"F0003", "Parameters"}, {"F0015", "Parameters"}, {"F0016", "Parameters"},
      {"E2001", "Parameters"}, {"F2002", "Parameters"}, {"F2003", "Parameters"},
      {"F2011", "Parameters"}, {"F2012", "Parameters"}, {"I2010", "Parameters"},
      {"I2011", "Parameters"}, {"W2001", "Parameters"}, {"F2015", "Parameters"},
      {"W2506", "Parameters"}, {"W2501", "Parameters"}, {"W2509", "Parameters"},
      {"F0004", "Outputs"}, {"F0040", "Outputs"}, {"F6004", "Outputs"}, {"F6005", "Outputs"},
      {"F6011", "Outputs"}, {"F6101", "Outputs"}, {"I6010", "Outputs"}, {"I6011", "Outputs"},
      {"E6003", "Outputs"},
      {"F0008", "Mappings"}, {"F0017", "Mappings"}, {"F0050", "Mappings"}, {"F7002", "Mappings"},
      {"I7002", "Mappings"}, {"I7010", "Mappings"}, {"W7001", "Mappings"}, {"E7001", "Mappings"},
      {"F0009", "Conditions"}, {"E8001", "Conditions"}, {"W8001", "Conditions"},
      {"F1004", "Description"},
      {"F8600", "Rules"}, {"F8601", "Rules"}, {"F8603", "Rules"}, {"F8604", "Rules"},
      {"F8605", "Rules"}, {"F8606", "Rules"}, {"F8607", "Rules"}, {"F8609", "Rules"},
      {"F8610", "Rules"}, {"F8611", "Rules"}, {"W8602", "Rules"}, {"W8608", "Rules"},
      {"E1005", "Transform"},
  };
  // Pins the table's length, so adding or dropping a row means changing this number on purpose.
  ASSERT_EQ(std::size(sections), 56u);
  // Remembers the ids checked against the table so that the registry loop can expect no section
  // for the rest. A rule newly mapped to a section fails there until it gets a row above.
  std::set<std::string> with_section;
  for (const auto& [id, section] : sections) {
    // Wrapping the literal in an optional string_view compares the text, not the pointer.
    EXPECT_EQ(section_for_rule_id(id), std::optional<std::string_view>(section)) << id;
    with_section.insert(id);
  }
  // Every other registered rule concerns no section.
  for (const auto& rule : RULE_REGISTRY) {
    if (with_section.count(std::string(rule.id)) == 0) {
      EXPECT_EQ(section_for_rule_id(rule.id), std::nullopt) << rule.id;
    }
  }
  // W2502 is a registered rule without a section. The others are near misses: a trailing space,
  // the wrong case, a cut-off id, an empty string, and a section name in place of an id.
  for (const char* id : {"W2502", "F0001 ", "f0001", "F000", "", "Parameters"}) {
    EXPECT_EQ(section_for_rule_id(id), std::nullopt) << "'" << id << "'";
  }
}

TEST(FormatRuleForFormat, NamesTheRuleOfEachKnownFormatExactly) {
  const std::pair<const char*, const char*> formats[] = {
      {"AWS::EC2::SecurityGroup.Id", "E1150"},   {"AWS::EC2::VPC.Id", "E1151"},
      {"AWS::EC2::Image.Id", "E1152"},           {"AWS::EC2::SecurityGroup.Name", "E1153"},
      {"AWS::EC2::Subnet.Id", "E1154"},          {"AWS::Logs::LogGroup.Name", "E1155"},
      {"AWS::IAM::Role.Arn", "E1156"},
  };
  for (const auto& [format, rule] : formats) {
    EXPECT_EQ(format_rule_for_format(format), std::optional<std::string_view>(rule)) << format;
    // A format must not lead to an id that the catalogue lacks, so the answer is also looked up
    // there.
    EXPECT_NE(lookup_rule(rule), nullptr) << rule;
  }
  // Case, a trailing space and a missing .Id suffix each defeat the match.
  for (const char* other : {"aws::ec2::vpc.id", "AWS::EC2::VPC.Id ", "AWS::EC2::VPC", "date-time",
                            ""}) {
    EXPECT_EQ(format_rule_for_format(other), std::nullopt) << "'" << other << "'";
  }
}

// The accepted separators are dot, hyphen and underscore, and one alone is enough. E3601 passes
// although the catalogue holds it, so a clash with a registered rule is not detected here.
TEST(IsValidCustomRuleId, AcceptsAsciiLettersDigitsAndSeparatorsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"my.rule-1_a", true}, {"E3601", true}, {"x", true},    {"_", true},
      {"", false},           {"my rule", false}, {"r\xC3\xA9gle", false},
      {"rule/1", false},     {"rule:1", false},  {"rule\t", false}, {"rule*", false},
  };
  for (const auto& [id, valid] : cases) {
    EXPECT_EQ(is_valid_custom_rule_id(id), valid) << "'" << id << "'";
  }
}

}  // namespace
}  // namespace formwork::rules
