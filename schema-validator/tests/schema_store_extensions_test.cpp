// Extension fragments: loading, and filing each list under the schema type name
// its key stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/extension_store.hpp"
#include "schema_store_fixtures.hpp"

namespace formwork::schema_validator {
namespace {

using testing::fault_text;

// The "from" member of each fragment, or "" for nothing found.
std::string sources(const ExtensionStore& store, std::string_view type) {
  const auto* fragments = store.get(type);
  if (!fragments) return "";
  std::string out;
  for (const Json& f : *fragments) out += f.value("from", f.value("description", "?")) + ";";
  return out;
}

TEST(SchemaStoreExtensions, KeysAreFiledUnderSchemaTypeNames) {
  const CompiledSchemaStore store = testing::fixture_store();
  struct Case {
    const char* asked;
    std::string found;
  };
  const Case cases[] = {
      {"AWS::Lambda::Function", "?;second;"},  // mixed-case key, two fragments in order
      {"Aws::Lambda::Function", ""},          // the document's own key is gone
      {"AWS::S3::Bucket", "mixed case;"},     // both spellings: the mixed-case list wins
      {"Aws::S3::Bucket", ""},
      {"AWS::EC2::Instance", "exact only;"},  // an exact key stays
      {"Custom::Unmatched", "no schema;"},    // matches no schema: stays under its key
      {"custom::unmatched", ""},
      {"AWS::SQS::Queue", ""},                // no fragments: nothing, not an empty list
  };
  for (const Case& c : cases) EXPECT_EQ(sources(store.extensions, c.asked), c.found) << c.asked;
  EXPECT_EQ(store.extensions.entries().size(), 4u);
}

TEST(SchemaStoreExtensions, EmbeddedKeysReachTheirSchemas) {
  auto store = CompiledSchemaStore::embedded();
  for (const auto& [key, fragments] : store->extensions.entries()) {
    EXPECT_NE(store->schema(key), nullptr) << key << " matches no schema type";
    EXPECT_FALSE(fragments.empty());
  }
}

TEST(SchemaStoreExtensions, DamagedDocumentsFault) {
  struct Case {
    const char* doc;
    const char* fault;
  };
  const Case cases[] = {
      {"{", "Embedded extensions must be valid JSON: "},
      {"[]", "Embedded extensions must be valid JSON: "},
      {"{} {}", "Embedded extensions must be valid JSON: "},
      {"{}", "Embedded extensions must not be empty"},
      {R"({"A": {}})", "Embedded extension entries must be arrays"},
      {R"({"A": [{}], "B": []})", "Embedded extension arrays must not be empty"},
  };
  for (const Case& c : cases) {
    const std::string text = fault_text([&] { (void)ExtensionStore::load(c.doc); });
    const std::string expected = c.fault;
    EXPECT_EQ(text.substr(0, expected.size()), expected) << c.doc;
    if (expected.back() != ' ') {
      EXPECT_EQ(text, expected) << c.doc;
    }
  }
}

}  // namespace
}  // namespace formwork::schema_validator
