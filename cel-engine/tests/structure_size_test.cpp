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

// The findings for a document whose template.bodySize is `size` (the member removed when
// `size` is absent), over the model of a one-topic template.
std::vector<std::string> size_lines(const std::optional<Json>& size) {
  NativeRuleHarness harness(SIZE_TOPIC);
  if (!harness.ok()) return {"model build failed"};
  Json input = harness.input();
  auto& tmpl = input["template"];
  tmpl.erase("bodySize");
  if (size) tmpl["bodySize"] = *size;
  const ce::EvalContext ctx{harness.context().model, input, std::nullopt, native_rule_test::real_cached_data()};
  return finding_lines(structure::eval_template_size_and_transforms(ctx));
}

struct SizeCase {
  std::string name;
  std::optional<Json> size;
  std::vector<std::string> expected;
};

class StructureBodySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StructureBodySize, Findings) { EXPECT_EQ(size_lines(GetParam().size), GetParam().expected); }

const std::string S3_FORM = "E1002 | - | Template body size 51201 exceeds 51,200 bytes. Use S3 for templates up to "
                            "460,800 bytes";

INSTANTIATE_TEST_SUITE_P(
    Table, StructureBodySize,
    ::testing::Values(
        SizeCase{"AtInlineLimit", Json(51200u), {}},
        SizeCase{"PastInlineLimit", Json(51201u), {S3_FORM}},
        SizeCase{"SignedIntegerReadsAlike", Json(std::int64_t{51201}), {S3_FORM}},
        SizeCase{"AtMaximum",
                 Json(460800u),
                 {"E1002 | - | Template body size 460800 exceeds 51,200 bytes. Use S3 for templates up to "
                  "460,800 bytes"}},
        SizeCase{"PastMaximum", Json(460801u), {"E1002 | - | Template body size 460801 exceeds maximum of 460,800 bytes"}},
        SizeCase{"Negative", Json(std::int64_t{-1}), {}},
        SizeCase{"Fraction", Json(51201.5), {}},
        SizeCase{"Text", Json("51201"), {}},
        SizeCase{"Absent", std::nullopt, {}}),
    [](const auto& p) { return p.param.name; });

// The size comes from the bytes of the template as given, through the rule-input document.
TEST(StructureBodySizeFromTemplate, CountsTheBytesOfTheBody) {
  std::string text = SIZE_TOPIC + "Metadata:\n  Pad: \"";
  text += std::string(51201 - text.size() - 2, 'x');
  text += "\"\n";
  ASSERT_EQ(text.size(), 51201u);
  EXPECT_EQ(finding_lines(run_native_rule(&structure::eval_template_size_and_transforms, text)),
            std::vector<std::string>{S3_FORM});
}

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
