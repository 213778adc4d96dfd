// The compiled schema store: exact-text lookups, the process-wide embedded store,
// independence of stores, the faults of damaged documents, and concurrent reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/strict_json.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "schema_store_fixtures.hpp"

namespace formwork::schema_validator {
namespace {

using testing::fault_text;
using testing::fixture_documents;
using testing::fixture_store;

TEST(SchemaStoreLookup, EmbeddedStoreHoldsOneSchemaPerDocumentKey) {
  auto doc = data_source::strict_json::parse(data_source::embedded::COMPILED_SCHEMAS_BYTES.bytes());
  ASSERT_TRUE(doc.ok());
  std::set<std::string> keys;
  for (const auto& member : doc->items) keys.insert(member.key);
  auto store = CompiledSchemaStore::embedded();
  EXPECT_EQ(store->schemas.size(), keys.size());
  EXPECT_EQ(CompiledSchemaStore::embedded().get(), store.get()) << "one store per process";
}

TEST(SchemaStoreLookup, TypeNamesMatchOnlyInTheirExactCase) {
  auto store = CompiledSchemaStore::embedded();
  struct Case {
    const char* type;
    bool found;
  };
  for (const Case& c : {Case{"AWS::S3::Bucket", true}, Case{"aws::s3::bucket", false},
                        Case{"AWS::S3::BUCKET", false}, Case{"AWS::S3::Bucket ", false},
                        Case{"", false}}) {
    EXPECT_EQ(store->schema(c.type) != nullptr, c.found) << c.type;
  }
  const CompiledSchema* bucket = store->schema("AWS::S3::Bucket");
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(bucket->type_name, "AWS::S3::Bucket");
}

TEST(SchemaStoreLookup, EmbeddedRefAndGetAttAnswers) {
  auto store = CompiledSchemaStore::embedded();
  ASSERT_NE(store->schema("AWS::Serverless::Function"), nullptr);
  EXPECT_FALSE(store->ref_types.ref_type_for("AWS::Serverless::Function").has_value());
  EXPECT_EQ(store->ref_types.ref_type_for("AWS::S3::Bucket"), "string");
  EXPECT_EQ(store->ref_types.getatt_type_for("AWS::S3::Bucket", "Arn"), "string");
  EXPECT_FALSE(store->ref_types.getatt_type_for("AWS::S3::Bucket", "NoSuchAttribute").has_value());
  EXPECT_FALSE(store->ref_types.getatt_type_for("aws::s3::bucket", "Arn").has_value());
}

TEST(SchemaStoreLookup, StoresBuiltFromFixturesAreIndependent) {
  CompiledSchemaStore first = fixture_store();
  CompiledSchemaStore second = fixture_store();
  CompiledSchema widget;
  widget.type_name = "Custom::Widget";
  widget.primary_identifier = {"Id"};
  first.ref_types.update_from_schema(widget, {});
  first.schemas.insert_or_assign(widget.type_name, widget);
  first.schemas.erase("AWS::S3::Bucket");

  EXPECT_EQ(first.ref_types.ref_type_for("Custom::Widget"), "string");
  EXPECT_FALSE(second.ref_types.ref_type_for("Custom::Widget").has_value());
  EXPECT_EQ(second.schema("Custom::Widget"), nullptr);
  EXPECT_NE(second.schema("AWS::S3::Bucket"), nullptr);
  EXPECT_EQ(second.schemas.size(), 3u);
  EXPECT_EQ(second.ref_types.getatt_type_for("AWS::S3::Bucket", "Arn"), "string");
}

TEST(SchemaStoreLookup, TypeOnlyInTheStoreIsInNoRegionAndHasNoExtensions) {
  CompiledSchemaStore store = fixture_store();
  CompiledSchema widget;
  widget.type_name = "Custom::Widget";
  store.schemas.insert_or_assign(widget.type_name, widget);
  EXPECT_FALSE(store.is_known_in_any_region("Custom::Widget"));
  EXPECT_EQ(store.extensions.get("Custom::Widget"), nullptr);
}

TEST(SchemaStoreLookup, DamagedDocumentsFaultWithTheirTexts) {
  struct Case {
    const char* name;
    StoreDocuments docs;
    std::string fault_prefix;
  };
  auto with = [](auto change) {
    StoreDocuments docs = fixture_documents();
    change(docs);
    return docs;
  };
  const Case cases[] = {
      {"schemas not JSON", with([](StoreDocuments& d) { d.compiled_schemas = "{"; }),
       "Embedded compiled schemas must be valid JSON: "},
      {"schemas with trailing text", with([](StoreDocuments& d) { d.compiled_schemas = "{} x"; }),
       "Embedded compiled schemas must be valid JSON: "},
      {"no schemas", with([](StoreDocuments& d) { d.compiled_schemas = " {} "; }),
       "Embedded compiled schemas must not be empty"},
      {"region enums empty", with([](StoreDocuments& d) { d.region_enums = "{}"; }),
       "Embedded region_enums data must be valid and populated: \"region_enums must not be empty\""},
      {"availability without table",
       with([](StoreDocuments& d) { d.region_resource_types = R"({"other": {}})"; }),
       "Embedded region_resource_types data must be valid and populated: "
       "\"region_resource_types must contain a region_resource_types object\""},
  };
  for (const Case& c : cases) {
    const std::string text = fault_text([&] { (void)CompiledSchemaStore::from_documents(c.docs, testing::fixture_getatt()); });
    EXPECT_EQ(text.substr(0, c.fault_prefix.size()), c.fault_prefix) << c.name << ": " << text;
    EXPECT_FALSE(text.empty()) << c.name;
  }
}

TEST(SchemaStoreLookup, EightThreadsReadingOneStoreSeeTheSameAnswers) {
  // Each thread renders every answer it gets into one text; all must agree with
  // the text this thread computes alone.
  auto answers = [](const CompiledSchemaStore& store) {
    std::string out;
    std::vector<std::string_view> types;
    for (const auto& entry : store.schemas) types.emplace_back(entry.first);
    std::sort(types.begin(), types.end());
    for (std::string_view type : types) {
      out += type;
      out += store.ref_types.ref_type_for(type).value_or("-");
      out += store.ref_types.getatt_type_for(type, "Arn").value_or("-");
      out += store.is_available_in_region(type, "ap-east-2") ? '1' : '0';
      out += store.is_known_in_any_region(type) ? '1' : '0';
      const auto* fragments = store.extensions.get(type);
      out += std::to_string(fragments ? fragments->size() : 0);
      out += '\n';
    }
    for (const auto& region : {std::optional<std::string_view>{}, std::optional<std::string_view>{"us-east-1"}}) {
      if (auto values = store.region_enums.allowed_values("AWS::EC2::Instance", "InstanceType", region)) {
        for (std::string_view v : *values) out.append(v).push_back(',');
      }
    }
    return out;
  };
  std::vector<std::string> seen(8);
  std::vector<const CompiledSchemaStore*> stores(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        auto store = CompiledSchemaStore::embedded();
        stores[i] = store.get();
        seen[i] = answers(*store);
      });
    }
  }
  const std::string expected = answers(*CompiledSchemaStore::embedded());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(stores[i], CompiledSchemaStore::embedded().get());
    EXPECT_TRUE(seen[i] == expected) << "thread " << i;
  }
}

// Whether a property's schema lets its value be a string, through definitions and list items.
TEST(SchemaStoreLookup, EmbeddedSchemaAllowsStringAtPath) {
  struct StringPathCase {
    const char* type;
    const char* path;
    bool allowed;
  };
  const StringPathCase cases[] = {
      {"AWS::IAM::ManagedPolicy", "Properties.PolicyDocument", true},
      {"AWS::IAM::Role", "Properties.Policies.0.PolicyDocument", true},
      {"AWS::IAM::Role", "Properties.AssumeRolePolicyDocument", true},
      {"AWS::IAM::RolePolicy", "Properties.PolicyDocument", false},
      {"AWS::IAM::Role", "Properties.Policies", false},
      {"AWS::IAM::Role", "Properties.Policies.PolicyDocument", false},
      {"AWS::IAM::Role", "Properties.Missing", false},
      {"AWS::IAM::Role", "PolicyDocument", false},
      {"AWS::Nope::Nothing", "Properties.PolicyDocument", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.path);
    EXPECT_EQ(embedded_schema_allows_string(c.type, c.path), c.allowed);
  }
}

}  // namespace
}  // namespace formwork::schema_validator
