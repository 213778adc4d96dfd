// The provider-schema compiler: each row compiles a schema fragment and compares
// the compiled record's JSON form.
#include <gtest/gtest.h>

#include <string>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace {

using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace sj = formwork::data_source::schema_json;

// Parsing and dumping a literal removes its spacing and settles how its numbers are spelled, so it
// can be compared as a string with the dump of a compiled record.
std::string canon(const char* json_text) { return Json::parse(json_text).dump(); }

// One row of the property table. The schema text uses the provider's camelCase keywords, the
// expected text the snake_case names of the compiled record; a keyword the compiler drops is
// simply absent from the expected text.
struct PropCase {
  const char* name;
  const char* schema;
  // Chooses what happens to keywords beside a $ref. With
  // {"$ref":"#/definitions/A","type":"object"}, false gives both ref_name "A" and type, while true
  // gives ref_name "A" alone. A text $ref that points elsewhere gives no ref_name; the siblings
  // still compile when this is false and are skipped when it is true, which leaves {}.
  bool ref_only;
  const char* expected;
};

// The compiler is lenient: a keyword with an unusable value is dropped and the rest still
// compiles. From minLength -1, maxLength 2.5 and minItems 3, just min_items 3 is left. The type
// keyword differs, since null or an object there reads as "string". A schema that is not an
// object, even false, compiles to the empty record, which accepts anything.
TEST(SchemaCompiler, PropertySchemaTable) {
  // Two groups of rows depend on order. Dependencies ["C","B","C"] and dependentRequired ["D"] for
  // A become one sorted list without duplicates, B, C, D. For conditionals, the schema's own if
  // comes first, then those found in allOf; an allOf member with an if but no then or else lands
  // in neither list, and a member without an if stays in all_of. Inside a condition, a property
  // whose schema is false moves to "absent".
  const PropCase cases[] = {
      {"ref with description, library mode", R"({"$ref":"#/definitions/A","description":"d"})",
       false, R"({"ref_name":"A"})"},
      {"ref with description, reference-only mode", R"({"$ref":"#/definitions/A","description":"d"})",
       true, R"({"ref_name":"A"})"},
      {"ref beside type keeps both", R"({"$ref":"#/definitions/A","type":"object"})", false,
       R"({"ref_name":"A","type":"object"})"},
      {"ref beside type, reference-only", R"({"$ref":"#/definitions/A","type":"object"})", true,
       R"({"ref_name":"A"})"},
      {"annotations only beside ref",
       R"({"$ref":"#/definitions/A","title":"t","default":1,"examples":[],"$comment":"c","insertionOrder":false,"relationshipRef":{},"markdownDescription":"m"})",
       false, R"({"ref_name":"A"})"},
      {"bare definitions prefix gives empty name", R"({"$ref":"#/definitions/"})", false,
       R"({"ref_name":""})"},
      {"foreign ref dropped, rest compiled", R"({"$ref":"other.json#/x","type":"string"})", false,
       R"({"type":"string"})"},
      {"foreign ref, reference-only gives empty", R"({"$ref":"other.json#/x","type":"string"})",
       true, R"({})"},
      {"non-text ref ignored", R"({"$ref":5,"maxLength":3})", false, R"({"max_length":3})"},
      {"type null reads as string", R"({"type":null})", false, R"({"type":"string"})"},
      {"type array keeps strings only", R"({"type":["string",3]})", false, R"({"type":["string"]})"},
      {"type array without strings", R"({"type":[1,true]})", false, R"({"type":[]})"},
      {"type object reads as string", R"({"type":{"a":1}})", false, R"({"type":"string"})"},
      {"negative and fractional counts dropped", R"({"minLength":-1,"maxLength":2.5,"minItems":3})",
       false, R"({"min_items":3})"},
      {"integer bound becomes float", R"({"minimum":1,"maximum":2.5,"multipleOf":0})", false,
       R"({"minimum":1.0,"maximum":2.5,"multiple_of":0.0})"},
      {"boolean exclusive bounds dropped", R"({"exclusiveMinimum":true,"exclusiveMaximum":3})",
       false, R"({"exclusive_maximum":3.0})"},
      {"not with pattern only", R"({"not":{"pattern":"x"}})", false, R"({})"},
      {"not with enum", R"({"not":{"enum":["a",1]}})", false, R"({"not_enum":["a",1]})"},
      {"schema-valued additionalProperties dropped", R"({"additionalProperties":{"type":"string"}})",
       false, R"({})"},
      {"boolean additionalProperties kept", R"({"additionalProperties":false})", false,
       R"({"additional_properties":false})"},
      {"dependencies merge with dependentRequired sorted",
       R"({"dependencies":{"A":["C","B","C"],"S":{"type":"object"}},"dependentRequired":{"A":["D"]}})",
       false, R"({"dependent_required":{"A":["B","C","D"]}})"},
      {"dependentRequired with a string value", R"({"dependentRequired":{"A":"x"}})", false,
       R"({"dependent_required":{"A":[]}})"},
      {"empty dependencies array adds nothing", R"({"dependencies":{"A":[]}})", false, R"({})"},
      {"false schema accepts anything", R"(false)", false, R"({})"},
      {"array schema accepts anything", R"([{"type":"string"}])", false, R"({})"},
      {"const null survives", R"({"const":null})", false, R"({"const":null})"},
      {"items given as array accepts anything", R"({"items":[{"type":"string"}]})", false,
       R"({"items":{}})"},
      {"enums of any type kept", R"({"enum":["a",1,null],"enumCaseInsensitive":["B"]})", false,
       R"({"enum":["a",1,null],"enum_case_insensitive":["B"]})"},
      {"own if comes before allOf conditionals",
       R"({"if":{"required":["A"]},"then":{"required":["B"]},"allOf":[{"if":{"required":["C"]},"else":{"required":["D"]}},{"required":["E"]},{"if":{"required":["F"]}}]})",
       false,
       R"({"all_of":[{"required":["E"]}],"if_then_else":[{"condition":{"required":["A"]},"then_schema":{"required":["B"]}},{"condition":{"required":["C"]},"else_schema":{"required":["D"]}}]})"},
      {"condition keywords",
       R"({"if":{"properties":{"A":false,"B":true,"C":{"const":"x"}},"type":"object","anyOf":[{"required":["X"]}],"oneOf":[5],"not":{"required":["Y"]}},"then":{}})",
       false,
       R"({"if_then_else":[{"condition":{"properties":{"B":{},"C":{"const":"x"}},"absent":["A"],"type":"object","any_of":[{"required":["X"]}],"one_of":[{}],"not":{"required":["Y"]}},"then_schema":{}}]})"},
      {"nested maps and lists",
       R"({"properties":{"b":{"type":"string"},"a":{"$ref":"#/definitions/X","maxLength":2}},"patternProperties":{"^x":{"type":"integer"}},"anyOf":[{"required":["a"]}],"oneOf":"no","requiredOr":["a",1],"requiredXor":["b"],"dependentExcluded":{"a":["b"]},"format":"date-time","pattern":"^a$","uniqueItems":true,"minProperties":1,"maxProperties":2})",
       false,
       R"({"pattern":"^a$","unique_items":true,"format":"date-time","min_properties":1,"max_properties":2,"properties":{"a":{"ref_name":"X","max_length":2},"b":{"type":"string"}},"pattern_properties":{"^x":{"type":"integer"}},"any_of":[{"required":["a"]}],"dependent_excluded":{"a":["b"]},"required_or":["a"],"required_xor":["b"]})"},
  };
  for (const auto& c : cases) {
    Json expected = Json::parse(c.expected);
    // The row's text is parsed afresh and passed as a bare property schema, with no root or
    // definitions around it, so a $ref is recorded by name and never needs a target.
    cs::PropSchema compiled = cs::compile_prop_with(Json::parse(c.schema), c.ref_only);
    // Dumps are compared instead of Json values because Json treats 1 and 1.0 as equal. The bound
    // rows need the float: a minimum of 1 must be written as 1.0.
    EXPECT_EQ(sj::to_json(compiled).dump(), expected.dump()) << c.name;
  }
}

