// Reading the compiled form from JSON: the strict reader rules, and a round trip
// through the writer.
#include <gtest/gtest.h>

#include <string>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/data_source/schema/json_reader.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace {

using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace sj = formwork::data_source::schema_json;

// Gives the expected text the same spacing and number spelling as the writer's dump.
std::string json_canon(const char* text) { return Json::parse(text).dump(); }

// Unlike the compiler, which drops what it cannot use, the reader of the compiled form refuses a
// known field with a wrong value: a min_length of -1 or 2.5 is an error. Unknown fields are
// skipped, and the provider's spelling minLength counts as unknown.
TEST(SchemaRead, PropSchemaRules) {
  struct Case {
    const char* text;
    const char* expected;  // dump of the record, or nullptr when the read fails
    // Matched as a substring, so the reader may add detail such as a position around it.
    const char* error;     // part of the failure text
  };
  // Null stands for an absent value in optional fields such as pattern and minimum, but enum and
  // properties refuse it. Repeated names are treated in two ways: a repeated field of a record,
  // such as type, is an error, while a repeated key of a map such as properties takes the last
  // value. With "a" given as string and then integer, integer stays.
  const Case cases[] = {
      {R"({})", R"({})", nullptr},
      {R"({"type":["string","null"]})", R"({"type":["string","null"]})", nullptr},
      {R"({"type":"string"})", R"({"type":"string"})", nullptr},
      {R"({"type":[]})", R"({"type":[]})", nullptr},
      {R"({"type":null,"const":null,"pattern":null,"items":null,"minimum":null})", R"({})", nullptr},
      {R"({"type":5})", nullptr, "PropType"},
      {R"({"type":["string",1]})", nullptr, "PropType"},
      {R"({"enum":null})", nullptr, "enum"},
      {R"({"min_length":-1})", nullptr, "min_length"},
      {R"({"min_length":2.5})", nullptr, "min_length"},
      {R"({"minimum":"1"})", nullptr, "minimum"},
      {R"({"required":[1]})", nullptr, "required"},
      {R"({"properties":null})", nullptr, "properties"},
      {R"({"minLength":3,"required_stated":true,"full_enforcement":true})", R"({})", nullptr},
      {R"({"type":"string","type":"integer"})", nullptr, "duplicate field `type`"},
      {R"({"properties":{"a":{"type":"string"},"a":{"type":"integer"}}})",
       R"({"properties":{"a":{"type":"integer"}}})", nullptr},
      {R"({"properties":{"a":{"format":"x","format":"y"}}})", nullptr, "duplicate field `format`"},
      {R"({"all_of":[5]})", nullptr, "PropSchema"},
      {R"({"minimum":1,"min_length":1})", R"({"minimum":1.0,"min_length":1})", nullptr},
      {R"({"if_then_else":[{"then_schema":{}}]})", nullptr, "missing field `condition`"},
      {R"({"type":"string"} x)", nullptr, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = sj::read_prop_schema(c.text);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_EQ(sj::to_json(r.value()).dump(), json_canon(c.expected)) << c.text;
      // This flag is not read from JSON; one row sets it to true in the text and it must still be
      // false.
      EXPECT_FALSE(r.value().required_stated);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos)
          << c.text << ": " << r.error().message;
    }
  }
}

TEST(SchemaRead, ConditionalsAndSchemas) {
  // The condition is the one required member. Absent branches stay unset, which is different from
  // a branch holding an empty schema.
  auto bare = sj::read_if_then_else(R"({"condition":{"required":["A"]}})");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare.value().then_schema);
  EXPECT_FALSE(bare.value().else_schema);
  EXPECT_FALSE(bare.value().full_enforcement);

  auto missing = sj::read_if_then_else(R"({"then_schema":{}})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("condition"), std::string::npos);

  // An empty object is a valid record with an empty type name, yet an explicit null for type_name
  // is refused below.
  auto empty = sj::read_compiled_schema("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().type_name, "");
  EXPECT_FALSE(empty.value().required_stated);

  EXPECT_FALSE(sj::read_compiled_schema(R"({"type_name":null})").ok());
  EXPECT_FALSE(sj::read_compiled_schema(R"({"required":["a"],"required":["b"]})").ok());

  // The outer document is a map from type name to record, so a repeated type is allowed and the
  // second one wins, in contrast to the repeated required field just above. The space after the
  // closing brace is accepted.
  auto doc = sj::read_compiled_schemas(
      R"({"A::B::C":{"type_name":"A::B::C"},"A::B::C":{"type_name":"second"}} )");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value().at("A::B::C").type_name, "second");
  EXPECT_FALSE(sj::read_compiled_schemas("[]").ok());
}

// Compiles a schema, writes it, reads it back and writes it again. The two texts must be equal, so
// a field that the reader loses or changes shows up as a difference.
TEST(SchemaRead, RoundTripThroughTheWriter) {
  // Includes shapes that are easily lost on the way: the empty else, which must not turn into a
  // missing one, the false property schema, which compiles to an "absent" entry, and a uniqueItems
  // that is stated as false.
  Json provider = Json::parse(R"({
    "typeName":"A::B::C",
    "definitions":{"T":{"type":"object","properties":{"K":{"type":"string","minLength":1}},"required":["K"],"additionalProperties":false}},
    "properties":{"Tags":{"type":"array","items":{"$ref":"#/definitions/T"},"uniqueItems":false},
                  "Mode":{"type":["string","null"],"enum":["a","b"],"const":"a"},
                  "Size":{"type":"number","minimum":0.5,"exclusiveMaximum":10,"multipleOf":0.25}},
    "allOf":[{"if":{"properties":{"Mode":{"const":"a"},"X":false}},"then":{"required":["Size"]},"else":{}}],
    "dependentRequired":{"Size":["Mode"]},
    "readOnlyProperties":["/properties/Arn"],"primaryIdentifier":["/properties/Arn"],
    "replacementStrategy":"delete_then_create"})");
  cs::CompiledSchema compiled = cs::compile_schema_with("A::B::C", provider, true);
  std::string text = sj::to_json(compiled).dump();
  auto back = sj::read_compiled_schema(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(sj::to_json(back.value()).dump(), text);
}

TEST(SchemaRead, HostileNestingIsRefusedWhileParsing) {
  std::string deep(200000, '[');
  // The closing brackets make the text well formed, so depth is the only reason left to refuse it.
  // The depth must be checked before the parser goes further down, and the refusal comes back as
  // an error result.
  deep += std::string(200000, ']');
  auto r = sj::read_prop_schema(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("nested deeper"), std::string::npos);

  // The second argument is the deepest nesting accepted, counted inclusively: with a limit of 5,
  // five brackets parse and six are refused.
  auto at_limit = sj::parse_json(std::string(5, '[') + std::string(5, ']'), 5);
  EXPECT_TRUE(at_limit.ok());
  EXPECT_FALSE(sj::parse_json(std::string(6, '[') + std::string(6, ']'), 5).ok());
}

}  // namespace
