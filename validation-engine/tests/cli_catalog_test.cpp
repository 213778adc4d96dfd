#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/validation_engine/cli/catalog.hpp"

namespace formwork::validation_engine::cli {
namespace {

// A catalog of one adapter whose object text is `adapter`.
std::string with_adapter(const std::string& adapter) {
  return R"({"format_version":1,"adapters":[)" + adapter + "]}";
}

// A catalog of one mapping whose `unrepresentable` value is `domain`.
std::string with_domain(const std::string& domain) {
  return with_adapter(
      R"({"service":"s3","operation":"CreateBucket","phase":"create","cfn_type":"AWS::S3::Bucket",)"
      R"("mappings":[{"source":"Bucket","target":"BucketName","unrepresentable":)" +
      domain + "}]}");
}

// `levels` arrays and objects open at once, the document's object included.
std::string nested(std::size_t levels) {
  return R"({"format_version":1,"adapters":[],"source":)" + std::string(levels - 1, '[') +
         std::string(levels - 1, ']') + "}";
}

struct ErrorCase {
  const char* name;
  std::string text;
  std::string error;  // a prefix of the reader's message
};

TEST(OperationCatalogReader, RefusesMalformedDocumentsWithTheirMessage) {
  const std::string adapter_head =
      R"({"service":"s3","operation":"CreateBucket","cfn_type":"AWS::S3::Bucket",)";
  const std::vector<ErrorCase> cases = {
      {"missing mappings", with_adapter(adapter_head + R"("phase":"create"})"),
       "missing field `mappings`"},
      {"service twice, same value",
       with_adapter(adapter_head + R"("service":"s3","phase":"create","mappings":[]})"),
       "duplicate field `service`"},
      {"capitalised phase", with_adapter(adapter_head + R"("phase":"Create","mappings":[]})"),
       "unknown variant `Create`, expected one of `create`, `update`, `delete`"},
      {"phase object over a value",
       with_adapter(adapter_head + R"("phase":{"create":1},"mappings":[]})"),
       "invalid type: integer `1`, expected unit"},
      {"format 1.0", R"({"format_version":1.0,"adapters":[]})",
       "invalid type: floating point `1.0`, expected u32"},
      {"format negative", R"({"format_version":-1,"adapters":[]})",
       "invalid value: integer `-1`, expected u32"},
      {"format beyond u32", R"({"format_version":4294967296,"adapters":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"ignored_inputs null",
       with_adapter(adapter_head + R"("phase":"create","mappings":[],"ignored_inputs":null})"),
       "invalid type: null, expected a sequence"},
      {"adapters null", R"({"format_version":1,"adapters":null})",
       "invalid type: null, expected a sequence"},
      {"document a string", R"("catalog")",
       "invalid type: string \"catalog\", expected struct OperationCatalog"},
      {"adapter array too short", R"([1,[["s3","CreateBucket","create","AWS::S3::Bucket"]]])",
       "invalid length 4, expected struct OperationAdapter with 7 elements"},
      {"mapping array too long",
       R"([1,[["s3","CreateBucket","create","AWS::S3::Bucket",[["a","b",null,null,[],1]]]]])",
       "trailing characters"},
      {"unknown conversion",
       with_adapter(adapter_head + R"("phase":"create","mappings":[["a","b",null,"float"]]})"),
       "unknown variant `float`, expected one of `text`, `number`, `list`, `item`, `tags`, "
       "`object`, `spread`, `split`, `base64`, `select`, `unwrap`, `ignore`"},
      {"members null",
       with_adapter(adapter_head + R"("phase":"create","mappings":[["a","b",null,null,null]]})"),
       "invalid type: null, expected a sequence"},
      {"nested member without a target",
       with_adapter(adapter_head + R"("phase":"create","mappings":[["a","b",null,null,[["c"]]]]})"),
       "invalid length 1, expected struct PropertyMapping with 5 elements"},
      {"required members a string", with_domain(R"({"required_members":"x"})"),
       "invalid type: string \"x\", expected a sequence"},
      {"domain a number", with_domain("5"),
       "invalid type: integer `5`, expected struct UnrepresentableDomain"},
      {"rejected_values null", with_domain(R"({"rejected_values":null})"),
       "invalid type: null, expected a sequence"},
      {"pattern without its cloudformation side", with_domain(R"({"pattern":{"api":"x"}})"),
       "missing field `cloudformation`"},
      {"negative length", with_domain(R"({"min_length":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {"length with a fraction", with_domain(R"({"max_length":2.5})"),
       "invalid type: floating point `2.5`, expected u64"},
      {"minimum a string", with_domain(R"({"minimum":"0"})"),
       "invalid type: string \"0\", expected f64"},
      {"nested domain twice", with_domain(R"({"items":{"items":null,"items":{}}})"),
       "duplicate field `items`"},
      {"aliases a list",
       with_adapter(adapter_head + R"("phase":"create","mappings":[],"aliases":["a"]})"),
       "invalid type: sequence, expected a map"},
      {"alias of a number",
       with_adapter(adapter_head + R"("phase":"create","mappings":[],"aliases":{"a":1}})"),
       "invalid type: integer `1`, expected a string"},
      {"128 levels of nesting", nested(128), "nesting deeper than 127 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_operation_catalog(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().substr(0, c.error.size()), c.error) << read.error();
  }
}

TEST(OperationCatalogReader, PlacesTheFaultAtTheValueThatCausedIt) {
  const auto read = read_operation_catalog(
      "{\n\"format_version\": 1,\n\"adapters\": [{\"service\": \"s3\", \"operation\": 7}]\n}");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().rfind("invalid type: integer `7`, expected a string at line 3 column ", 0), 0U)
      << read.error();
}

TEST(OperationCatalogReader, NestingUpToTheLimitReads) {
  EXPECT_TRUE(read_operation_catalog(nested(CATALOG_MAX_NESTING)).ok());
}

TEST(OperationCatalogReader, ArrayFormReadsLikeObjectFormWithTrailingDefaults) {
  const auto from_array = read_operation_catalog(
      R"([1,[["s3","CreateBucket","create","AWS::S3::Bucket",[["Bucket","BucketName",[[],[],null,63]]]]]])");
  const auto from_object = read_operation_catalog(with_domain(R"({"maximum":63})"));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  for (const auto* catalog : {&*from_array, &*from_object}) {
    ASSERT_EQ(catalog->adapters.size(), 1U);
    const OperationAdapter& adapter = catalog->adapters[0];
    EXPECT_EQ(adapter.phase, AdapterPhase::Create);
    EXPECT_TRUE(adapter.ignored_inputs.empty());
    ASSERT_EQ(adapter.mappings.size(), 1U);
    ASSERT_NE(adapter.mappings[0].unrepresentable, nullptr);
    EXPECT_EQ(adapter.mappings[0].unrepresentable->maximum, 63.0);
    EXPECT_FALSE(adapter.mappings[0].unrepresentable->minimum.has_value());
  }
}

TEST(OperationCatalogReader, ReadsEveryFacetAndSkipsUnknownKeys) {
  const auto read = read_operation_catalog(
      R"({"source":{"any":[1,{"x":null}]},"format_version":1,"adapters":[)"
      R"({"service":"batch","operation":"CreateJobQueue","phase":{"delete":null},"cfn_type":"T","note":0,)"
      R"("ignored_inputs":["clientToken"],"mappings":[)"
      R"({"source":"a","target":"A","unrepresentable":null},)"
      R"({"source":"b","target":"B"},)"
      R"({"source":"c","target":"C","unrepresentable":{"rejected_values":["S3",1,{"k":[true]}],)"
      R"("allowed_values":[],"minimum":0,"maximum":1000.5,"min_length":1,"max_length":18446744073709551615,)"
      R"("pattern":{"cloudformation":"^a$","api":null},"items":{"pattern":["x","y"]},)"
      R"("tag_key":[[],[],null,null,1],"tag_value":{"extra":1}}}]}]})");
  ASSERT_TRUE(read.ok()) << read.error();
  const OperationAdapter& adapter = read->adapters.at(0);
  EXPECT_EQ(adapter.phase, AdapterPhase::Delete);
  EXPECT_EQ(adapter.ignored_inputs, std::vector<std::string>{"clientToken"});
  EXPECT_EQ(adapter.mappings.at(0).unrepresentable, nullptr);
  EXPECT_EQ(adapter.mappings.at(1).unrepresentable, nullptr);
  const UnrepresentableDomain& d = *adapter.mappings.at(2).unrepresentable;
  EXPECT_EQ(Json(d.rejected_values), Json::parse(R"(["S3",1,{"k":[true]}])"));
  EXPECT_TRUE(d.allowed_values.empty());
  EXPECT_EQ(d.minimum, 0.0);
  EXPECT_EQ(d.maximum, 1000.5);
  EXPECT_EQ(d.min_length, 1U);
  EXPECT_EQ(d.max_length, 18446744073709551615ULL);
  ASSERT_TRUE(d.pattern.has_value());
  EXPECT_EQ(d.pattern->cloudformation, "^a$");
  EXPECT_FALSE(d.pattern->api.has_value());
  ASSERT_NE(d.items, nullptr);
  EXPECT_EQ(d.items->pattern->api, "y");
  ASSERT_NE(d.tag_key, nullptr);
  EXPECT_EQ(d.tag_key->min_length, 1U);
  ASSERT_NE(d.tag_value, nullptr);
  EXPECT_FALSE(d.tag_value->max_length.has_value());
}

// A mapping's conversion and its nested members, in either record form, as deep as the
// catalog nests them.
TEST(OperationCatalogReader, ReadsConversionsAndNestedMembers) {
  const auto read = read_operation_catalog(with_adapter(
      R"({"service":"s","operation":"Op","phase":"create","cfn_type":"T","mappings":[)"
      R"({"source":"a","target":"A","convert":"text"},)"
      R"({"source":"b","target":"","convert":"spread","members":[)"
      R"(["c","C",{"required_members":["d"]},null,[{"source":"d","target":"D","convert":"number"}]],)"
      R"(["e","E",null,"object"]]},)"
      R"({"source":"f","target":"F","convert":null,"members":[]}]})"));
  ASSERT_TRUE(read.ok()) << read.error();
  const auto& mappings = read->adapters.at(0).mappings;
  ASSERT_EQ(mappings.size(), 3U);
  EXPECT_EQ(mappings[0].convert, ValueConversion::Text);
  EXPECT_TRUE(mappings[0].members.empty());
  EXPECT_EQ(mappings[1].convert, ValueConversion::Spread);
  ASSERT_EQ(mappings[1].members.size(), 2U);
  const PropertyMapping& c = mappings[1].members[0];
  EXPECT_EQ(c.convert, ValueConversion::None);
  ASSERT_NE(c.unrepresentable, nullptr);
  EXPECT_EQ(c.unrepresentable->required_members, std::vector<std::string>{"d"});
  ASSERT_EQ(c.members.size(), 1U);
  EXPECT_EQ(c.members[0].target, "D");
  EXPECT_EQ(c.members[0].convert, ValueConversion::Number);
  EXPECT_EQ(mappings[1].members[1].convert, ValueConversion::Object);
  EXPECT_EQ(mappings[2].convert, ValueConversion::None);
  EXPECT_TRUE(mappings[2].members.empty());
}

// The request-shape conversions and an adapter's aliases, in either record form.
TEST(OperationCatalogReader, ReadsShapeConversionsAndAliases) {
  const auto read = read_operation_catalog(
      R"([1,[["ec2","CreateVpc","create","AWS::EC2::VPC",[)"
      R"(["TagSpecifications","Tags",null,"select",[["ResourceType","",{"allowed_values":["vpc"]}],)"
      R"(["Tags","Tags"]]],)"
      R"(["Monitoring","Flag",null,"unwrap",[["Enabled",""],["Quantity","",null,"ignore"]]]],)"
      R"([],{"PublicIp":"IpAddress","Old":"New"}]]])");
  ASSERT_TRUE(read.ok()) << read.error();
  const OperationAdapter& adapter = read->adapters.at(0);
  ASSERT_EQ(adapter.mappings.size(), 2U);
  EXPECT_EQ(adapter.mappings[0].convert, ValueConversion::Select);
  EXPECT_EQ(adapter.mappings[0].members.at(0).unrepresentable->allowed_values.at(0), Json("vpc"));
  EXPECT_EQ(adapter.mappings[1].convert, ValueConversion::Unwrap);
  EXPECT_EQ(adapter.mappings[1].members.at(1).convert, ValueConversion::Ignore);
  const std::vector<std::pair<std::string, std::string>> aliases = {{"PublicIp", "IpAddress"},
                                                                    {"Old", "New"}};
  EXPECT_EQ(adapter.aliases, aliases);
}

}  // namespace
}  // namespace formwork::validation_engine::cli