// One row of the root table. The type name is not part of a row, because the loop passes the same
// "T::A::B" for each; a typeName inside the schema text must not replace it.
struct RootCase {
  const char* name;
  const char* schema;
  const char* expected;  // members beyond the always-written ones
};

// A root schema obeys narrower rules than a property. Its own if, type, enum and patternProperties
// are ignored, yet conditionals inside allOf are still collected. Pointers turn into dotted paths:
// "/properties/Endpoint/Port" gives "Endpoint.Port" and "/properties/" gives an empty path, while
// "/propertiesX", "/definitions/X/Y" and the number 5 are left out. A single string where a list
// of pointers belongs adds nothing.
TEST(SchemaCompiler, SchemaRootTable) {
  const RootCase cases[] = {
      {"allOf: if without branches disappears, if with then becomes a conditional",
       R"({"allOf":[{"if":{"required":["A"]}},{"if":{"required":["B"]},"then":{"required":["C"]}},{"required":["D"]},7]})",
       R"({"all_of":[{"required":["D"]},{}],"if_then_else":[{"condition":{"required":["B"]},"then_schema":{"required":["C"]}}]})"},
      {"root-level if, type, enum and patternProperties ignored",
       R"({"if":{"required":["A"]},"then":{"required":["B"]},"type":"object","enum":[1],"patternProperties":{"x":{}},"items":{},"not":{},"const":1,"typeName":"X","description":"d"})",
       R"({})"},
      {"property paths keep only /properties/ pointers",
       R"({"readOnlyProperties":["/properties/Endpoint/Port","/definitions/X/Y",5,"/properties/","/propertiesX"],"primaryIdentifier":["/properties/Id"],"createOnlyProperties":"/properties/A"})",
       R"({"read_only_properties":["Endpoint.Port",""],"primary_identifier":["Id"]})"},
      {"root texts must be non-empty",
       R"({"replacementStrategy":"","documentationUrl":"https://d","sourceUrl":5})",
       R"({"documentation_url":"https://d"})"},
      {"root lists and maps",
       R"({"required":["B","A",1],"additionalProperties":false,"anyOf":[{"required":["A"]}],"oneOf":[{"required":["B"]}],"dependencies":{"A":["B"]},"dependentExcluded":{"A":["C"]},"requiredOr":["A"],"requiredXor":["B"],"writeOnlyProperties":["/properties/W"],"deprecatedProperties":["/properties/D"],"conditionalCreateOnlyProperties":["/properties/C"]})",
       R"({"required":["B","A"],"additional_properties":false,"write_only_properties":["W"],"deprecated_properties":["D"],"conditional_create_only_properties":["C"],"any_of":[{"required":["A"]}],"one_of":[{"required":["B"]}],"dependent_required":{"A":["B"]},"dependent_excluded":{"A":["C"]},"required_or":["A"],"required_xor":["B"]})"},
  };
  for (const auto& c : cases) {
    // These members are written even when the schema says nothing about them, with null standing
    // for an unstated additionalProperties. The object is rebuilt for each row because the merge
    // below changes it.
    Json expected = Json::parse(R"({"type_name":"T::A::B","properties":{},"definitions":{},"required":[],"additional_properties":null,"read_only_properties":[]})");
    Json extra = Json::parse(c.expected);
    // Assigning by key replaces as well as adds, so a row can override a default: the "root lists
    // and maps" row turns required from [] into ["B","A"], in the order of the schema.
    for (auto& [k, v] : extra.items()) expected[k] = v;
    cs::CompiledSchema compiled = cs::compile_schema("T::A::B", Json::parse(c.schema));
    EXPECT_EQ(sj::to_json(compiled).dump(), expected.dump()) << c.name;
  }
}

// A root that is an array, a string, null or a number does not fail. It compiles to the same
// record as an empty object, carrying just the name given by the caller.
TEST(SchemaCompiler, NonObjectRootHoldsOnlyTheTypeName) {
  for (const char* text : {"[]", "\"x\"", "null", "3"}) {
    EXPECT_EQ(sj::to_json(cs::compile_schema("A::B::C", Json::parse(text))).dump(),
              canon(R"({"type_name":"A::B::C","properties":{},"definitions":{},"required":[],"additional_properties":null,"read_only_properties":[]})"))
        << text;
  }
}

// The mode passed to compile_schema_with must reach properties nested inside definitions as well
// as the top-level ones. The same schema is then compiled with compile_schema, which keeps the
// siblings of a reference.
TEST(SchemaCompiler, DefinitionsCompileInReferenceOnlyMode) {
  // Key is the one place here with a keyword beside its $ref, so its maxLength of 5 is what tells
  // the two modes apart.
  Json schema = Json::parse(R"({
    "definitions": {"Tag": {"type":"object","properties":{"Key":{"$ref":"#/definitions/K","maxLength":5}}},
                    "K": {"type":"string"}},
    "properties": {"Tags": {"type":"array","items":{"$ref":"#/definitions/Tag"}}}})");
  auto compiled = cs::compile_schema_with("A::B::C", schema, true);
  EXPECT_EQ(sj::to_json(compiled.definitions.at("Tag")).dump(),
            canon(R"({"type":"object","properties":{"Key":{"ref_name":"K"}}})"));
  // The array type survives reference-only mode because it sits on the parent of the reference,
  // not beside it.
  EXPECT_EQ(sj::to_json(compiled.properties.at("Tags")).dump(),
            canon(R"({"type":"array","items":{"ref_name":"Tag"}})"));
  auto library = cs::compile_schema("A::B::C", schema);
  EXPECT_EQ(sj::to_json(library.definitions.at("Tag")).dump(),
            canon(R"({"type":"object","properties":{"Key":{"ref_name":"K","max_length":5}}})"));
}

