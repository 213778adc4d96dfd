/*
 * Tests how the attribute tables and the schema metadata are read, shared and reported when
 * damaged. GetattDataCell joins a text source to a reader, keeps a success and tries again after a
 * failure. read_schema_metadata reads a whole document at once, while SchemaMetadataCatalog first
 * indexes the type names and reads an entry when it is looked up. Read counters and pointer
 * comparisons show when work is done or reused. Most texts are short literals; the built-in
 * documents serve for the shared instances and for comparing the catalog with the whole-document
 * reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/getatt_data.hpp"

namespace formwork::data_source {
namespace {

TEST(SharedGetattData, OneInstancePerProcess) {
  auto first = shared_base_getatt_data();
  ASSERT_TRUE(first.ok()) << first.error().message();
  std::vector<std::shared_ptr<const GetattData>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The instance already exists from the call above, so these threads check that later calls
    // from other threads get the same object, not who creates it. Each writes its own element of
    // seen.
    threads.emplace_back([&seen, i] { seen[i] = shared_base_getatt_data().value(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), first->get());
  EXPECT_FALSE((*first)->getatt_attributes.empty());
  EXPECT_FALSE((*first)->getatt_attribute_types.empty());

  auto metadata = shared_base_schema_metadata();
  ASSERT_TRUE(metadata.ok()) << metadata.error().message();
  // A second call must hand out the same object, so the pointers are compared, not the contents.
  EXPECT_EQ(shared_base_schema_metadata()->get(), metadata->get());
}

TEST(SharedGetattData, FailuresAreReportedAgainOnEveryCall) {
  // Prefixes are compared because some rows leave the parser's own wording open. has_cause
  // separates errors that wrap a parse failure from the one for an empty table.
  struct Case {
    const char* text;
    std::string message_prefix;
    std::string debug_prefix;
    bool has_cause;
  };
  // The first text lacks its last closing brace. The Empty row is the one without a cause: its
  // JSON is well formed and both members are present, but getatt_attributes names no type.
  // Duplicates are tried at three levels: top-level member, type and attribute.
  const std::vector<Case> cases = {
      {R"({"getatt_attributes":{"T":["A"]})", "Failed to parse embedded getatt_attributes: ", "Parse(", true},
      {R"({"getatt_attributes":{"T":["A"]}})", "Failed to parse embedded getatt_attributes: missing field `getatt_attribute_types`",
       "Parse(missing field", true},
      {R"({"getatt_attributes":{"T":["A"],"T":["B"]},"getatt_attribute_types":{"T":{"A":"string"}}})",
       "Failed to parse embedded getatt_attributes: duplicate field `T`", "Parse(", true},
      {R"({"getatt_attributes":{"T":[1]},"getatt_attribute_types":{"T":{"A":"string"}}})",
       "Failed to parse embedded getatt_attributes: invalid type: integer `1`, expected a string", "Parse(", true},
      {R"({"getatt_attributes":{},"getatt_attribute_types":{"T":{"A":"string"}}})",
       "Embedded getatt_attributes must not be empty", "Empty", false},
      {R"({"getatt_attributes":{"T":["A"]},"getatt_attribute_types":{"T":{"A":"string","A":"integer"}}})",
       "Failed to parse embedded getatt_attributes: duplicate field `A`", "Parse(", true},
      {R"({"getatt_attributes":{"T":["A"]},"getatt_attribute_types":{"T":{"A":"string"}},"getatt_attributes":{}})",
       "Failed to parse embedded getatt_attributes: duplicate field `getatt_attributes`", "Parse(", true},
      {R"({"getatt_attributes":{"T":["A"]},"getatt_attribute_types":{"T":{"A":"string"}}} x)",
       "Failed to parse embedded getatt_attributes: ", "Parse(", true},
      {R"({"getatt_attributes":{"T":["A",]},"getatt_attribute_types":{"T":{"A":"string"}}})",
       "Failed to parse embedded getatt_attributes: ", "Parse(", true},
      // A raw control character, past the first eight bytes of a long text.
      {"{\"getatt_attributes\":{\"T\":[\"abcdefghijkl\tmnopqrstu\"]},\"getatt_attribute_types\":{\"T\":{\"A\":\"s\"}}}",
       "Failed to parse embedded getatt_attributes: ", "Parse(", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The counter is declared inside the loop so that each case starts from 0.
    int reads = 0;
    // The first callback supplies the text and counts how often it is asked for; the second turns
    // the text into data. The returned view stays valid because c.text points to a string literal.
    GetattDataCell cell(
        [&] {
          ++reads;
          return std::string_view(c.text);
        },
        read_getatt_data);
    // The second attempt must give the same kind of error as the first, not a stale or empty
    // result.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto r = cell.get();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message().rfind(c.message_prefix, 0), 0U) << r.error().message();
      EXPECT_EQ(r.error().debug().rfind(c.debug_prefix, 0), 0U) << r.error().debug();
      EXPECT_EQ(r.error().cause().has_value(), c.has_cause);
    }
    // Two attempts and two reads mean the cell went back to its source after the failure.
    EXPECT_EQ(reads, 2) << "a failure is not remembered";
  }

  int reads = 0;
  GetattDataCell good(
      [&] {
        ++reads;
        // White space around the object, the unknown member x and the repeated list element are
        // all accepted. Repeats are errors for object members, not for array elements.
        return std::string_view(R"( {"x":1,"getatt_attributes":{"T":["A","A"]},"getatt_attribute_types":{"T":{"A":"integer"}}} )");
      },
      read_getatt_data);
  auto a = good.get();
  auto b = good.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->get(), b->get());
  // Two calls but one read: unlike a failure, a success is kept, and both callers share one
  // object.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ((*a)->getatt_attributes.at("T"), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ((*a)->getatt_attribute_types.at("T").at("A"), "integer");
}

TEST(SchemaMetadata, EntriesReadWithConstraintsAndExtras) {
  // The first type uses nearly every field, the second has just properties, so the one text covers
  // both filled and defaulted entries. The member "ignored" beside schema_metadata must not cause
  // an error.
  auto map = read_schema_metadata(R"({"schema_metadata":{"AWS::X::Y":{
      "properties":["A","B"],"required":["A"],"property_types":{"A":"string"},
      "property_enums":{"B":["x",2]},
      "property_constraints":{"A":{"pattern":"^a$","minLength":1,"maximum":2.5,"minimum":-3,"uniqueItems":true,
                                   "format":"AWS::KMS::Key.Arn","x-note":{"k":1}}},
      "required_xor":["A","B"],"dependent_required":{"A":["B"]},"dependent_excluded":{"B":["A"]},
      "required_or":["A"],"never_replaced":true,"later":true,"earlier":false},
      "AWS::X::Z":{"properties":["A"]}},"ignored":1})");
  ASSERT_TRUE(map.ok()) << map.error().message();
  const SchemaMetadataEntry& e = map->at("AWS::X::Y");
  EXPECT_EQ(e.properties, (std::vector<std::string>{"A", "B"}));
  // Enumeration values keep their JSON types, so a string and a number can stand in one list.
  EXPECT_EQ(e.property_enums.at("B"), (std::vector<Json>{"x", 2}));
  const SchemaPropertyConstraints& c = e.property_constraints.at("A");
  EXPECT_EQ(c.pattern, "^a$");
  EXPECT_EQ(c.min_length, 1U);
  // maxLength does not occur in the text, so the value must be absent, which differs from a limit
  // of 0.
  EXPECT_FALSE(c.max_length.has_value());
  // Numeric bounds are held as JSON numbers, so the fraction 2.5 and the negative -3 are valid
  // here, while a negative minLength is refused in the cases below.
  EXPECT_EQ(c.maximum, Json(2.5));
  EXPECT_EQ(c.minimum, Json(-3));
  EXPECT_EQ(c.unique_items, true);
  // Only x-note is left over, which shows that format and the other constraints were recognised
  // and not put among the extras.
  EXPECT_EQ(c.extra.dump(), R"({"x-note":{"k":1}})");
  // In sorted order "earlier" would come first, so this dump can match only if document order is
  // kept.
  EXPECT_EQ(e.extra.dump(), R"({"later":true,"earlier":false})") << "extras keep document order";
  EXPECT_EQ(e.dependent_excluded.at("B"), std::vector<std::string>{"A"});
  EXPECT_TRUE(e.never_replaced);
  EXPECT_FALSE(map->at("AWS::X::Z").never_replaced) << "a type may be replaced unless its entry says otherwise";

  struct Case {
    const char* text;
    std::string message;
  };
  // Here the messages are compared in full. The empty table has its own message without the parse
  // prefix, because its JSON is well formed.
  const std::vector<Case> cases = {
      {R"({"schema_metadata":{}})", "Embedded schema_metadata must not be empty"},
      {R"({"other":{}})", "Failed to parse embedded schema_metadata: missing field `schema_metadata`"},
      {R"({"schema_metadata":{"T":{"required":[],"required":[]}}})",
       "Failed to parse embedded schema_metadata: duplicate field `required`"},
      {R"({"schema_metadata":{"T":{"property_constraints":{"A":{"minLength":-1}}}}})",
       "Failed to parse embedded schema_metadata: invalid value: integer `-1`, expected u64"},
      {R"({"schema_metadata":{"T":{"property_constraints":{"A":{"minimum":"1"}}}}})",
       "Failed to parse embedded schema_metadata: invalid type: string \"1\", expected a number"},
      {R"({"schema_metadata":{"T":{"never_replaced":"yes"}}})",
       "Failed to parse embedded schema_metadata: invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& k : cases) {
    auto r = read_schema_metadata(k.text);
    ASSERT_FALSE(r.ok()) << k.text;
    EXPECT_EQ(r.error().message(), k.message);
  }
}

// The plain form (ASCII names without escapes, only the two members) is read directly; every
// other form is read too, with the same values.
TEST(SharedGetattData, ReadsEveryFormOfTheDocumentAlike) {
  // Each row gives the text and the values expected for type T; a type U, where present, just
  // surrounds T with other content.
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> names;  // of type T
    std::string a_type;              // of T's attribute A
  };
  const std::vector<Case> cases = {
      {"plain", R"({"getatt_attributes":{"T":["A","B"]},"getatt_attribute_types":{"T":{"A":"string"}}})",
       {"A", "B"}, "string"},
      {"spaced", " {\n \"getatt_attributes\" : { \"T\" : [ \"A\" , \"B\" ] } ,\n"
                 " \"getatt_attribute_types\" : { \"T\" : { \"A\" : \"string\" } } }\n",
       {"A", "B"}, "string"},
      {"an escape", R"({"getatt_attributes":{"T":["A","\u0042"]},"getatt_attribute_types":{"T":{"A":"str\ting"}}})",
       {"A", "B"}, "str\ting"},
      {"an escaped key", R"({"getatt_attributes":{"\u0054":["A"]},"getatt_attribute_types":{"T":{"\u0041":"s"}}})",
       {"A"}, "s"},
      {"non-ASCII text", R"({"getatt_attributes":{"T":["A","Ä"]},"getatt_attribute_types":{"T":{"A":"Ä"}}})",
       {"A", "Ä"}, "Ä"},
      {"another member", R"({"getatt_attributes":{"T":["A"]},"x":[1,{"y":null}],"getatt_attribute_types":{"T":{"A":"n"}}})",
       {"A"}, "n"},
      {"an empty list", R"({"getatt_attributes":{"T":[],"U":["A"]},"getatt_attribute_types":{"T":{"A":"n"}}})", {}, "n"},
      {"an escaped member name",
       R"({"getatt_attributes":{"T":["A"]},"getatt_attribute\u005ftypes":{"T":{"A":"n"}}})", {"A"}, "n"},
      {"members in the other order", R"({"getatt_attribute_types":{"T":{"A":"n"}},"getatt_attributes":{"T":["A"]}})",
       {"A"}, "n"},
      {"long texts with an escape and non-ASCII past eight bytes",
       R"({"getatt_attributes":{"T":["A","abcdefghijklmnopqrÄ"]},"getatt_attribute_types":{"T":{"A":"abcdefghij\"k"}}})",
       {"A", "abcdefghijklmnopqrÄ"}, "abcdefghij\"k"},
      {"empty objects around", R"({"getatt_attributes":{"T":["A"],"U":[]},"getatt_attribute_types":{"U":{},"T":{"A":"n"}}})",
       {"A"}, "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_getatt_data(c.text);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // The lists are compared in order, and an empty list must still leave T present, since at
    // throws for a missing key.
    EXPECT_EQ(r->getatt_attributes.at("T"), c.names);
    EXPECT_EQ(r->getatt_attribute_types.at("T").at("A"), c.a_type);
  }
}

// Three types; B's record is damaged (a count below zero), which only a lookup of B finds.
constexpr const char* kCatalogDocument = R"({"schema_metadata":{
  "A":{"properties":["P","Q"],"required":["P"],"x-note":1},
  "B":{"property_constraints":{"P":{"minLength":-1}}},
  "C":{"properties":["R"]}}, "ignored":[1,2]})";

// The message a lookup raises, or nothing.
std::optional<std::string> lookup_fault(const SchemaMetadataCatalog& catalog, std::string_view type) {
  // Only InternalFault is turned into text; any other exception escapes and fails the calling
  // test.
  try {
    (void)catalog.find(type);
  } catch (const InternalFault& fault) {
    return fault.message();
  }
  // This is also the result for an unknown type, because find then returns null without raising a
  // fault.
  return std::nullopt;
}

TEST(SchemaMetadataCatalog, ReadsEachEntryOnItsFirstLookupOnly) {
  auto indexed = SchemaMetadataCatalog::index(kCatalogDocument);
  // Indexing succeeds although B holds a count of -1, because the values inside an entry are not
  // examined yet.
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();
  const SchemaMetadataCatalog& catalog = indexed.value();
  EXPECT_EQ(catalog.size(), 3u);
  EXPECT_EQ(catalog.read_count(), 0u) << "indexing reads no entry";
  EXPECT_TRUE(catalog.contains("B"));
  EXPECT_EQ(catalog.read_count(), 0u) << "asking whether a type is known reads no entry";

  const SchemaMetadataEntry* a = catalog.find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->properties, (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(a->required, std::vector<std::string>{"P"});
  EXPECT_EQ(a->extra.dump(), R"({"x-note":1})");
  // The same pointer, not merely an equal entry, shows that the catalog keeps what it has read.
  EXPECT_EQ(catalog.find("A"), a) << "a second lookup gives the entry read first";
  EXPECT_EQ(catalog.find("a"), nullptr) << "type names are exact text";
  EXPECT_EQ(catalog.find("Missing"), nullptr);
  // Four lookups have been made, but only the first for A read an entry; the repeat and the two
  // unknown names add nothing to the count.
  EXPECT_EQ(catalog.read_count(), 1u);
}

TEST(SchemaMetadataCatalog, DamagedEntryFaultsOnEveryLookupWithTheSameMessage) {
  auto indexed = SchemaMetadataCatalog::index(kCatalogDocument);
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();
  const auto first = lookup_fault(*indexed, "B");
  ASSERT_TRUE(first.has_value());
  // The text is the same as the one read_schema_metadata gives for a minLength of -1, so callers
  // see one wording whichever way the entry is read.
  EXPECT_EQ(*first, "Failed to parse embedded schema_metadata: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(lookup_fault(*indexed, "B"), first);
  // B has failed twice by now, and C must still be readable from the same catalog.
  EXPECT_EQ(lookup_fault(*indexed, "C"), std::nullopt) << "other types stay readable";
  EXPECT_EQ(indexed->find("C")->properties, std::vector<std::string>{"R"});
}

TEST(SchemaMetadataCatalog, DamagedIndexIsAnError) {
  struct Case {
    const char* text;
    std::string message;
  };
  // These faults are found while indexing: bad JSON, repeated names, and a missing or empty table.
  // In the last text the string opened at byte 37 never closes, so the error names byte 43, which
  // is the end of the 43-byte text.
  const std::vector<Case> cases = {
      {R"({"schema_metadata":{}})", "Embedded schema_metadata must not be empty"},
      {R"({"other":{}})", "Failed to parse embedded schema_metadata: missing field `schema_metadata`"},
      {R"({"schema_metadata":{"T":{}},"schema_metadata":{"U":{}}})",
       "Failed to parse embedded schema_metadata: duplicate field `schema_metadata`"},
      {R"({"schema_metadata":{"T":{},"T":{"required":[]}}})",
       "Failed to parse embedded schema_metadata: duplicate field `T`"},
      {R"({"schema_metadata":{"T":{"required":["x]}}})",
       "Failed to parse embedded schema_metadata: unterminated string at byte 43"},
  };
  for (const Case& k : cases) {
    auto r = SchemaMetadataCatalog::index(k.text);
    // Failure must come from index itself, before any lookup, unlike the damaged entry in the
    // previous test.
    ASSERT_FALSE(r.ok()) << k.text;
    EXPECT_EQ(r.error().message(), k.message) << k.text;
  }
}

// Over the built-in document: looking two types up reads those two entries, and they equal
// what the whole-document reader makes of them.
TEST(SchemaMetadataCatalog, BuiltInDocumentReadsOnlyTheTypesAskedFor) {
  const std::string_view text = embedded::SCHEMA_METADATA_BYTES.bytes();
  auto indexed = SchemaMetadataCatalog::index(text);
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();
  // This reader processes all entries at once and serves as the reference for those that the
  // catalog reads one by one.
  auto whole = read_schema_metadata(text);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  // Equal sizes show that the index found as many types as the full read, though no entry has been
  // looked up yet.
  EXPECT_EQ(indexed->size(), whole->size());
  for (const char* type : {"AWS::SQS::Queue", "AWS::S3::Bucket"}) {
    const SchemaMetadataEntry* got = indexed->find(type);
    ASSERT_NE(got, nullptr) << type;
    const SchemaMetadataEntry& want = whole->at(type);
    EXPECT_EQ(got->properties, want.properties) << type;
    EXPECT_EQ(got->required, want.required) << type;
    EXPECT_EQ(got->property_types, want.property_types) << type;
    // For the constraints only the number of entries is compared, while the extras are compared as
    // dumped text, so their order counts too.
    EXPECT_EQ(got->property_constraints.size(), want.property_constraints.size()) << type;
    EXPECT_EQ(got->extra.dump(), want.extra.dump()) << type;
  }
  // Two types were looked up and two entries read; the full read above does not affect the
  // catalog's own count.
  EXPECT_EQ(indexed->read_count(), 2u);
}

// Eight threads ask for the same unread entry, so the catalog has to settle which of them reads it
// and give the others that result.
TEST(SchemaMetadataCatalog, ConcurrentFirstLookupsShareOneRead) {
  auto indexed = SchemaMetadataCatalog::index(kCatalogDocument);
  ASSERT_TRUE(indexed.ok()) << indexed.error().message();
  // The elements exist before the threads start and are written by one thread each, so the vector
  // itself needs no lock.
  std::vector<const SchemaMetadataEntry*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = indexed->find("A"); });
  }
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  // Eight lookups with a count of 1 rule out threads that read the entry twice and then discard a
  // copy.
  EXPECT_EQ(indexed->read_count(), 1u);
}

}  // namespace
}  // namespace formwork::data_source
