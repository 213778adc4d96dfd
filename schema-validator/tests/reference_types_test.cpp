// Types of parameter and resource references against a property's type, and the named
// format patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/reference_types.hpp"
#include "schema_store_fixtures.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;
namespace pattern = formwork::patterns::ecma;

// Compiles each row's text directly instead of through the lookup tables. Those tables compile a
// format on its first lookup and read a bad text as no pattern, so a broken row could otherwise
// stay unnoticed until some template used it. The engine check adds a second demand: a pattern
// that compiles but needs another engine than the linear one also fails.
TEST(FormatPatterns, EveryRowCompilesOnTheLinearEngine) {
  for (const auto* rows : {&format_pattern_rows(), &branch_format_pattern_rows()})
    for (const auto& [name, text] : *rows) {
      const auto compiled = pattern::compile(text);
      // Stops the test here, because the next line dereferences the result.
      ASSERT_TRUE(compiled) << name;
      EXPECT_EQ(compiled->engine(), pattern::Engine::Linear) << name;
    }
  // Equal sizes show that no row is lost when a row list becomes its lookup table.
  EXPECT_EQ(format_patterns().size(), format_pattern_rows().size());
  EXPECT_EQ(branch_format_patterns().size(), branch_format_pattern_rows().size());
}

TEST(FormatPatterns, Matches) {
  struct Row {
    const FormatPatternTable* table;
    const char* format;
    const char* text;
    bool matches;
  };
  const std::vector<Row> rows = {
      {&format_patterns(), "AWS::EC2::Image.Id", "ami-0123abcd", true},
      {&format_patterns(), "AWS::EC2::Image.Id", "ami-0123456789abcdefg", true},
      {&format_patterns(), "AWS::EC2::Image.Id", "ami-0123abcde", false},
      {&format_patterns(), "AWS::EC2::Image.Id", "ami-0123ABCD", false},
      {&format_patterns(), "AWS::EC2::Image.Id", "xami-0123abcd", false},
      {&format_patterns(), "AWS::IAM::Role.Arn", "arn:aws:iam::123456789012:role/x", true},
      {&format_patterns(), "AWS::EC2::KeyPair.KeyName", "my key~", true},
      {&format_patterns(), "AWS::EC2::AvailabilityZone.Name", "us-gov-west-1a", true},
      {&branch_format_patterns(), "ipv4-network", "10.0.0.0/16", true},
      {&branch_format_patterns(), "ipv4-network", "10.0.0.0", false},
      {&branch_format_patterns(), "date-time", "2024-01-02T03:04:05.6+01:00", true},
      {&branch_format_patterns(), "timestamp", "2024-01-02", false},
  };
  for (const auto& row : rows) {
    // A null result means that the table has no usable pattern for the name, so it has to be ruled
    // out before the match below.
    const auto* p = find_format_pattern(*row.table, row.format);
    ASSERT_NE(p, nullptr) << row.format;
    // Only the Match outcome counts as a match; any other value of the result is treated as not
    // matching.
    EXPECT_EQ(p->is_match(row.text) == pattern::MatchResult::Match, row.matches) << row.format << " " << row.text;
  }
  // Only the composition matcher knows the network formats.
  EXPECT_EQ(find_format_pattern(format_patterns(), "ipv4-network"), nullptr);
}

// A format's pattern is compiled on its first lookup, once; a text that does not compile
// reads as no pattern.
TEST(FormatPatterns, CompiledOnFirstLookup) {
  struct Row {
    const char* text;
    bool compiles;
  };
  const Row rows[] = {{R"(^vpc-[a-f0-9]{8,17}$)", true}, {"(unclosed", false}};
  for (const auto& row : rows) {
    const FormatPattern format(row.text);
    // The copy is taken before anything is compiled. Compiling through the copy must then be
    // visible in the first object, which proves that copies share one compiled state.
    const FormatPattern copy = format;
    EXPECT_FALSE(format.is_compiled()) << row.text;
    const auto* first = copy.get();
    EXPECT_EQ(first != nullptr, row.compiles) << row.text;
    // Holds for the unclosed group too: a failed attempt also counts as done.
    EXPECT_TRUE(format.is_compiled()) << row.text;
    // The second lookup returns the same pointer as the first, and for the text that does not
    // compile both are null.
    EXPECT_EQ(format.get(), first) << row.text;
  }
}

