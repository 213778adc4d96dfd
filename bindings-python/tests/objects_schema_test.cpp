// The schema-validator and semantic-model objects: parse failures against defects, the
// queries, source locations by '/'-separated path, schema validation alone at the Standard
// level, the fixed schema rule list and the count of compiled schemas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/bindings_python/schema_objects.hpp"

namespace {

namespace bp = formwork::bindings_python;
namespace dg = formwork::diagnostics;
using formwork::schema_validator::SchemaValidator;
using formwork::schema_validator::SchemaValidatorConfig;
using formwork::template_model::SourceSpan;

constexpr std::string_view kSchemaTemplate = R"(AWSTemplateFormatVersion: "2010-09-09"
Description: two buckets
Transform: AWS::Serverless-2016-10-31
Conditions:
  IsProd: !Equals [!Ref AWS::Region, eu-west-1]
Parameters:
  Env:
    Type: String
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
Outputs:
  Name:
    Value: !Ref Bucket
)";

// For templates that must parse. ADD_FAILURE records the parser's text and lets the function go
// on, where FAIL would need a void return. With no model to hand back, the run then stops.
bp::PySemanticModel parsed(std::string_view text) {
  auto r = bp::PySemanticModel::parse(std::string(text));
  if (!r) {
    ADD_FAILURE() << r.error().msg;
    std::abort();
  }
  return std::move(r).value();
}

// Built once on first use and shared by the validator tests. An empty configuration adds no
// schemas, so its schema count serves as the base for the counts below.
const bp::PySchemaValidator& default_object() {
  static const bp::PySchemaValidator object = [] {
    auto r = bp::PySchemaValidator::create({});
    if (!r) std::abort();
    return std::move(r).value();
  }();
  return object;
}

TEST(ObjectsSemanticModel, ParseFailsOnlyForOversizeOrUnreadableText) {
  // One byte over the limit, all spaces, and the expected text names the size. So size is reported
  // ahead of any complaint about the content.
  auto oversize = bp::PySemanticModel::parse(std::string(formwork::template_model::model::MAX_TEMPLATE_BYTES + 1, ' '));
  ASSERT_FALSE(oversize.ok());
  EXPECT_EQ(oversize.error().msg, "Template exceeds maximum size of 10MB");
  auto unreadable = bp::PySemanticModel::parse("{\"Resources\": ");
  ASSERT_FALSE(unreadable.ok());
  // Only the presence of a text is checked here, so the wording for unreadable input may change
  // freely.
  EXPECT_FALSE(unreadable.error().msg.empty());

  // A readable template with a broken section is a model, its defect visible in the record.
  auto broken = bp::PySemanticModel::parse(
      R"({"Mappings": {"M": "scalar"}, "Resources": {"Q": {"Type": "AWS::SQS::Queue"}}})");
  ASSERT_TRUE(broken.ok()) << broken.error().msg;
  auto record = broken->to_diagnostic_model();
  ASSERT_TRUE(record.ok());
  EXPECT_TRUE(record->has_parse_errors);
}

TEST(ObjectsSemanticModel, QueriesCopyTheModelsRecords) {
  const auto full = parsed(kSchemaTemplate);
  EXPECT_EQ(full.description(), "two buckets");
  EXPECT_EQ(full.format_version(), "2010-09-09");
  // A Transform written as a single string comes back as a list of one.
  EXPECT_EQ(*full.transforms(), std::vector<std::string>{"AWS::Serverless-2016-10-31"});
  EXPECT_EQ(*full.conditions(), std::vector<std::string>{"IsProd"});
  auto resources = full.resources();
  ASSERT_TRUE(resources.ok());
  ASSERT_EQ(resources->size(), 1U);
  EXPECT_EQ(resources->begin()->second.resource_type, "AWS::S3::Bucket");
  EXPECT_EQ(full.parameters()->size(), 1U);
  EXPECT_EQ(full.outputs()->size(), 1U);

  const auto bare = parsed("Resources:\n  Q:\n    Type: AWS::SQS::Queue\n");
  // Absent single values come back as nullopt, absent lists as successful empty lists, so a caller
  // can tell a missing description from an empty one.
  EXPECT_FALSE(bare.description().has_value());
  EXPECT_FALSE(bare.format_version().has_value());
  EXPECT_TRUE(bare.transforms()->empty());
  EXPECT_TRUE(bare.conditions()->empty());
}

TEST(ObjectsSemanticModel, SourceLocationTakesTheSlashFormOfExactlyOnePath) {
  const auto model = parsed(kSchemaTemplate);
  struct Case {
    const char* path;
    // Nullopt means the path names nothing. That is still a successful answer, not an error.
    std::optional<SourceSpan> expected;
  };
  const Case cases[] = {
      {"Resources/Bucket/Properties/BucketName", SourceSpan{13, 7, 13, 17}},
      {"Resources.Bucket.Properties.BucketName", std::nullopt},  // the dotted form of model queries
      {"Resources/Bucket/Properties/Missing", std::nullopt},     // no walk to the parent
  };
  for (const auto& c : cases) {
    auto span = model.source_location(c.path);
    ASSERT_TRUE(span.ok()) << c.path;
    EXPECT_EQ(*span, c.expected) << c.path;
  }
}

