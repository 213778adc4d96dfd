// The structure function's frame: its findings come in the fixed order of its checks, and the
// template-level checks (Resources section, format version, section counts, top-level keys,
// description length) fire exactly at their edges.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/structure.hpp"
#include "native_rule_support.hpp"

namespace {

using native_rule_test::run_native_rule;
namespace structure = formwork::cel_engine::rules::structure;

// The rules of the template-level, logical-ID and lifecycle checks; the declaration checks
// that share the function are left out so these tables judge only the steps they describe.
std::vector<std::string> frame_lines(std::string_view text) {
  static const std::set<std::string, std::less<>> rules{"F0001", "F0002", "F0003", "F0004", "F0005", "F0007",
                                                        "F0008", "F0009", "I2010", "I6010", "I7010", "I1003",
                                                        "F3007", "F0011", "F0006", "F3016", "F0018", "E3038",
                                                        "I3012"};
  std::vector<std::string> out;
  for (const auto& d : run_native_rule(&structure::eval_structure, text)) {
    if (rules.count(d.rule_id) != 0) out.push_back(native_rule_test::finding_line(d));
  }
  return out;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The findings follow the order of the checks, not the order of rule identifiers: the name
// clash (checked tenth) comes before the long description (eleventh) and the logical ID
// format (twelfth), and the template-level checks come first.
TEST(StructureFrame, FindingsFollowTheOrderOfTheChecks) {
  const std::string text = "AWSTemplateFormatVersion: '2010-09-09 '\n"
                           "Description: \"" +
                           repeat("d", 1025) +
                           "\"\n"
                           "resources: {}\n"
                           "Foo: 1\n"
                           "Globals: {}\n"
                           "Rules: {}\n"
                           "Parameters:\n"
                           "  Shared: {Type: String}\n"
                           "Resources:\n"
                           "  Shared: {Type: AWS::SNS::Topic}\n"
                           "  Bad-Id: {Type: AWS::SNS::Topic, DeletionPolicy: Remove}\n"
                           "  Api: {Type: AWS::Serverless::Function}\n"
                           "  " +
                           repeat("L", 201) + ": {Type: AWS::SNS::Topic}\n";
  const std::vector<std::string> expected{
      "F0002 | AWSTemplateFormatVersion | AWSTemplateFormatVersion must be '2010-09-09', got '2010-09-09 '",
      "F0005 | resources | 'resources' is not a valid top-level template section",
      "F0005 | Foo | 'Foo' is not a valid top-level template section",
      "F3007 | Shared | 'Shared' is used as both a parameter and resource logical ID",
      "F0011 | - | Description length 1025 exceeds maximum 1024",
      "F0006 | Bad-Id | Logical ID 'Bad-Id' must be alphanumeric (A-Za-z0-9)",
      "F3016 | Bad-Id.DeletionPolicy | DeletionPolicy must be one of Delete, Retain, RetainExceptOnCreate, got 'Remove'",
      "E3038 | Api | Resource type 'AWS::Serverless::Function' requires the AWS::Serverless-2016-10-31 transform",
      "I3012 | " + repeat("L", 201) + " | Logical ID '" + repeat("L", 201) +
          "' is 201 characters - approaching the 256 character limit",
  };
  EXPECT_EQ(frame_lines(text), expected);
}

struct TemplateCase {
  std::string name;
  std::string text;
  std::vector<std::string> expected;
};

class StructureTemplateLevel : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(StructureTemplateLevel, Findings) { EXPECT_EQ(frame_lines(GetParam().text), GetParam().expected); }

const std::string TOPIC = "Resources:\n  T: {Type: AWS::SNS::Topic}\n";

std::string with_description(std::string_view description) {
  return "Description: \"" + std::string(description) + "\"\n" + TOPIC;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StructureTemplateLevel,
    ::testing::Values(
        TemplateCase{"NoResourcesSection", "Parameters:\n  P: {Type: String}\n",
                     {"F0001 | - | Resources section must exist and be non-empty"}},
        TemplateCase{"EmptyResourcesSection", "Resources: {}\n",
                     {"F0001 | - | Resources section must exist and be non-empty"}},
        TemplateCase{"ShortFormatVersion", "AWSTemplateFormatVersion: '2010-9-9'\n" + TOPIC,
                     {"F0002 | AWSTemplateFormatVersion | AWSTemplateFormatVersion must be '2010-09-09', got "
                      "'2010-9-9'"}},
        TemplateCase{"SupportedFormatVersion", "AWSTemplateFormatVersion: '2010-09-09'\n" + TOPIC, {}},
        TemplateCase{"NoFormatVersion", TOPIC, {}},
        TemplateCase{"SectionNamesAccepted",
                     "AWSTemplateFormatVersion: '2010-09-09'\nDescription: d\nMetadata: {}\nParameters: {}\n"
                     "Rules: {}\nMappings: {}\nConditions: {}\nTransform: []\nOutputs: {}\nGlobals: {}\n" +
                         TOPIC,
                     {}},
        TemplateCase{"DescriptionBelowApproaching", with_description(repeat("a", 921)), {}},
        TemplateCase{"DescriptionApproaching",
                     with_description(repeat("a", 922)),
                     {"I1003 | - | Description length 922 is approaching maximum of 1024"}},
        // 1,000 characters of three bytes each: characters are counted, not bytes.
        TemplateCase{"DescriptionCountsCharacters",
                     with_description(repeat("\xE2\x82\xAC", 1000)),
                     {"I1003 | - | Description length 1000 is approaching maximum of 1024"}},
        TemplateCase{"DescriptionAtMaximum",
                     with_description(repeat("a", 1024)),
                     {"I1003 | - | Description length 1024 is approaching maximum of 1024"}},
        TemplateCase{"DescriptionOverMaximum",
                     with_description(repeat("\xF0\x9F\x98\x80", 1025)),
                     {"F0011 | - | Description length 1025 exceeds maximum 1024"}}),
    [](const auto& p) { return p.param.name; });

// ---- section counts --------------------------------------------------------------------

struct CountCase {
  std::string_view section;
  std::size_t count;
  std::vector<std::string> expected;
};

// A template with `n` entries in `section` (and one topic, unless the section is Resources).
std::string template_with(std::string_view section, std::size_t n) {
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    if (section == "Parameters") entries += "  P" + id + ": {Type: String}\n";
    if (section == "Outputs") entries += "  O" + id + ": {Value: v}\n";
    if (section == "Mappings") entries += "  M" + id + ": {K: {A: v}}\n";
    if (section == "Conditions") entries += "  C" + id + ": !Equals [a, b]\n";
    if (section == "Resources") entries += "  R" + id + ": {Type: AWS::SNS::Topic}\n";
  }
  std::string text = std::string(section) + ":\n" + entries;
  if (section != "Resources") text += TOPIC;
  return text;
}

class StructureSectionCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(StructureSectionCounts, FireOnlyPastTheirEdges) {
  EXPECT_EQ(frame_lines(template_with(GetParam().section, GetParam().count)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StructureSectionCounts,
    ::testing::Values(
        CountCase{"Parameters", 180, {}},
        CountCase{"Parameters", 181, {"I2010 | - | Template has 181 parameters, approaching limit of 200"}},
        CountCase{"Parameters", 200, {"I2010 | - | Template has 200 parameters, approaching limit of 200"}},
        CountCase{"Parameters", 201, {"F0003 | - | Template has 201 parameters, maximum is 200"}},
        CountCase{"Outputs", 180, {}},
        CountCase{"Outputs", 200, {"I6010 | - | Template has 200 outputs, approaching limit of 200"}},
        CountCase{"Outputs", 201, {"F0004 | - | Template has 201 outputs, maximum is 200"}},
        CountCase{"Mappings", 180, {}},
        CountCase{"Mappings", 200, {"I7010 | - | Template has 200 mappings, approaching limit of 200"}},
        CountCase{"Mappings", 201, {"F0008 | - | Template has 201 mappings, maximum is 200"}},
        CountCase{"Conditions", 200, {}},
        CountCase{"Conditions", 201, {"F0009 | - | Template has 201 conditions, maximum is 200"}},
        CountCase{"Resources", 190, {}},
        CountCase{"Resources", 500, {}},
        CountCase{"Resources", 501, {"F0007 | - | Template has 501 resources, maximum is 500"}}),
    [](const auto& p) { return std::string(p.param.section) + std::to_string(p.param.count); });

}  // namespace

namespace {

// Across both halves of the function: every check runs once, in the fixed order, so the
// rule identifiers come out in step order (a declaration check between two resource checks
// shows a check called out of its place).
TEST(StructureFrame, DeclarationAndResourceChecksInterleaveInStepOrder) {
  const std::string text = R"(
AWSTemplateFormatVersion: '2010-09-10'
Parameters:
  Used: {Type: String, Default: x, AllowedValues: [a, b]}
  Unused: {Type: String}
Conditions:
  Never: !Equals [a, b]
Mappings:
  Spare: {K: {A: v}}
Resources:
  Bad-Id:
    Type: AWS::SNS::Topic
    DeletionPolicy: Remove
    Properties: {TopicName: !Ref Used}
Outputs:
  NoValue: {Description: d}
  Bad-Name: {Value: v}
)";
  std::vector<std::string> rules;
  for (const auto& d : run_native_rule(&structure::eval_structure, text)) rules.push_back(d.rule_id);
  const std::vector<std::string> expected{"F0002", "F6004", "F0006", "F0040", "F3016", "W2001",
                                          "W7001", "W8001", "F2012"};
  EXPECT_EQ(rules, expected);
}

}  // namespace
