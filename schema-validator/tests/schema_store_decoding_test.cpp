// The compiled schema store decodes a type's record only when its schema is asked for:
// validating a template decodes the types it uses, listing and counting types decodes
// nothing, copies share what was decoded, and threads asking for one type at once get one
// schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/json_members.hpp"
#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/resource_walk.hpp"
#include "schema_store_fixtures.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;

TEST(SchemaStoreDecoding, ValidatingATemplateDecodesOnlyTheTypesItUses) {
  struct Case {
    const char* name;
    const char* yaml;
    std::size_t decoded;
  };
  const Case cases[] = {
      {"no resources", "Parameters:\n  P:\n    Type: String\nResources: {}\n", 0},
      {"two resources of one type",
       "Resources:\n  A:\n    Type: AWS::S3::Bucket\n  B:\n    Type: AWS::S3::Bucket\n", 1},
      {"two types",
       "Resources:\n  A:\n    Type: AWS::S3::Bucket\n  Q:\n    Type: AWS::SQS::Queue\n"
       "    Properties:\n      DelaySeconds: 5\n",
       2},
      {"an unknown and a skipped type",
       "Resources:\n  A:\n    Type: AWS::S3::Buckett\n  C:\n    Type: Custom::Thing\n", 0},
  };
  const SchemaValidator validator = SchemaValidator::new_default();
  for (const Case& c : cases) {
    const CompiledSchemaStore store = CompiledSchemaStore::load();
    ASSERT_EQ(store.decoded_schema_count(), 0u) << c.name;
    auto model = build_model(c.yaml);
    ASSERT_NE(model, nullptr) << c.name;
    (void)validate_all_resources(validator, store, *model, std::nullopt);
    EXPECT_EQ(store.decoded_schema_count(), c.decoded) << c.name;
    EXPECT_GT(store.schemas.size(), 1000u) << c.name;
  }
}

// With a region, the availability of the template's types is read from that region's table
// alone; the other regions' tables are read only for a type that region lacks.
TEST(SchemaStoreDecoding, AvailabilityReadsTheConfiguredRegionFirst) {
  auto read_regions = [](const CompiledSchemaStore& store) {
    std::size_t n = 0;
    for (const auto& [region, table] : store.region_resource_types) n += table.is_read() ? 1 : 0;
    return n;
  };
  const SchemaValidator validator = SchemaValidator::new_default();
  const CompiledSchemaStore store = CompiledSchemaStore::load();
  EXPECT_EQ(read_regions(store), 0u);
  auto model = build_model("Resources:\n  A:\n    Type: AWS::S3::Bucket\n  Q:\n    Type: AWS::SQS::Queue\n");
  ASSERT_NE(model, nullptr);
  (void)validate_all_resources(validator, store, *model, std::string_view("us-east-1"));
  EXPECT_EQ(read_regions(store), 1u);
  EXPECT_GT(store.region_resource_types.size(), 10u);
}

TEST(SchemaStoreDecoding, ListingAndCountingTypesDecodesNothing) {
  const CompiledSchemaStore store = CompiledSchemaStore::load();
  std::set<std::string> names;
  for (const auto& entry : store.schemas) names.insert(entry.first);
  EXPECT_EQ(names.size(), store.schemas.size());
  EXPECT_TRUE(names.contains("AWS::S3::Bucket"));
  EXPECT_TRUE(store.schemas.contains("AWS::SQS::Queue"));
  EXPECT_FALSE(store.schemas.contains("aws::sqs::queue"));
  EXPECT_EQ(store.decoded_schema_count(), 0u);
}

TEST(SchemaStoreDecoding, CopiesShareDecodedSchemasAndEditOnlyTheirOwn) {
  CompiledSchemaStore first = CompiledSchemaStore::load();
  const CompiledSchema* bucket = first.schema("AWS::S3::Bucket");
  ASSERT_NE(bucket, nullptr);
  CompiledSchemaStore second = first;
  EXPECT_EQ(second.decoded_schema_count(), 1u);
  EXPECT_EQ(second.schema("AWS::S3::Bucket"), bucket) << "one decoded schema for both copies";

  second.schemas.at("AWS::S3::Bucket").edit().required.push_back("Added");
  EXPECT_NE(second.schema("AWS::S3::Bucket"), bucket);
  EXPECT_EQ(first.schema("AWS::S3::Bucket"), bucket);
  EXPECT_EQ(std::count(bucket->required.begin(), bucket->required.end(), "Added"), 0);
  EXPECT_EQ(second.schema("AWS::S3::Bucket")->type_name, "AWS::S3::Bucket");
}