TEST(ObjectsSchemaValidator, ValidateGivesTheValidatorsOwnFindingsAtStandardLevel) {
  const auto model = parsed(kSchemaTemplate);
  auto result = default_object().validate(model, "us-east-1");
  ASSERT_TRUE(result.ok()) << result.error().msg;
  // Runs the wrapped validator directly on the same model and region, which gives the findings the
  // object is expected to pass on.
  const auto own = default_object().validator().validate(*model.model(), "us-east-1");
  // Without at least one finding the loop below would check nothing.
  ASSERT_FALSE(own.diagnostics.empty());
  // Has to stop the test on a mismatch, since the loop indexes both lists by the same position.
  ASSERT_EQ(result->diagnostics.size(), own.diagnostics.size());
  for (std::size_t i = 0; i < own.diagnostics.size(); ++i) {
    EXPECT_EQ(result->diagnostics[i], own.diagnostics[i].to_report(dg::DetailLevel::Standard));
    // Checked separately because the line above only shows that both sides agree, not that the
    // Standard level really drops the field.
    EXPECT_FALSE(result->diagnostics[i].documentation_url.has_value());
  }
}

TEST(ObjectsSchemaValidator, UnknownRegionFailsNamingTheArgument) {
  const auto model = parsed(kSchemaTemplate);
  auto result = default_object().validate(model, "eu-wset-1");
  ASSERT_FALSE(result.ok());
  // The region is a plain argument here, so the text names it without the config path that the
  // engine objects put in front.
  EXPECT_EQ(result.error().msg, "region: 'eu-wset-1' is not a known region (such as 'us-east-1')");
  // Leaving the region out is allowed. Only a region that is given but unknown fails.
  EXPECT_TRUE(default_object().validate(model, std::nullopt).ok());
}

TEST(ObjectsSchemaValidator, RuleListIsFixedAndSchemaCountGrowsOnlyForNewTypes) {
  // Read from the object instead of written as a number, so adding built-in schemas doesn't break
  // the cases below.
  const auto base = default_object().schema_count();
  EXPECT_EQ(base, SchemaValidator::new_default().schema_count());
  struct Case {
    const char* name;
    std::vector<formwork::data_source::AdditionalSchemaSource> schemas;
    std::uint32_t expected_count;
  };
  // The count is of types, not of sources given. An overlay for AWS::S3::Bucket joins a type
  // already counted and leaves the base as it is, while Org::Test::Thing and Org::Test::Other each
  // add one.
  const Case cases[] = {
      {"overlay of a built-in type", {{"AWS::S3::Bucket", R"({"properties": {"BucketName": {"maxLength": 10}}})"}}, base},
      {"one new type", {{"Org::Test::Thing", R"({"properties": {"A": {"type": "string"}}})"}}, base + 1},
      {"two new types",
       {{"Org::Test::Thing", R"({"properties": {"A": {"type": "string"}}})"},
        {"Org::Test::Other", R"({"properties": {"A": {"type": "string"}}})"}},
       base + 2},
  };
  auto listed = default_object().list_rules();
  ASSERT_TRUE(listed.ok());
  // The size must be known before front() and back() are read. The list is not sorted by id: it
  // starts at F3002 and ends at E3719.
  ASSERT_EQ(listed->size(), 38U);
  EXPECT_EQ(listed->front().id, "F3002");
  EXPECT_EQ(listed->back().id, "E3719");
  for (const auto& c : cases) {
    SchemaValidatorConfig config;
    config.additional_schemas = c.schemas;
    auto object = bp::PySchemaValidator::create(config);
    ASSERT_TRUE(object.ok()) << c.name << ": " << object.error().msg;
    EXPECT_EQ(object->schema_count(), c.expected_count) << c.name;
    // Additional schemas add types but no rules, so the list stays equal in content and order.
    EXPECT_EQ(*object->list_rules(), *listed) << c.name;
  }
}

TEST(ObjectsSchemaValidator, ARejectedSchemaFailsConstructionWithTheValidatorsText) {
  SchemaValidatorConfig config;
  config.additional_schemas = {{"Org::Test::Thing", "{not json"}};
  // Building the validator directly from the same configuration supplies the expected text, so the
  // test doesn't depend on its wording.
  const auto expected = SchemaValidator::create(config);
  ASSERT_FALSE(expected.ok());
  auto object = bp::PySchemaValidator::create(config);
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().msg, expected.error().message());
}

}  // namespace
