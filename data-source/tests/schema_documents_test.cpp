// The committed schema documents: coverage of the compiled store, agreement of
// the derived documents with the library's derivations, and agreement of the
// compiled entries with the provider schemas they come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/data_source/schema/derived_documents.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace {

namespace fs = std::filesystem;
using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace sj = formwork::data_source::schema_json;
namespace dv = formwork::data_source::derived;

// FW_SOURCE_DIR is a macro that the build has to define; the path therefore does not depend on the
// directory the test is run from.
const fs::path DATA_DIR = fs::path(FW_SOURCE_DIR) / "data-source" / "data";

// Opened as binary so that line endings arrive unchanged, which the byte comparison of derived
// documents needs. A file that cannot be opened yields an empty string, and the failure then shows
// up in the parse or comparison that follows.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Read once for the whole suite: the document is several megabytes.
const sj::CompiledSchemaMap& committed_schemas() {
  // Initialized on the first call and kept until the program ends, so references and pointers into
  // the map stay valid in each test. If the initializer throws, the next call tries again.
  static const sj::CompiledSchemaMap schemas = [] {
    auto r = sj::read_compiled_schemas(read_file(DATA_DIR / "compiled_schemas.json"));
    // The function returns a reference and has no other way to report failure; the exception
    // carries the reader's message into the test that called it.
    if (!r.ok()) throw std::runtime_error(r.error().message);
    return std::move(r.value());
  }();
  return schemas;
}

TEST(SchemaDocuments, CompiledStoreCoversTheKnownTypes) {
  const auto& schemas = committed_schemas();
  // A lower bound, so that types can be added without touching the test.
  EXPECT_GE(schemas.size(), 1650u);
  for (const char* t : {"AWS::S3::Bucket", "AWS::Lambda::Function", "AWS::EC2::Instance",
                        "AWS::Serverless::Function"}) {
    // Stops here when a type is missing, because at() on the next line would throw.
    ASSERT_TRUE(schemas.count(t)) << t;
    EXPECT_EQ(schemas.at(t).type_name, t);
    EXPECT_FALSE(schemas.at(t).properties.empty()) << t;
  }
  // Reference-only form: a record with a reference holds nothing else.
  std::size_t refs = 0;
  // An explicit work list replaces recursion over nested schemas. It holds pointers into the
  // committed map, which is not changed while they are in use.
  std::vector<const cs::PropSchema*> work;
  for (const auto& [name, s] : schemas) {
    for (const auto& [k, p] : s.properties) work.push_back(&p);
    for (const auto& [k, p] : s.definitions) work.push_back(&p);
  }
  while (!work.empty()) {
    const cs::PropSchema* p = work.back();
    work.pop_back();
    if (p->ref_name) {
      ++refs;
      // This is the guarantee of reference-only compilation: whoever reads such a record has to
      // look up the definition for any constraint.
      ASSERT_FALSE(p->has_own_constraints());
    }
    // Children are pushed by containment and a ref_name is not followed, so definitions that refer
    // to one another cannot make the walk endless.
    for (const auto& [k, c] : p->properties) work.push_back(&c);
    for (const auto& [k, c] : p->pattern_properties) work.push_back(&c);
    if (p->items) work.push_back(p->items.get());
    for (const auto* l : {&p->all_of, &p->any_of, &p->one_of}) {
      for (const auto& c : *l) work.push_back(&c);
    }
  }
  // Without this the check inside the loop could pass by never running.
  EXPECT_GT(refs, 1000u);
}

// Derives the documents again from the committed store and compares them byte by byte with the
// files. A change to a derivation or to the text format therefore requires the files to be
// regenerated.
TEST(SchemaDocuments, DerivedDocumentsMatchTheCommittedBytes) {
  dv::GetattOverrides overrides;
  // The overrides are optional: with no file the map stays empty and the derivation still runs. A
  // file that exists but cannot be parsed fails the test.
  if (fs::exists(DATA_DIR / "getatt_return_type_overrides.json")) {
    auto o = dv::parse_getatt_return_type_overrides(
        read_file(DATA_DIR / "getatt_return_type_overrides.json"));
    ASSERT_TRUE(o.ok()) << o.error();
    overrides = o.value();
  }
  // The GetAtt document also holds the resource specification's attributes.
  const fs::path spec = fs::path(FW_SHARED_DIR) / "data" / "resource-spec-attributes" / "attributes.json";
  dv::ExtraGetattAttributes extra;
  if (fs::exists(spec)) {
    auto e = dv::parse_spec_attributes(read_file(spec));
    ASSERT_TRUE(e.ok()) << e.error();
    extra = e.value();
  }
  auto docs = dv::derive_documents(committed_schemas(), overrides, extra);
  for (const auto& [name, doc] : docs.named()) {
    // Without the specification's attributes the derived GetAtt document would be incomplete and
    // could not match the file, so this one comparison is left out; the others still run.
    if (name == "getatt_attributes" && extra.empty()) continue;
    EXPECT_EQ(dv::document_text(*doc), read_file(DATA_DIR / (name + ".json"))) << name;
  }
  // The known types are exactly the sorted keys of the compiled store.
  Json known = docs.known_resource_types["known_resource_types"];
  ASSERT_EQ(known.size(), committed_schemas().size());
  auto it = committed_schemas().begin();
  // Walks the list and the map in step. The size check above keeps the iterator from running past
  // the end.
  for (const auto& k : known) EXPECT_EQ(k.get<std::string>(), (it++)->first);
  EXPECT_EQ(docs.primary_identifiers["primary_identifiers"]["AWS::S3::Bucket"].dump(),
            R"(["BucketName"])");
  EXPECT_EQ(docs.ref_types["format_compatible_types"].size(), 8u);
  EXPECT_FALSE(docs.ref_types["ref_returns"].contains("AWS::Serverless::Function"));
  // Bound as const, so the lookups below cannot insert a missing attribute; each key used has to
  // exist.
  const Json& lambda = docs.getatt_attributes["getatt_attribute_types"]["AWS::Lambda::Function"];
  EXPECT_EQ(lambda["Arn"], "string");
  EXPECT_EQ(lambda["Timeout"], "integer");
  EXPECT_EQ(lambda["VpcConfig"], "object");
}

TEST(SchemaDocuments, CompiledEntriesMatchTheirProviderSchemas) {
  const fs::path providers = fs::path(FW_SHARED_DIR) / "data" / "provider-schemas";
  // The provider schemas live in the shared directory, which may be absent; the test is then
  // reported as skipped instead of passed.
  if (!fs::exists(providers)) GTEST_SKIP() << "no provider schemas at " << providers;
  for (const char* file : {"aws-s3-bucket.json", "aws-lambda-function.json",
                           "aws-ec2-instance.json", "aws-iam-role.json"}) {
    Json provider = Json::parse(read_file(providers / file));
    std::string type_name = provider["typeName"].get<std::string>();
    // The committed store is in reference-only form, so the flag must be true here, or keywords
    // beside a $ref would show up as differences.
    auto compiled = cs::compile_schema_with(type_name, provider, true);
    EXPECT_EQ(sj::to_json(compiled).dump(), sj::to_json(committed_schemas().at(type_name)).dump())
        << file;
  }
}

}  // namespace
