// Ref and GetAtt types: loading, the updates an overlay schema makes, and the
// copy taken before the first change.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/ref_type_store.hpp"
#include "schema_store_fixtures.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::PropSchema;
using data_source::compiled_schema::PropType;
using testing::fault_text;
using testing::fixture_getatt;

CompiledSchema schema_with(const std::string& type, std::vector<std::string> primary,
                           std::vector<std::pair<std::string, std::string>> properties) {
  CompiledSchema s;
  s.type_name = type;
  s.primary_identifier = std::move(primary);
  for (auto& [name, json_type] : properties) {
    PropSchema p;
    p.type = PropType::single(json_type);
    s.properties.emplace(name, std::move(p));
  }
  return s;
}

TEST(SchemaStoreRefTypes, LoadReadsReturnsAndFormats) {
  RefTypeStore store = RefTypeStore::load(testing::FIXTURE_REF_TYPES, fixture_getatt());
  EXPECT_EQ(store.ref_type_for("AWS::S3::Bucket"), "string");
  EXPECT_FALSE(store.ref_type_for("AWS::S3::BUCKET").has_value());
  EXPECT_EQ(store.getatt_type_for("AWS::S3::Bucket", "DomainName"), "string");
  EXPECT_FALSE(store.getatt_type_for("AWS::S3::Bucket", "Missing").has_value());
  EXPECT_FALSE(store.getatt_type_for("AWS::EC2::Instance", "Arn").has_value());
  ASSERT_EQ(store.format_compatible_types().size(), 2u);
  EXPECT_TRUE(store.format_compatible_types().at("AWS::EC2::Image.Id").empty());
}

TEST(SchemaStoreRefTypes, DamagedDocumentsFault) {
  struct Case {
    const char* doc;
    const char* fault;
  };
  const Case cases[] = {
      {R"({"ref_returns": {"A": "string"}, "format_compatible_types": {"F": []}} ])",
       "Embedded ref_types must be valid JSON: "},
      {R"({"format_compatible_types": {"F": []}})", "Embedded ref_types must contain ref_returns"},
      {R"({"ref_returns": {"A": 1}, "format_compatible_types": {"F": []}})",
       "Embedded ref_types must contain ref_returns"},
      {R"({"ref_returns": {"A": "string"}})", "Embedded ref_types must contain format_compatible_types"},
      {R"({"ref_returns": {"A": "string"}, "format_compatible_types": {"F": [1]}})",
       "Embedded ref_types must contain format_compatible_types"},
      {R"({"ref_returns": {}, "format_compatible_types": {"F": []}})", "Embedded ref_returns must not be empty"},
      {R"({"ref_returns": {"A": "string"}, "format_compatible_types": {}})",
       "Embedded format_compatible_types must not be empty"},
  };
  for (const Case& c : cases) {
    const std::string text = fault_text([&] { (void)RefTypeStore::load(c.doc, fixture_getatt()); });
    const std::string expected = c.fault;
    if (expected.back() == ' ') {
      EXPECT_EQ(text.substr(0, expected.size()), expected) << c.doc;
      EXPECT_GT(text.size(), expected.size()) << "the reader's error follows";
    } else {
      EXPECT_EQ(text, expected) << c.doc;
    }
  }
}