TEST(ReferenceTypes, ParameterTypesAndCompatiblePairs) {
  struct Row {
    const char* parameter_type;
    const char* json_type;
  };
  // Only the form with angle brackets is a list, so a bare List reads as a string. For an SSM
  // parameter value the type inside the brackets decides: List<String> inside gives an array, and
  // AWS::EC2::Image::Id inside gives a string.
  for (const Row& row : std::vector<Row>{{"CommaDelimitedList", "array"}, {"Number", "number"}, {"String", "string"},
                                         {"List", "string"}, {"List<Number>", "array"},
                                         {"AWS::EC2::VPC::Id", "string"},
                                         {"AWS::SSM::Parameter::Value<List<String>>", "array"},
                                         {"AWS::SSM::Parameter::Value<CommaDelimitedList>", "array"},
                                         {"AWS::SSM::Parameter::Value<List<AWS::EC2::Subnet::Id>>", "array"},
                                         {"AWS::SSM::Parameter::Value<String>", "string"},
                                         {"AWS::SSM::Parameter::Value<AWS::EC2::Image::Id>", "string"}})
    EXPECT_EQ(parameter_json_type(row.parameter_type), row.json_type) << row.parameter_type;
  // Compatibility is wider than equality: null agrees with a string, and a number with an integer.
  // A boolean agrees with neither a string nor an integer.
  EXPECT_TRUE(single_type_compatible("string", "null"));
  EXPECT_TRUE(single_type_compatible("number", "integer"));
  EXPECT_FALSE(single_type_compatible("string", "boolean"));
  EXPECT_FALSE(single_type_compatible("array", "string"));
  EXPECT_FALSE(single_type_compatible("integer", "boolean"));
}

// The properties of Consumer need not exist on its resource type, because each row of the test
// below supplies the schema for the one property it looks at. Fixed is a plain value and not a
// reference, which gives the test a case with nothing to compare.
constexpr const char* REFERENCES_TEMPLATE = R"(
Parameters:
  Subnets: {Type: "List<AWS::EC2::Subnet::Id>"}
  Flag: {Type: String}
  Count: {Type: Number}
Resources:
  Bucket:
    Type: AWS::S3::Bucket
  Consumer:
    Type: AWS::SNS::Topic
    Properties:
      Subnets: !Ref Subnets
      Flag: !Ref Flag
      Count: !Ref Count
      BucketRef: !Ref Bucket
      BucketArn: !GetAtt Bucket.Arn
      BucketOther: !GetAtt Bucket.Unknown
      Parameter: !Ref Flag
      Fixed: text
)";

TEST(ReferenceTypes, FindingsForReferencesThatCannotAgree) {
  auto model = build_model(REFERENCES_TEMPLATE);
  ASSERT_TRUE(model);
  const auto store = RefTypeStore::load(testing::FIXTURE_REF_TYPES, testing::fixture_getatt());
  struct Row {
    const char* property;
    const char* schema;
    std::vector<std::string> findings;
  };
  // A parameter that disagrees gives the warning W9003, while a resource reference that disagrees
  // gives F3012. With several expected types one match is enough, and when none matches the
  // message names the first: a list against boolean and integer reports boolean. An attribute
  // without a known type, a plain value and a schema without a type all give no finding.
  const std::vector<Row> rows = {
      {"Subnets", R"({"type": "string"})",
       {"W9003 | Properties.Subnets | - | Parameter type 'List<AWS::EC2::Subnet::Id>' may not be compatible with "
        "expected type 'string'"}},
      {"Subnets", R"({"type": "array"})", {}},
      {"Flag", R"({"type": "boolean"})",
       {"W9003 | Properties.Flag | - | Parameter type 'String' may not be compatible with expected type 'boolean'"}},
      {"Count", R"({"type": "string"})", {}},
      {"Flag", R"({"type": ["null", "integer"]})", {}},
      {"Subnets", R"({"type": ["null", "integer"]})", {}},  // "null" in the list agrees with every type
      {"Subnets", R"({"type": ["boolean", "integer"]})",
       {"W9003 | Properties.Subnets | - | Parameter type 'List<AWS::EC2::Subnet::Id>' may not be compatible with "
        "expected type 'boolean'"}},
      {"BucketRef", R"({"type": "array"})",
       {"F3012 | Properties.BucketRef | - | Ref to 'Bucket' (AWS::S3::Bucket) returns 'string', but property "
        "expects 'array'"}},
      {"BucketArn", R"({"type": "object"})",
       {"F3012 | Properties.BucketArn | - | GetAtt Bucket.Arn (AWS::S3::Bucket) returns 'string', but property "
        "expects 'object'"}},
      {"BucketArn", R"({"type": "string"})", {}},
      {"BucketOther", R"({"type": "object"})", {}},
      {"Fixed", R"({"type": "object"})", {}},
      {"Flag", R"({})", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.property) + " " + row.schema);
    auto schema = data_source::schema_json::read_prop_schema(row.schema);
    ASSERT_TRUE(schema);
    std::vector<diagnostics::Diagnostic> findings;
    // The list of findings is new for each row, since the check appends to it.
    validate_reference_type(findings, store, *model, "Consumer", std::string("Properties.") + row.property, *schema);
    EXPECT_EQ(testing::finding_lines(findings), row.findings);
  }
}

}  // namespace
}  // namespace formwork::schema_validator
