// The template body size against the inline and the absolute maximum, and parameter
// AllowedPattern texts the service would not accept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/structure.hpp"
#include "native_rule_support.hpp"

namespace {

using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
namespace ce = formwork::cel_engine;
namespace structure = formwork::cel_engine::rules::structure;
using formwork::Json;

const std::string SIZE_TOPIC = "Resources:\n  T: {Type: AWS::SNS::Topic}\n";

// A one-topic template padded with a metadata text to exactly `size` bytes.
std::string padded_template(std::size_t size) {
  std::string text = SIZE_TOPIC + "Metadata:\n  Pad: \"";
  text += std::string(size - text.size() - 2, 'x');
  text += "\"\n";
  return text;
}

// The findings over a template of `size` bytes: the size comes from the bytes of the body
// as given.
std::vector<std::string> size_lines(std::size_t size) {
  const std::string text = padded_template(size);
  if (text.size() != size) return {"padding failed"};
  return finding_lines(run_native_rule(&structure::eval_template_size_and_transforms, text));
}

struct SizeCase {
  std::string name;
  std::size_t size;
  std::vector<std::string> expected;
};

class StructureBodySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StructureBodySize, Findings) { EXPECT_EQ(size_lines(GetParam().size), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, StructureBodySize,
    ::testing::Values(
        SizeCase{"Small", 200, {}},
        SizeCase{"AtInlineLimit", 51200, {}},
        SizeCase{"PastInlineLimit",
                 51201,
                 {"E1002 | - | Template body size 51201 exceeds 51,200 bytes. Use S3 for templates up to "
                  "1,048,576 bytes (1 MB)"}},
        // 460,800 bytes was the S3 limit before it became 1 MB: a 500 KB template is no error
        // beyond its inline size.
        SizeCase{"PastFormerMaximum",
                 500000,
                 {"E1002 | - | Template body size 500000 exceeds 51,200 bytes. Use S3 for templates up to "
                  "1,048,576 bytes (1 MB)"}},
        SizeCase{"AtMaximum",
                 1048576,
                 {"E1002 | - | Template body size 1048576 exceeds 51,200 bytes. Use S3 for templates up to "
                  "1,048,576 bytes (1 MB)"}},
        SizeCase{"PastMaximum",
                 1048577,
                 {"E1002 | - | Template body size 1048577 exceeds maximum of 1,048,576 bytes (1 MB)"}}),
    [](const auto& p) { return p.param.name; });

struct PatternCase {
  std::string name;
  std::string declaration;  // the body of parameter P
  std::vector<std::string> expected;
};

class StructureAllowedPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(StructureAllowedPattern, Findings) {
  const std::string text = "Parameters:\n  P: " + GetParam().declaration + "\n" + SIZE_TOPIC;
  EXPECT_EQ(finding_lines(run_native_rule(&structure::eval_template_size_and_transforms, text)),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StructureAllowedPattern,
    ::testing::Values(
        PatternCase{"NoPattern", "{Type: String}", {}},
        PatternCase{"UnbalancedParenthesis",
                    "{Type: String, AllowedPattern: '^(ab$'}",
                    {"I2003 | Parameters/P/AllowedPattern | Parameter 'P' AllowedPattern '^(ab$' is not a valid "
                     "regular expression"}},
        PatternCase{"PlainPattern", "{Type: String, AllowedPattern: '^[a-z0-9-]{1,63}$'}", {}},
        PatternCase{"LookAheadOfTheServiceDialect", "{Type: String, AllowedPattern: '^(?!aws)[a-z]+$'}", {}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
