// Facts derived from compiled schemas: property types, Ref and GetAtt types,
// primary identifiers, metadata entries and value kinds.
#include <gtest/gtest.h>

#include <string>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace {

using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace dv = formwork::data_source::derived;

// Goes through compile_schema, so keywords beside a $ref are kept and can take part in the
// derivations.
cs::CompiledSchema compile(const char* type_name, const char* provider) {
  return cs::compile_schema(type_name, Json::parse(provider));
}

// Shared by several tests, so a change here moves their expected values. Endpoint is reached
// through a reference, Loop refers to itself, and Name, Nothing and NullName are three ways of
// mentioning null. The last read-only path names a property that Endpoint does not have.
const char* ENDPOINT_SCHEMA = R"({
  "definitions":{"Endpoint":{"type":"object","properties":{"Port":{"type":"integer"},"Host":{"type":"string"}}},
                 "Loop":{"type":"object","properties":{"Next":{"$ref":"#/definitions/Loop"}}}},
  "properties":{"Endpoint":{"$ref":"#/definitions/Endpoint"},
                "Count":{"type":"integer"},
                "Name":{"type":["null","string"]},
                "Nothing":{"type":["null"]},
                "NullName":{"type":"null"},
                "List":{"type":"array","items":{"type":"object","properties":{"X":{"type":"string"}}}},
                "Loop":{"$ref":"#/definitions/Loop"},
                "Arn":{"type":"string"}},
  "readOnlyProperties":["/properties/Arn","/properties/Endpoint/Port","/properties/Endpoint/Missing"]})";

// A dotted path is resolved segment by segment, following references: "Endpoint.Port" goes through
// the Endpoint definition to "integer". A type list gives its non-null member, so Name is "string"
// and Nothing has no type, while the plain type "null" is returned as it stands. Empty segments
// give nothing, and so do steps into array items, as in "List.X". Next points back at the
// definition that holds it, and "Loop.Next" gives nothing.
TEST(SchemaDerivations, PropertyPathTypes) {
  auto s = compile("A::B::C", ENDPOINT_SCHEMA);
  struct Case {
    const char* path;
    const char* expected;  // nullptr: nothing
  };
  const Case cases[] = {
      {"Endpoint.Port", "integer"}, {"Endpoint", "object"}, {"Count", "integer"},
      {"Name", "string"},           {"Nothing", nullptr},   {"", nullptr},
      {"Endpoint..Port", nullptr},  {"Endpoint.", nullptr}, {"List.X", nullptr},
      {"Missing", nullptr},         {"Loop.Next", nullptr}, {"Loop", "object"},
      {"NullName", "null"},
  };
  for (const auto& c : cases) {
    auto t = dv::resolve_property_type(s, c.path);
    if (c.expected) {
      EXPECT_EQ(t.value_or("<none>"), c.expected) << c.path;
    } else {
      EXPECT_FALSE(t.has_value()) << c.path << " gave " << t.value_or("");
    }
  }
  // A path of any length walks in a loop.
  std::string long_path = "Loop";
  // After 100000 segments the answer must be the same as for a single ".Next", which is nothing.
  for (int i = 0; i < 100000; ++i) long_path += ".Next";
  EXPECT_FALSE(dv::resolve_property_type(s, long_path).has_value());
}

// Ref has a type of its own only when there is a single primary identifier that is not read-only;
// then the property's type is used, as with Count giving "integer". A missing property, two
// identifiers or a read-only identifier give "string", and an empty list gives no type.
TEST(SchemaDerivations, RefReturnTypes) {
  struct Case {
    const char* primary;
    const char* expected;
  };
  const Case cases[] = {
      {R"([])", nullptr},
      {R"(["/properties/Count"])", "integer"},
      {R"(["/properties/Missing"])", "string"},
      {R"(["/properties/Count","/properties/Name"])", "string"},
      {R"(["/properties/Arn"])", "string"},
  };
  for (const auto& c : cases) {
    // Parsed again for each row because the next two lines edit it.
    Json provider = Json::parse(ENDPOINT_SCHEMA);
    provider["primaryIdentifier"] = Json::parse(c.primary);
    provider["properties"]["Arn"]["type"] = "integer";  // read-only wins over its type
    auto s = cs::compile_schema("A::B::C", provider);
    // The read-only paths are passed in separately, so they have to be taken from the same
    // compiled schema as the first argument.
    auto t = dv::derive_ref_return_type(s, dv::read_only_set(s));
    if (c.expected) {
      EXPECT_EQ(t.value_or("<none>"), c.expected) << c.primary;
    } else {
      EXPECT_FALSE(t) << c.primary;
    }
  }
}