TEST(SchemaStoreDecoding, ThreadsAskingForOneTypeGetOneSchema) {
  const CompiledSchemaStore store = CompiledSchemaStore::load();
  const char* types[] = {"AWS::S3::Bucket", "AWS::SQS::Queue", "AWS::Lambda::Function"};
  std::vector<std::vector<const CompiledSchema*>> seen(8);
  {
    std::vector<std::jthread> threads;
    for (auto& mine : seen) {
      threads.emplace_back([&] {
        for (const char* type : types) mine.push_back(store.schema(type));
      });
    }
  }
  for (const auto& mine : seen) EXPECT_EQ(mine, seen[0]);
  for (const auto* schema : seen[0]) ASSERT_NE(schema, nullptr);
  EXPECT_EQ(store.decoded_schema_count(), 3u);
}

TEST(SchemaStoreDecoding, ADamagedRecordFaultsWhenItsTypeIsAskedFor) {
  StoreDocuments docs = testing::fixture_documents();
  docs.compiled_schemas = R"({"AWS::Good::Thing": {"type_name": "AWS::Good::Thing", "properties": {},
    "definitions": {}, "required": [], "additional_properties": false, "read_only_properties": []},
    "AWS::Bad::Thing": {"type_name": 7}})";
  const CompiledSchemaStore store = CompiledSchemaStore::from_documents(docs, testing::fixture_getatt());
  EXPECT_EQ(store.schemas.size(), 2u);
  EXPECT_NE(store.schema("AWS::Good::Thing"), nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string text = testing::fault_text([&] { (void)store.schema("AWS::Bad::Thing"); });
    EXPECT_TRUE(text.starts_with("Embedded compiled schemas must be valid JSON: ")) << text;
  }
}

// The library's own records are read without the whole-text syntax check, which is sound
// only while every one of them is strict JSON that the checked reader takes; a record of a
// document given from outside is still checked, so text the reader would run past is
// refused before it is read.
TEST(SchemaStoreDecoding, EmbeddedRecordsAreStrictJsonAndOutsideRecordsAreChecked) {
  namespace sj = data_source::schema_json;
  const StoreDocuments embedded = StoreDocuments::embedded();
  std::size_t records = 0;
  std::vector<std::string> refused;
  const auto damaged = data_source::for_each_member(
      embedded.compiled_schemas, sj::DOCUMENT_DEPTH_LIMIT, [&](std::string name, std::string_view record) {
        ++records;
        if (!sj::read_compiled_schema(record).ok() || !sj::read_embedded_compiled_schema(record).ok()) {
          refused.push_back(std::move(name));
        }
      });
  EXPECT_FALSE(damaged.has_value()) << *damaged;
  EXPECT_GT(records, 1000u);
  EXPECT_TRUE(refused.empty()) << refused.size() << " records refused, first " << refused.front();

  // Records whose strings or brackets the structure scan accepts but that are no strict
  // JSON: an unterminated escape, a bare word and a trailing comma.
  const char* outside[] = {
      R"({"AWS::Bad::Thing": {"type_name": "AWS::Bad::Thing", "required": [tru]}})",
      R"({"AWS::Bad::Thing": {"type_name": "AWS::Bad::Thing", "required": ["a",]}})",
      R"({"AWS::Bad::Thing": {"type_name": "AWS::Bad::Thing\u12"}})",
  };
  for (const char* document : outside) {
    StoreDocuments docs = testing::fixture_documents();
    docs.compiled_schemas = document;
    const CompiledSchemaStore store = CompiledSchemaStore::from_documents(docs, testing::fixture_getatt());
    const std::string text = testing::fault_text([&] { (void)store.schema("AWS::Bad::Thing"); });
    EXPECT_TRUE(text.starts_with("Embedded compiled schemas must be valid JSON: ")) << document << ": " << text;
  }
}

}  // namespace
}  // namespace formwork::schema_validator
