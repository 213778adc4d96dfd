// The data document: the 32 data files joined in order and equal to the committed documents,
// the overlay rewrites of the three documents overlays extend, and the checks of the join.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/json_canonical.hpp"
#include "formwork/common/json_read.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/data_document.hpp"

namespace {

namespace re = formwork::rego_engine;
using formwork::Json;
using formwork::schema_validator::OverlayCatalog;

// A file that can't be opened gives an empty string and no error, so a wrong path shows up in the
// caller's own checks, such as the count of golden lines. Binary mode keeps the bytes as they are
// on disk.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Splits on '\n' alone: a final newline adds no empty last line ("a\nb\n" gives two), while a '\r'
// would stay at the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Built on the first call and shared by the later ones in the process. The lambda returns a value,
// so it can't use ASSERT_TRUE; a failed build is recorded by EXPECT_TRUE and leaves an empty
// string, on which the callers' parsing then fails.
const std::string& plain_document() {
  static const std::string doc = [] {
    auto r = re::build_data_document(OverlayCatalog{});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::string();
  }();
  return doc;
}

TEST(DataDocument, WithoutOverlaysItJoinsTheCommittedDocumentsInTableOrder) {
  // Golden: one line per data file, "<label>: <its members in order>".
  const auto golden = lines_of(read_file(std::filesystem::path(FW_SOURCE_DIR) / "rego-engine/tests/golden/data_document_members.txt"));
  // Must stop the test on a mismatch, since golden[i] is indexed by table position below.
  ASSERT_EQ(golden.size(), re::REGO_DATA_FILE_TABLE.size());

  // Json keeps members in document order, so the list taken here records the order in which the
  // files were joined.
  const Json doc = Json::parse(plain_document());
  std::vector<std::string> members;
  for (const auto& [k, v] : doc.items()) members.push_back(k);

  std::vector<std::string> expected_members;
  for (std::size_t i = 0; i < re::REGO_DATA_FILE_TABLE.size(); ++i) {
    const auto& file = re::REGO_DATA_FILE_TABLE[i];
    SCOPED_TRACE(std::string(file.name));
    // Each label names its own document.
    EXPECT_EQ(file.name, "data/" + lower(file.document->name()));
    // The committed document's members, value for value.
    const Json committed =
        Json::parse(read_file(std::filesystem::path(FW_DATA_DIR) / (std::string(file.name.substr(5)) + ".json")));
    // Rebuilt from the committed file in the golden form: a file "data/x" with members a and b
    // gives "data/x: a b". substr(5) above drops the "data/" prefix to reach the file name.
    std::string line = std::string(file.name) + ":";
    for (const auto& [k, v] : committed.items()) {
      line += " " + k;
      expected_members.push_back(k);
      ASSERT_TRUE(doc.contains(k));
      EXPECT_TRUE(doc.at(k) == v) << k;
    }
    EXPECT_EQ(line, golden[i]);
  }
  // The loop looks up committed members one at a time, so it would miss a surplus member or a
  // wrong order in the joined document; comparing the full lists catches both.
  EXPECT_EQ(members, expected_members);
}

TEST(DataDocument, MembersOfEveryFileSitAtTheRootOfData) {
  formwork::rego::Interpreter interp;
  ASSERT_TRUE(interp.add_data_json(plain_document()).ok());
  auto drivers = interp.eval_rule("data.fargate_supported_log_drivers");
  ASSERT_TRUE(drivers.ok()) << drivers.error().message();
  ASSERT_TRUE(drivers.value().has_value());
  EXPECT_TRUE(drivers.value()->is_array());
  EXPECT_GT(drivers.value()->size(), 0U);
  // The same name one level down must not resolve. An error and an undefined result both count as
  // absent.
  auto nested = interp.eval_rule("data.rule_data.fargate_supported_log_drivers");
  EXPECT_TRUE(!nested.ok() || !nested.value().has_value());
}

// Two builds in a row must leave the count at exactly one, also when earlier tests in this process
// have already built the document. The results are dropped because just the counters matter here.
TEST(DataDocument, EveryDataFileIsDecodedOncePerProcess) {
  (void)re::build_data_document(OverlayCatalog{});
  (void)re::build_data_document(OverlayCatalog{});
  for (const auto& f : re::REGO_DATA_FILE_TABLE) EXPECT_EQ(f.document->decode_count(), 1U) << f.name;
}

TEST(DataDocument, EnginesWithoutOverlaysShareOneParsedValue) {
  auto first = re::data_document_value(OverlayCatalog{});
  auto second = re::data_document_value(OverlayCatalog{});
  ASSERT_TRUE(first.ok() && second.ok());
  // Comparing addresses, not contents: equal copies would pass an equality check, but the point is
  // that both engines hold the same storage.
  EXPECT_EQ(&first->entries(), &second->entries());
  OverlayCatalog overlays;
  // One overlay type is enough to need a value of its own, and the new type lands after the
  // embedded ones, hence back() below.
  overlays.overlay_types = {"Org::A::Thing"};
  auto own = re::data_document_value(overlays);
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_NE(&own->entries(), &first->entries());
  const auto* types = own->find(formwork::rego::Value::string("known_resource_types"));
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(types->items().back() == formwork::rego::Value::string("Org::A::Thing"));
}

// Building the data value reads none of the large documents (the enumerations, the IAM
// patterns); each is read when first asked for, and the whole value equals the joined text
// read at once.
TEST(DataDocument, LargeDocumentsAreReadOnFirstUse) {
  auto value = re::data_document_value(OverlayCatalog{});
  ASSERT_TRUE(value.ok()) << value.error();
  // Collected before anything looks inside the members; asking is_unread() doesn't read them.
  std::vector<std::string> unread;
  for (const auto& [key, member] : value->entries())
    if (member.is_unread()) unread.push_back(key.as_string());
  const std::vector<std::string> must_wait = {"aws_ec2_instance_instancetype_enum",
                                              "aws_rds_dbinstance_dbinstanceclass_enum",
                                              "iam_action_resource_patterns"};
  for (const auto& name : must_wait)
    EXPECT_NE(std::find(unread.begin(), unread.end(), name), unread.end()) << name << " was read at build";
  // A lower bound, so further documents may become lazy without a change here, while the three
  // named above are required.
  EXPECT_GE(unread.size(), 20U);

  auto whole = formwork::rego::parse_json(plain_document());
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  // Has to come last: comparing needs the contents of the unread members, so the checks above
  // would no longer see the state left by the build.
  EXPECT_TRUE(*value == whole.value());
}

TEST(DataDocument, KnownResourceTypesGainNewOverlayTypesOnceInCatalogOrder) {
  const std::string embedded = R"({"known_resource_types": ["AWS::S3::Bucket", "AWS::SQS::Queue"]})";
  // Covers both kinds of repeat: the bucket type is already embedded, and Org::Z::Thing is given
  // twice. New types keep the order given, so Z stays ahead of A instead of being sorted.
  auto r = re::extend_known_resource_types(embedded, {"Org::Z::Thing", "AWS::S3::Bucket", "Org::A::Thing", "Org::Z::Thing"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, R"({"known_resource_types":["AWS::S3::Bucket","AWS::SQS::Queue","Org::Z::Thing","Org::A::Thing"]})");

  struct Bad {
    const char* text;
    const char* message;
  };
  // An empty embedded list is an error even though the overlay has a type to add, and a repeated
  // field is reported instead of one of the two lists winning.
  const Bad bad[] = {
      {R"({"known_resource_types": []})", "Embedded known_resource_types data must not be empty"},
      {R"({"other": 1})", "Failed to parse the embedded known_resource_types data: missing field `known_resource_types`"},
      {R"({"known_resource_types": ["A"], "known_resource_types": ["B"]})",
       "Failed to parse the embedded known_resource_types data: duplicate field `known_resource_types`"},
  };
  for (const auto& b : bad) {
    auto e = re::extend_known_resource_types(b.text, {"Org::A::Thing"});
    ASSERT_FALSE(e.ok()) << b.text;
    // rfind(x, 0) == 0 tests for a prefix, so the message may go on with further detail.
    EXPECT_EQ(e.error().rfind(b.message, 0), 0U) << e.error();
  }
}

TEST(DataDocument, GetattOverlaysKeepEachListSortedAndUnique) {
  const std::string embedded =
      R"({"getatt_attributes": {"Org::A::Thing": ["Name", "Id"], "Org::B::Odd": "not a list"},)"
      R"( "getatt_attribute_types": {"Org::A::Thing": {"Name": "string"}}})";
  struct Case {
    const char* type;
    std::vector<std::string> attrs;
    const char* list;   // the type's attribute list afterwards
    const char* types;  // the type's attribute types afterwards
  };
  // In turn: a new attribute is merged and the list sorted; a known one isn't repeated, yet the
  // list still comes out sorted; an unknown type gets a new list; a value that isn't a list is
  // left as it is, though its attribute types are still added. Attribute types keep the embedded
  // entries first and are not re-sorted, so Name stays ahead of Arn.
  const Case cases[] = {
      {"Org::A::Thing", {"Arn"}, R"(["Arn","Id","Name"])", R"({"Name":"string","Arn":"string"})"},
      {"Org::A::Thing", {"Id"}, R"(["Id","Name"])", R"({"Name":"string","Id":"string"})"},
      {"Org::New::Thing", {"Zed", "Arn"}, R"(["Arn","Zed"])", R"({"Arn":"string","Zed":"string"})"},
      {"Org::B::Odd", {"Arn"}, R"("not a list")", R"({"Arn":"string"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Catalog and result are fresh for each case, so the cases don't build on one another.
    OverlayCatalog overlays;
    overlays.getatt_attributes[c.type] = c.attrs;
    for (const auto& a : c.attrs) overlays.getatt_attribute_types[c.type][a] = "string";
    auto r = re::extend_getatt_data(embedded, overlays);
    ASSERT_TRUE(r.ok()) << r.error();
    const Json doc = Json::parse(*r);
    EXPECT_EQ(doc.at("getatt_attributes").at(c.type).dump(), c.list);
    EXPECT_EQ(doc.at("getatt_attribute_types").at(c.type).dump(), c.types);
  }
  // Bad embedded text is reported even when the catalog has nothing to add.
  auto e = re::extend_getatt_data("{not json", OverlayCatalog{});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().rfind("Failed to parse the embedded getatt_attributes data: ", 0), 0U);
}

TEST(DataDocument, EachRewriteDependsOnlyOnItsOwnPartOfTheCatalog) {
  OverlayCatalog ids_only;
  ids_only.primary_identifiers["AWS::S3::Bucket"] = {"Name", "Region"};
  ids_only.primary_identifiers["Org::A::Thing"] = {"Id"};
  auto doc = re::build_data_document(ids_only);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Json joined = Json::parse(*doc);
  const Json plain = Json::parse(plain_document());
  // The overlay's list is the whole result for the type; nothing is merged into it.
  EXPECT_EQ(joined.at("primary_identifiers").at("AWS::S3::Bucket").dump(), R"(["Name","Region"])");
  EXPECT_EQ(joined.at("primary_identifiers").at("Org::A::Thing").dump(), R"(["Id"])");
  // Neither the GetAtt document nor the known types were touched.
  EXPECT_TRUE(joined.at("getatt_attributes") == plain.at("getatt_attributes"));
  // Org::A::Thing has identifiers here but isn't in overlay_types, so it must not become a known
  // type.
  EXPECT_TRUE(joined.at("known_resource_types") == plain.at("known_resource_types"));
  const auto getatt_text = std::string(re::REGO_DATA_FILE_TABLE[24].document->bytes());
  ASSERT_EQ(re::REGO_DATA_FILE_TABLE[24].name, "data/getatt_attributes");
  // Cuts the text between the first '{' and the last '}': for {"a":1} these are at 0 and 6, which
  // gives the 5 characters "a":1. Finding that run in the joined document shows that an untouched
  // file is copied as text, not parsed and written out again.
  const auto trimmed = getatt_text.substr(getatt_text.find('{') + 1, getatt_text.rfind('}') - getatt_text.find('{') - 1);
  EXPECT_NE(doc->find(trimmed), std::string::npos);
}

TEST(DataDocument, JoinRejectsTextsThatAreNotOneNonEmptyObject) {
  struct Case {
    std::string text;
    const char* message;  // empty: accepted
  };
  // The lone "{" checks that one brace can't serve as both the opening and the closing one.
  // Whitespace is allowed around the object, and whitespace alone between the braces still counts
  // as empty.
  const Case cases[] = {
      {" \n{\"a\": 1}\r\n ", ""},
      {"{\"a\": \"\xff\"}", "Embedded JSON data 'data/x' is not valid UTF-8: "},
      {"[1]", "Embedded JSON data 'data/x' must be a top-level object"},
      {"{", "Embedded JSON data 'data/x' must be a top-level object"},
      {"", "Embedded JSON data 'data/x' must be a top-level object"},
      {"{}", "Embedded JSON data 'data/x' must not be empty"},
      {"{ \n\t }", "Embedded JSON data 'data/x' must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text under test goes second, so an accepted case also shows the comma placed between two
    // files.
    auto r = re::join_data_texts({{"data/first", "{\"z\": 0}"}, {"data/x", c.text}});
    if (std::string_view(c.message).empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      // Outer whitespace and braces are gone, but the inner text keeps its own spacing, as in "a":
      // 1.
      EXPECT_EQ(*r, "{\"z\": 0,\"a\": 1}");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind(c.message, 0), 0U) << r.error();
    }
  }
}

// Its own suite, so its own process: nothing has decoded an enumeration document yet. The
// shared data value leaves each one undecoded until a policy reads it, and then holds the
// committed document's member.
TEST(DataValueEnumerations, AreDecodedOnFirstReadAndEqualTheCommittedDocuments) {
  const auto value = re::data_document_value(OverlayCatalog{});
  ASSERT_TRUE(value.ok()) << value.error();
  std::size_t late = 0;
  for (const auto& file : re::REGO_DATA_FILE_TABLE) {
    // One enumeration document lacks the "_enum" suffix and has to be named.
    if (!file.name.ends_with("_enum") && file.name != "data/aws_rds_dbinstance_db_instance_class") continue;
    SCOPED_TRACE(std::string(file.name));
    ++late;
    // Must be checked before the comparison below, which is what causes the decoding.
    EXPECT_EQ(file.document->decode_count(), 0U);
    const std::string name(file.name.substr(5));
    const auto* member = value->find(formwork::rego::Value::string(name));
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->is_unread());
    // The region checks find the built-in text behind the member without reading the member.
    EXPECT_EQ(re::enumeration_source(*member), file.document);
    EXPECT_TRUE(member->is_unread());
    const Json committed = Json::parse(read_file(std::filesystem::path(FW_DATA_DIR) / (name + ".json")));
    const auto expected = formwork::rego::parse_json(committed.at(name).dump());
    ASSERT_TRUE(expected.ok());
    // This comparison is the first read of the member, so the count goes from 0 to 1 here.
    EXPECT_TRUE(*member == expected.value());
    EXPECT_EQ(file.document->decode_count(), 1U);
    // What they read from the text is what converting the member gives.
    const Json from_text = formwork::parse_json_text(file.document->bytes());
    EXPECT_TRUE(formwork::json_equal(from_text.at(name), re::builtins::rego_to_json(*member)));
  }
  // Guards against a filter that matches too little: with no matching names the loop would pass
  // without checking anything.
  EXPECT_EQ(late, 20U);
  // Values that aren't an enumeration member, an empty object or the whole data value, have no
  // source document and give null.
  EXPECT_EQ(re::enumeration_source(formwork::rego::Value::object({})), nullptr);
  EXPECT_EQ(re::enumeration_source(*value), nullptr);
}

}  // namespace