// Two derivations with different coverage are checked here. The type map holds ordinary properties
// such as Count as well as nested read-only paths, and leaves out whatever has no resolvable type.
// Overrides are then applied on top of that map.
TEST(SchemaDerivations, GetattTypesAndOverrides) {
  auto s = compile("A::B::C", ENDPOINT_SCHEMA);
  auto types = dv::derive_getatt_attribute_types(s, {});
  EXPECT_EQ(types.at("Endpoint.Port"), "integer");
  EXPECT_EQ(types.at("Count"), "integer");
  EXPECT_EQ(types.at("Name"), "string");
  EXPECT_EQ(types.count("Nothing"), 0u);
  EXPECT_EQ(types.count("Endpoint.Missing"), 0u);
  // The names come from the read-only paths, so Count is not among them, and Endpoint.Missing is
  // listed even though it has no type. The result is sorted, which puts Missing before Port
  // although the schema lists them the other way round.
  EXPECT_EQ(dv::getatt_attribute_names(s),
            (cs::NameList{"Arn", "Endpoint.Missing", "Endpoint.Port"}));

  // Overrides are keyed by resource type, then by attribute. The neighbouring "_comment" member is
  // ignored.
  auto overrides = dv::parse_getatt_return_type_overrides(
      R"({"_comment":"x","getatt_return_type_overrides":{"AWS::DocDB::DBCluster":{"Port":"string","Absent":"string"}}})");
  ASSERT_TRUE(overrides.ok());
  auto docdb = compile("AWS::DocDB::DBCluster", R"({"properties":{"Port":{"type":"integer"}}})");
  // An override changes an attribute the schema already yields and cannot add one: Port goes from
  // "integer" to "string", while Absent stays out because the schema has no such property. The
  // compiled type name has to equal the key in the overrides.
  auto docdb_types = dv::derive_getatt_attribute_types(docdb, overrides.value());
  EXPECT_EQ(docdb_types.at("Port"), "string");
  EXPECT_EQ(docdb_types.count("Absent"), 0u);

  struct Bad {
    const char* text;
    const char* message;
  };
  // The rows tell four failures apart: text that is not JSON, a missing top-level member, a map
  // whose attribute type is not text (the number 1 here), and a well-formed map with no entries.
  // Messages are compared in full, so rewording one means changing it here too.
  const Bad bad[] = {
      {"{", "Embedded getatt_return_type_overrides must be valid JSON"},
      {R"({"_comment":"x"})",
       "Embedded getatt_return_type_overrides must contain getatt_return_type_overrides"},
      {R"({"getatt_return_type_overrides":{"T":{"A":1}}})",
       "Embedded getatt_return_type_overrides must contain a valid override map"},
      {R"({"getatt_return_type_overrides":{}})",
       "Embedded getatt_return_type_overrides must not be empty"},
  };
  for (const auto& b : bad) {
    auto r = dv::parse_getatt_return_type_overrides(b.text);
    // Stops the test if the text was accepted, since error() on the next line needs a failed
    // result.
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error(), b.message);
  }
}

// The entry keeps the order of the schema, so B, A is not sorted. There is no entry when the
// identifier is a nested path, is read-only or is not stated. AWS::CodeBuild::Project is a special
// case chosen by type name: its schema says Id, yet the entry is Name.
TEST(SchemaDerivations, PrimaryIdentifierEntries) {
  struct Case {
    const char* type_name;
    const char* provider;
    const char* expected;  // JSON list, or nullptr for no entry
  };
  const Case cases[] = {
      {"A::B::C", R"({"primaryIdentifier":["/properties/B","/properties/A"]})", R"(["B","A"])"},
      {"A::B::C", R"({"primaryIdentifier":["/properties/Config/Name"]})", nullptr},
      {"A::B::C",
       R"({"primaryIdentifier":["/properties/Arn"],"readOnlyProperties":["/properties/Arn"]})",
       nullptr},
      {"A::B::C", R"({})", nullptr},
      {"AWS::CodeBuild::Project", R"({"primaryIdentifier":["/properties/Id"]})", R"(["Name"])"},
  };
  for (const auto& c : cases) {
    auto e = dv::primary_identifier_entry(compile(c.type_name, c.provider));
    if (c.expected) {
      ASSERT_TRUE(e) << c.provider;
      // Wrapping the names in Json turns them into an array, so that order and content are
      // compared in one step.
      EXPECT_EQ(Json(*e).dump(), Json::parse(c.expected).dump());
    } else {
      EXPECT_FALSE(e) << c.provider;
    }
  }
}