// Both helpers take a pointer so that the result of a failed key lookup can be passed on directly:
// str_arr reads nullptr as an empty list. Elements that are not strings are skipped without an
// error.
TEST(SchemaCompiler, StringHelpers) {
  Json arr = Json::parse(R"(["a",1,"b",null])");
  EXPECT_EQ(cs::str_arr(&arr), (cs::NameList{"a", "b"}));
  EXPECT_TRUE(cs::str_arr(nullptr).empty());
  // The keys are given in the order b, a to show that the map sorts them. The value of "a" is
  // text, not a list, so its key stays with an empty list.
  Json obj = Json::parse(R"({"b":["x"],"a":"y"})");
  auto m = cs::str_map(&obj);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->first, "a");  // ordered by key
  // Indexing would insert a missing key and still find an empty list, so the size and first-key
  // checks above are what prove that "a" was there.
  EXPECT_TRUE(m["a"].empty());
  EXPECT_EQ(m["b"], (cs::NameList{"x"}));
}

// Hostile nesting: a value built in code far deeper than any accepted schema is
// refused with a fault instead of exhausting the stack; the accepted depth
// compiles.
Json nested_properties(std::size_t levels) {
  // Builds the value from the outside in with a loop, so making it needs no deep recursion. Two
  // levels give {"properties":{"p":{"properties":{"p":{}}}}}.
  Json root = Json::object();
  Json* cur = &root;
  for (std::size_t i = 0; i < levels; ++i) {
    // Indexing creates both missing members. The reference stays valid because nothing is added to
    // the enclosing object after the walk has moved down.
    Json& next = (*cur)["properties"]["p"];
    next = Json::object();
    cur = &next;
  }
  return root;
}

// The pair brackets the limit without fixing its exact value: 128 levels must compile and 5000
// must fault. A change that moves the limit below 128 breaks the first check.
TEST(SchemaCompiler, NestingBeyondTheLimitFaultsInsteadOfOverflowing) {
  EXPECT_NO_THROW(cs::compile_prop_with(nested_properties(128), false));
  // The value never passes through a parser, so a depth check made while parsing could not help
  // here; the compiler has to count levels itself. The refusal arrives as an exception, not as a
  // result value.
  EXPECT_THROW(cs::compile_prop_with(nested_properties(5000), false), formwork::InternalFault);
}

}  // namespace