TEST(SchemaStoreRefTypes, UpdateFromSchemaReplacesTheTypesFacts) {
  struct Case {
    const char* name;
    CompiledSchema schema;
    std::optional<std::string> ref;
    std::vector<std::string> attributes;  // expected GetAtt names; empty: none
  };
  const Case cases[] = {
      {"one integer key", schema_with("AWS::S3::Bucket", {"Count"}, {{"Count", "integer"}}), "integer",
       {"Count"}},
      {"two names", schema_with("AWS::S3::Bucket", {"A", "B"}, {{"B", "number"}, {"A", "boolean"}}),
       "string", {"A", "B"}},
      {"no identifier", schema_with("AWS::S3::Bucket", {}, {}), std::nullopt, {}},
      {"new type", schema_with("Custom::Widget", {"Size"}, {{"Size", "integer"}}), "integer", {"Size"}},
  };
  const auto base = fixture_getatt();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefTypeStore store = RefTypeStore::load(testing::FIXTURE_REF_TYPES, base);
    store.update_from_schema(c.schema, {});
    const std::string& type = c.schema.type_name;
    EXPECT_EQ(store.ref_type_for(type), c.ref);
    const auto& data = *store.getatt_data();
    auto names = data.getatt_attributes.find(type);
    if (c.attributes.empty()) {
      EXPECT_EQ(names, data.getatt_attributes.end());
      EXPECT_EQ(data.getatt_attribute_types.count(type), 0u);
    } else {
      ASSERT_NE(names, data.getatt_attributes.end());
      EXPECT_EQ(names->second, c.attributes);
    }
    // The whole attribute map of the type is replaced: built-in attributes go.
    EXPECT_EQ(store.getatt_type_for("AWS::S3::Bucket", "DomainName").has_value(),
              type != "AWS::S3::Bucket");
    EXPECT_EQ(store.ref_type_for("AWS::EC2::Instance"), "string") << "other types untouched";
    // The data the store started from is unchanged.
    EXPECT_EQ(base->getatt_attributes.at("AWS::S3::Bucket"), (std::vector<std::string>{"Arn", "DomainName"}));
    EXPECT_EQ(base->getatt_attribute_types.at("AWS::S3::Bucket").size(), 2u);
  }
}

TEST(SchemaStoreRefTypes, UpdatesLeaveTheProcessWideDataUnchanged) {
  auto shared = data_source::shared_base_getatt_data();
  ASSERT_TRUE(shared.ok());
  const auto before = shared.value()->getatt_attribute_types.at("AWS::S3::Bucket");
  auto embedded = CompiledSchemaStore::embedded();
  const auto ref_before = embedded->ref_types.ref_type_for("AWS::S3::Bucket");

  CompiledSchemaStore copy = *embedded;
  copy.ref_types.update_from_schema(schema_with("AWS::S3::Bucket", {}, {}));
  EXPECT_FALSE(copy.ref_types.ref_type_for("AWS::S3::Bucket").has_value());
  EXPECT_FALSE(copy.ref_types.getatt_type_for("AWS::S3::Bucket", "Arn").has_value());

  EXPECT_EQ(embedded->ref_types.ref_type_for("AWS::S3::Bucket"), ref_before);
  EXPECT_EQ(embedded->ref_types.getatt_type_for("AWS::S3::Bucket", "Arn"), "string");
  EXPECT_EQ(embedded->ref_types.getatt_data().get(), shared.value().get());
  EXPECT_EQ(shared.value()->getatt_attribute_types.at("AWS::S3::Bucket"), before);
}

TEST(SchemaStoreRefTypes, CopyOfAChangedStoreChangesItsOwnData) {
  RefTypeStore first = RefTypeStore::load(testing::FIXTURE_REF_TYPES, fixture_getatt());
  first.update_from_schema(schema_with("Custom::A", {"Id"}, {{"Id", "integer"}}), {});
  RefTypeStore second = first;  // shares the private copy of `first`
  second.update_from_schema(schema_with("Custom::B", {"Id"}, {{"Id", "integer"}}), {});
  first.update_from_schema(schema_with("Custom::C", {"Id"}, {{"Id", "integer"}}), {});

  EXPECT_FALSE(first.getatt_type_for("Custom::B", "Id").has_value());
  EXPECT_EQ(second.getatt_type_for("Custom::A", "Id"), "integer");
  EXPECT_FALSE(second.getatt_type_for("Custom::C", "Id").has_value());
  EXPECT_EQ(first.getatt_type_for("Custom::C", "Id"), "integer");
}

}  // namespace
}  // namespace formwork::schema_validator