// The metadata entry gathers what the schema says about its top-level properties, looking through
// references: M has no keywords of its own, yet gets its type, enum and maxLength from the Mode
// definition.
TEST(SchemaDerivations, SchemaMetadataEntry) {
  // C has an empty enum beside enumCaseInsensitive ["X"], and the non-empty list is the one
  // reported. U states uniqueItems as false, which is no constraint, so U shows up in the property
  // list and nowhere else. L carries one bound far outside the integer range and one exactly at
  // its lower end.
  auto s = compile("A::B::C", R"({
    "definitions":{"Mode":{"type":"string","enum":["a","b"],"maxLength":4}},
    "properties":{"Z":{"type":"integer","minimum":1,"maximum":0.5,"uniqueItems":false},
                  "M":{"$ref":"#/definitions/Mode"},
                  "C":{"enumCaseInsensitive":["X"],"enum":[]},
                  "U":{"uniqueItems":false},
                  "L":{"type":"array","uniqueItems":true,"minItems":1,"format":"f","pattern":"p",
                       "minimum":1e300,"maximum":-9223372036854775808}},
    "required":["Z","M"],"requiredXor":["Z","M"],"requiredOr":["C"],
    "dependentRequired":{"Z":["M"]},"dependentExcluded":{"M":["C"]}})");
  // Property names come out sorted, while required keeps the schema's order Z, M. Constraint names
  // return to the provider's spelling, such as maxLength. Bounds are held as floats after
  // compiling, so the whole number 1 has to be turned back into an integer, while 0.5 and 1e300
  // remain floats.
  Json expected = Json::parse(R"({
    "properties":["C","L","M","U","Z"],
    "required":["Z","M"],
    "property_types":{"L":"array","M":"string","Z":"integer"},
    "property_enums":{"C":["X"],"M":["a","b"]},
    "property_constraints":{"L":{"pattern":"p","minItems":1,"uniqueItems":true,"minimum":1e300,"maximum":-9223372036854775808,"format":"f"},
                            "M":{"maxLength":4},
                            "Z":{"minimum":1,"maximum":0.5}},
    "required_xor":["Z","M"],
    "dependent_required":{"Z":["M"]},
    "dependent_excluded":{"M":["C"]},
    "required_or":["C"],
    "never_replaced":true})");
  // Comparing the dumps makes 1 and 1.0 differ, which the bounds above depend on.
  EXPECT_EQ(dv::schema_metadata_entry(s).dump(), expected.dump());
}

// A type is never replaced when no property's change requires replacement; a serverless type
// stands for the resources the transform makes and is never counted so.
TEST(SchemaDerivations, NeverReplacedWithoutCreateOnlyProperties) {
  struct Row {
    const char* type;
    const char* schema;
    bool never_replaced;
  };
  // A create-only path counts at any depth shown here, so "/properties/A/B" is enough to make the
  // answer false, and a conditional one counts as well. The serverless row has the same schema as
  // the plain row; its type name alone changes the result.
  const Row rows[] = {
      {"AWS::X::Plain", R"({"properties":{"A":{"type":"string"}}})", true},
      {"AWS::X::Named", R"({"properties":{"A":{"type":"string"}},"createOnlyProperties":["/properties/A"]})", false},
      {"AWS::X::Nested",
       R"({"properties":{"A":{"type":"object","properties":{"B":{"type":"string"}}}},
           "createOnlyProperties":["/properties/A/B"]})",
       false},
      {"AWS::X::Sometimes",
       R"({"properties":{"A":{"type":"string"}},"conditionalCreateOnlyProperties":["/properties/A"]})", false},
      {"AWS::Serverless::Thing", R"({"properties":{"A":{"type":"string"}}})", false},
  };
  for (const Row& row : rows) {
    const auto s = compile(row.type, row.schema);
    EXPECT_EQ(dv::never_replaced(s), row.never_replaced) << row.type;
    // The default of false makes an absent member count as "may be replaced", so the entry is free
    // to leave the member out in that case.
    EXPECT_EQ(dv::schema_metadata_entry(s).value("never_replaced", false), row.never_replaced) << row.type;
  }
}

// Whole values become JSON integers and fractions stay floats. 9223372036854775808.0 is 2^63, one
// more than the largest signed 64-bit integer, and is written as that largest integer. About
// 1.8e19, which is 2^64, is too far out and stays a float. Infinity and NaN give no value because
// JSON cannot express them.
TEST(SchemaDerivations, BoundsAsJsonNumbers) {
  EXPECT_EQ(dv::bound_json(1.0)->dump(), "1");
  EXPECT_EQ(dv::bound_json(0.5)->dump(), "0.5");
  EXPECT_EQ(dv::bound_json(-3.0)->dump(), "-3");
  EXPECT_EQ(dv::bound_json(9223372036854775808.0)->dump(), "9223372036854775807");
  EXPECT_TRUE(dv::bound_json(1.8446744073709552e19)->is_number_float());
  EXPECT_FALSE(dv::bound_json(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(dv::bound_json(std::numeric_limits<double>::quiet_NaN()));
}

// Each property is reduced to a set of value kinds. A stated type decides when it is known, with
// null left out; without a type, items means Array and additionalProperties means Object.
// Alternatives in anyOf are united, so U holds both String and Integer. Where nothing usable is
// found, the set holds Other.
TEST(SchemaDerivations, ResourceSchemaMetadataKinds) {
  using K = dv::PropertyValueType;
  std::string nested = R"({"type":"string"})";
  // Each pass wraps the schema in one more allOf, which puts the string type 70 levels down.
  for (int i = 0; i < 70; ++i) nested = R"({"allOf":[)" + nested + "]}";
  std::string provider = R"({
    "definitions":{"Obj":{"type":"object"}},
    "properties":{
      "I":{"type":"integer","minimum":1},
      "S":{"type":["string","null"]},
      "N":{"type":"null"},
      "A":{"items":{}},
      "O":{"additionalProperties":false},
      "U":{"anyOf":[{"type":"string"},{"type":"integer"}]},
      "R":{"$ref":"#/definitions/Obj"},
      "X":{"type":"weird"},
      "E":{},
      "D":)" + nested + R"(},
    "required":["S","I","S"],"readOnlyProperties":["/properties/B","/properties/A/Z"],
    "primaryIdentifier":["/properties/S","/properties/I"]})";
  auto meta = dv::resource_schema_metadata(cs::compile_schema("A::B::C", Json::parse(provider)));
  const std::pair<const char*, std::set<K>> expected[] = {
      {"A", {K::Array}},   {"D", {K::Other}},  {"E", {K::Other}},
      {"I", {K::Integer}}, {"N", {K::Other}},  {"O", {K::Object}},
      {"R", {K::Object}},  {"S", {K::String}}, {"U", {K::Integer, K::String}},
      {"X", {K::Other}},
  };
  // With equal sizes checked first, finding each expected name below proves that there are no
  // extra properties either.
  ASSERT_EQ(meta.property_value_types.size(), std::size(expected));
  for (const auto& [name, kinds] : expected) {
    EXPECT_EQ(meta.property_value_types.at(name), kinds) << name;
  }
  EXPECT_EQ(meta.type_name, "A::B::C");
  EXPECT_EQ(meta.required, (std::set<std::string>{"I", "S"}));
  EXPECT_EQ(meta.read_only_properties, (std::set<std::string>{"A.Z", "B"}));
  EXPECT_EQ(meta.primary_identifier, (std::set<std::string>{"I", "S"}));

  // Nesting of 70 levels: the string found at depth 70 is beyond the limit, so
  // only Other is added and it stands alone.
  std::string shallow = R"({"type":"string"})";
  // Ten levels are within the limit, so the string is found and Other must not appear beside it.
  for (int i = 0; i < 10; ++i) shallow = R"({"allOf":[)" + shallow + "]}";
  auto m2 = dv::resource_schema_metadata(cs::compile_schema(
      "A::B::C", Json::parse(R"({"properties":{"P":)" + shallow + "}}")));
  EXPECT_EQ(m2.property_value_types.at("P"), (std::set<K>{K::String}));
}

TEST(SchemaDerivations, ValueKindsOfAReferenceGraphStayBounded) {
  // Each definition lists the next one twice: a tree walk would make 2^60 visits.
  Json provider = Json::parse(R"({"properties":{"P":{"$ref":"#/definitions/D0"}}})");
  // Builds D0 to D59, each offering two references to its successor. Both branches lead to the
  // same place, so the answer is the same whether a definition is visited once or twice, but the
  // cost is not.
  for (int i = 0; i < 60; ++i) {
    std::string next = "#/definitions/D" + std::to_string(i + 1);
    provider["definitions"]["D" + std::to_string(i)] =
        Json::parse(R"({"anyOf":[{"$ref":")" + next + R"("},{"$ref":")" + next + R"("}]})");
  }
  // Ends the chain with the only real type. The result must be Boolean alone, so neither the 60
  // links nor the repeated visits may add Other.
  provider["definitions"]["D60"] = Json::parse(R"({"type":"boolean"})");
  auto meta = dv::resource_schema_metadata(cs::compile_schema("A::B::C", provider));
  EXPECT_EQ(meta.property_value_types.at("P"),
            (std::set<dv::PropertyValueType>{dv::PropertyValueType::Boolean}));
}

}  // namespace
