// Which overlay schemas are refused, with which text, and which fault is reported
// first when a schema has several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::apply_json;
using testing::apply_text;
using testing::fixture_store;
using testing::invalid;
using testing::unsupported;

// Feeds schemas to the overlay code and compares the exact refusal text, where an empty string
// stands for acceptance. Most inputs sit in one table, each applied to a new store whose size
// shows whether anything was stored. The remaining tests build their input in code or prepare the
// store first: one probes the nesting limit from both sides, and two look at reference cycles that
// involve the schema already stored. Together they also pin that a refused overlay leaves the
// store as it was.
constexpr const char* REJECTION_T = "Org::Test::Thing";

// The name is the type the schema is submitted under, kept apart from any typeName inside the
// schema text so that the two can disagree. The expected text is compared in full, so rewording a
// message means changing it here too.
struct RejectionCase {
  const char* label;
  std::string name;
  std::string schema;
  std::string expected;  // "" when accepted
};

// `count` definitions D000.. where each refers to the next and the last to nothing.
std::string ref_chain(int count) {
  // With a count of 3 this gives P -> D000 -> D001 -> D002, where D002 is a plain string. Hops are
  // counted between definitions, so a chain of n definitions has n - 1 of them and the step from P
  // is not included: 64 definitions make the accepted 63 hops, 65 make the refused 64.
  std::string defs;
  for (int i = 0; i < count; ++i) {
    if (i) defs += ",";
    // The doubled brace is how the format string writes one literal opening brace; the matching
    // closing one is appended below without formatting. Three padded digits keep the names the
    // same length for counts up to 1000.
    defs += fmt::format(R"("D{:03}": {{)", i);
    // The last definition gets a type instead of a reference, so the chain ends without a cycle or
    // a dangling name.
    if (i + 1 < count) defs += fmt::format(R"("$ref": "#/definitions/D{:03}")", i + 1);
    else defs += R"("type": "string")";
    defs += "}";
  }
  return R"({"properties": {"P": {"$ref": "#/definitions/D000"}}, "definitions": {)" + defs + "}}";
}

// Cases differ in which fault wins. Cycles and enum conflicts follow name order: P enters the
// cycle at B, yet the text reads A -> B -> A, and A.Z is named before B. Faults found by the walk
// come out last property first, so bad-b is reported and bad-a is not. The last argument of
// unsupported is the location, empty for the root; faults inside a root allOf keep it empty and
// name the place in the reason, as in 'allOf[0].if.properties.P'.
std::vector<RejectionCase> rejection_cases() {
  // Shared by the submitted name and the declared typeName, which differ only in the location
  // given. The padded typeName also differs from the submitted name, but the whitespace is what
  // gets reported, not the mismatch. A name of blanks alone counts as missing and has its own
  // text.
  const std::string ws = "type name has leading or trailing whitespace";
  return {
      {"trailing space, matching typeName", "Org::Test::Thing ",
       R"({"typeName": "Org::Test::Thing", "properties": {"A": {}}})", unsupported("Org::Test::Thing ", ws, "")},
      {"blank name", "  ", R"({"properties": {"A": {}}})",
       "Additional schema is missing a resource type name (no explicit type name and none in the schema)"},
      {"typeName mismatch", REJECTION_T, R"({"typeName": "Org::Test::Other", "properties": {"A": {}}})",
       unsupported(REJECTION_T, "the schema declares typeName 'Org::Test::Other' but was submitted as 'Org::Test::Thing'; remove one or make them match", "typeName")},
      {"typeName not a string", REJECTION_T, R"({"typeName": 7, "properties": {"A": {}}})",
       unsupported(REJECTION_T, "'typeName' must be a string", "typeName")},
      {"typeName with outer space", REJECTION_T, R"({"typeName": " Org::Test::Thing", "properties": {"A": {}}})",
       unsupported(REJECTION_T, ws, "typeName")},
      {"empty typeName", REJECTION_T, R"({"typeName": "", "properties": {"A": {}}})", ""},
      {"array", REJECTION_T, R"([])", invalid(REJECTION_T, "expected a JSON object describing a CloudFormation resource provider schema")},
      {"string", REJECTION_T, R"("schema")", invalid(REJECTION_T, "expected a JSON object describing a CloudFormation resource provider schema")},
      {"description only", REJECTION_T, R"({"typeName": "Org::Test::Thing", "description": "d"})",
       invalid(REJECTION_T, "the schema states no properties, definitions or constraints, so applying it would have no effect")},
      {"source URL only", REJECTION_T, R"({"sourceUrl": "https://example.com"})",
       invalid(REJECTION_T, "the schema states no properties, definitions or constraints, so applying it would have no effect")},
      {"empty required states something", REJECTION_T, R"({"required": []})", ""},
      {"definition cycle", REJECTION_T,
       R"({"properties": {"P": {"$ref": "#/definitions/B"}}, "definitions": {"B": {"$ref": "#/definitions/A"}, "A": {"$ref": "#/definitions/B"}}})",
       invalid(REJECTION_T, "definitions reference each other in a cycle (A -> B -> A)")},
      {"63 hops", REJECTION_T, ref_chain(64), ""},
      {"64 hops", REJECTION_T, ref_chain(65),
       invalid(REJECTION_T, "the '$ref' chain starting at definition 'D000' is 64 hops long, more than the 63 that can be resolved, so the constraints at the end of it would not be enforced")},
      {"enum conflict, first in sorted order", REJECTION_T,
       R"({"properties": {"B": {"enum": ["x"], "enumCaseInsensitive": ["y"]},
                          "A": {"properties": {"Z": {"enum": ["x"], "enumCaseInsensitive": ["y"]}}}}})",
       invalid(REJECTION_T, "property 'A.Z' would carry both a case-sensitive and a case-insensitive list of allowed values")},
      {"ref outside definitions", REJECTION_T, R"({"properties": {"P": {"$ref": "#/properties/Q"}}})",
       unsupported(REJECTION_T, "'$ref' target '#/properties/Q' is not '#/definitions/<name>'", "properties.P")},
      {"bare definitions prefix passes the walk", REJECTION_T, R"({"properties": {"P": {"$ref": "#/definitions/"}}})", ""},
      {"unrepresented beside ref", REJECTION_T,
       R"({"properties": {"P": {"$ref": "#/definitions/D", "propertyNames": {}}}, "definitions": {"D": {}}})",
       unsupported(REJECTION_T, "'propertyNames' beside a '$ref' has no representation in the compiled schema model", "properties.P")},
      {"unrepresented without ref", REJECTION_T, R"({"properties": {"P": {"propertyNames": {}, "contains": {}}}})",
       unsupported(REJECTION_T, "'propertyNames', 'contains' has no representation in the compiled schema model and would silently weaken the overlay", "properties.P")},
      {"empty type list", REJECTION_T, R"({"properties": {"P": {"type": []}}})",
       unsupported(REJECTION_T, "'type' must be a string or a non-empty array of strings", "properties.P")},
      {"numeric type element", REJECTION_T, R"({"properties": {"P": {"type": ["string", 1]}}})",
       unsupported(REJECTION_T, "'type' must be a string or an array of strings", "properties.P")},
      {"float type", REJECTION_T, R"({"properties": {"P": {"type": "float"}}})", ""},
      {"unknown type", REJECTION_T, R"({"properties": {"P": {"type": "RESOURCE"}}})",
       unsupported(REJECTION_T, "unsupported property type 'RESOURCE'", "properties.P")},
      {"fractional length", REJECTION_T, R"({"properties": {"P": {"minLength": 1.0}}})",
       unsupported(REJECTION_T, "'minLength' must be a non-negative integer", "properties.P")},
      {"negative length", REJECTION_T, R"({"properties": {"P": {"minLength": -1}}})",
       unsupported(REJECTION_T, "'minLength' must be a non-negative integer", "properties.P")},
      {"zero multipleOf", REJECTION_T, R"({"properties": {"P": {"multipleOf": 0}}})",
       unsupported(REJECTION_T, "'multipleOf' must be a positive number", "properties.P")},
      {"bare pointer prefix", REJECTION_T, R"({"properties": {"P": {}}, "createOnlyProperties": ["/properties/"]})",
       unsupported(REJECTION_T, "'createOnlyProperties' entries must be JSON pointers below '/properties/'", "")},
      {"schema-form dependency", REJECTION_T, R"({"properties": {"P": {}}, "dependencies": {"P": {"required": ["Q"]}}})",
       unsupported(REJECTION_T, "'dependencies.P' is a schema-form dependency which has no representation in the compiled model", "")},
      {"name-list dependency", REJECTION_T, R"({"properties": {"P": {}, "Q": {}}, "dependencies": {"P": ["Q"]}})", ""},
      {"root if", REJECTION_T, R"({"properties": {"P": {}}, "if": {"required": ["P"]}, "then": {"required": ["Q"]}})",
       unsupported(REJECTION_T, "standalone 'if' is not supported at the root level; place conditional logic inside an allOf array or at property level", "")},
      {"conditional in allOf", REJECTION_T, R"({"properties": {"P": {}}, "allOf": [{"if": {"required": ["P"]}, "then": {"required": ["Q"]}}]})", ""},
      {"conditional without branch", REJECTION_T, R"({"properties": {"P": {}}, "allOf": [{"if": {"required": ["P"]}}]})",
       unsupported(REJECTION_T, "'allOf[0]' must contain 'then' or 'else'", "")},
      {"condition keyword the matcher ignores", REJECTION_T,
       R"({"properties": {"P": {}}, "allOf": [{"if": {"properties": {"P": {"minimum": 1}}}, "then": {"required": ["P"]}}]})",
       unsupported(REJECTION_T, "'allOf[0].if.properties.P' contains fields the conditional matcher does not enforce: 'minimum'", "")},
      {"condition with enum and pattern", REJECTION_T,
       R"({"properties": {"P": {}}, "allOf": [{"if": {"properties": {"P": {"enum": ["a"], "pattern": "^a"}}}, "then": {"required": ["P"]}}]})", ""},
      {"nested not without enum", REJECTION_T, R"({"properties": {"P": {"not": {"type": "string"}}}})",
       unsupported(REJECTION_T, "'not' is only enforced when it contains an 'enum'; this form would silently weaken the overlay", "properties.P")},
      {"root not without enum", REJECTION_T, R"({"properties": {"P": {}}, "not": {"type": "string"}})",
       unsupported(REJECTION_T, "'not' is only supported when it contains an enum", "")},
      {"invalid pattern", REJECTION_T, R"({"properties": {"P": {"pattern": "(a"}}})",
       unsupported(REJECTION_T, "'pattern' contains an invalid regex: (a", "properties.P")},
      {"pattern properties at the resource level", REJECTION_T,
       R"({"properties": {"P": {}}, "additionalProperties": false, "patternProperties": {"^X": {}}})",
       unsupported(REJECTION_T, "'patternProperties' at the resource level has no representation in the compiled schema model", "")},
      {"key counts at the resource level", REJECTION_T, R"({"properties": {"P": {}}, "maxProperties": 2})",
       unsupported(REJECTION_T, "'maxProperties' at the resource level has no representation in the compiled schema model", "")},
      {"reference at the resource level", REJECTION_T, R"({"$ref": "#/definitions/D", "definitions": {"D": {"type": "object"}}})",
       unsupported(REJECTION_T, "'$ref' at the resource level has no representation in the compiled schema model", "")},
      {"key counts on a property", REJECTION_T, R"({"properties": {"P": {"type": "object", "minProperties": 1}}})",
       unsupported(REJECTION_T, "'minProperties' is not enforced on a property", "properties.P")},
      {"key counts in a condition and in a branch", REJECTION_T,
       R"({"properties": {"P": {"anyOf": [{"minProperties": 1}, {"maxProperties": 0}]}},
           "allOf": [{"if": {"properties": {"P": {"minProperties": 2}}}, "then": {"required": ["P"]}}]})", ""},
      {"alternatives on an array-valued property", REJECTION_T,
       R"({"properties": {"P": {"type": "array", "oneOf": [{"minItems": 1}, {"maxItems": 0}]}}})",
       unsupported(REJECTION_T, "'oneOf' is not enforced on an array-valued property", "properties.P")},
      {"alternatives on the items of an array", REJECTION_T,
       R"({"properties": {"P": {"type": "array", "items": {"anyOf": [{"type": "string"}, {"type": "integer"}]}}}})", ""},
      {"reference into a definition", REJECTION_T,
       R"({"properties": {"P": {"$ref": "#/definitions/A/properties/B"}}, "definitions": {"A": {"properties": {"B": {}}}}})",
       unsupported(REJECTION_T, "'$ref' target '#/definitions/A/properties/B' is not '#/definitions/<name>'", "properties.P")},
      {"custom resource type", "Custom::Widget", R"({"properties": {"P": {"type": "string"}}})",
       unsupported("Custom::Widget",
                   "resources of this type are not checked against a schema, so the schema would never be used", "")},
      {"serverless resource type", "AWS::Serverless::Function", R"({"properties": {"P": {"type": "string"}}})",
       unsupported("AWS::Serverless::Function",
                   "resources of this type are not checked against a schema, so the schema would never be used", "")},
      // The walk takes the last pushed node first: the last property, and "else"
      // before "then" before "if".
      {"last property reported first", REJECTION_T,
       R"({"properties": {"A": {"type": "bad-a"}, "B": {"type": "bad-b"}}})",
       unsupported(REJECTION_T, "unsupported property type 'bad-b'", "properties.B")},
      {"deep path", REJECTION_T,
       R"({"properties": {"Rules": {"items": {"properties": {"Action": {"anyOf": [{"type": "string"}, {"type": "x"}]}}}}}})",
       unsupported(REJECTION_T, "unsupported property type 'x'", "properties.Rules.items.properties.Action.anyOf[1]")},
  };
}

// Expectations rather than assertions are used in the loop, so one failing case does not hide the
// ones after it; the label tells them apart.
TEST(OverlayRejection, TextsAndWalkOrder) {
  for (const auto& c : rejection_cases()) {
    auto store = fixture_store();
    // Taken before the overlay is applied, so the comparison below does not depend on how many
    // schemas the fixture holds.
    const auto before = store.schemas.size();
    EXPECT_EQ(apply_text(store, c.name, c.schema), c.expected) << c.label;
    // An accepted overlay adds one entry and a refused one adds none. This relies on the fixture
    // not already holding the type names used in the accepted cases, since a merge into an
    // existing type would leave the size unchanged.
    EXPECT_EQ(store.schemas.size(), before + (c.expected.empty() ? 1 : 0)) << c.label;
  }
}

// A value nested `levels` deep below the property's "default" (an annotation).
Json schema_with_depth(std::uint32_t deepest) {
  // root (1) > properties (2) > P (3) > default (4) > ...
  Json value = "leaf";
  // The leaf starts at depth 4, directly under "default", and each pass wraps it in one more array
  // and so pushes it one level down. For 6 the loop runs twice: outer array at 4, inner array at
  // 5, leaf at 6. For 128 it runs 124 times. A value of 4 or less adds no array.
  for (std::uint32_t depth = deepest; depth > 4; --depth) value = Json::array({std::move(value)});
  Json p = {{"type", "string"}};
  // The deep part is plain data, not a subschema, so the refusal at 129 shows that the limit
  // counts the nesting of the whole JSON value and not just of schemas within schemas.
  p["default"] = std::move(value);
  Json root = Json::object();
  root["properties"]["P"] = std::move(p);
  return root;
}

// The two depths sit on either side of the limit: a leaf at level 128 is still accepted and one
// level more is refused. The schema is handed over as a built JSON value, so no text has to be
// parsed on the way.
TEST(OverlayRejection, DepthLimit) {
  // The first entry spells out its pair type because the element type of the list is deduced from
  // it; the second can then be a bare brace list.
  for (auto [deepest, expected] :
       {std::pair<std::uint32_t, std::string>{128, ""},
        {129, invalid(REJECTION_T, "nested deeper than the supported limit of 128 levels")}}) {
    auto store = fixture_store();
    EXPECT_EQ(apply_json(store, REJECTION_T, schema_with_depth(deepest)), expected) << deepest;
  }
}

// A cycle made only of stored references must not block an unrelated overlay, while one made of
// the overlay's own references is still refused. The second overlay is applied with Loop still in
// the store, and the text names A and B, not Loop.
TEST(OverlayRejection, AStoredSchemasOwnReferenceCycleIsNotTheOverlays) {
  auto store = fixture_store();
  // A stored schema whose definition refers to itself, as some built-in schemas do.
  CompiledSchema stored;
  // Written straight into the store, so the overlay checks do not run on this schema; the same
  // self-reference submitted as an overlay would be a cycle of its own.
  stored.type_name = REJECTION_T;
  stored.definitions["Loop"].ref_name = "Loop";
  stored.properties["Q"].ref_name = "Loop";
  store.schemas.insert_or_assign(REJECTION_T, stored);
  EXPECT_EQ(apply_text(store, REJECTION_T, R"({"properties": {"Added": {"type": "string"}}})"), "");
  // Shows that the overlay was really merged and not just let through without effect.
  EXPECT_TRUE(store.schemas.at(REJECTION_T).get().properties.contains("Added"));
  // A cycle the overlay closes is still its own.
  EXPECT_EQ(apply_text(store, REJECTION_T, R"({"definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"$ref": "#/definitions/A"}}})"),
            invalid(REJECTION_T, "definitions reference each other in a cycle (A -> B -> A)"));
}

// The stored half, A -> B, and the overlay's half, B -> A, are each free of cycles, so the fault
// appears only once they are combined. By then the merge has produced a result, and the test pins
// that this result is not what remains in the store.
TEST(OverlayRejection, FailedMergeLeavesStoredSchema) {
  auto store = fixture_store();
  // This has to succeed first; without the stored A -> B the overlay below would have nothing to
  // close a cycle with.
  ASSERT_EQ(apply_text(store, REJECTION_T,
                       R"({"properties": {"Q": {"$ref": "#/definitions/A"}},
                           "definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"type": "string"}}})"),
            "");
  // Valid alone; merged, it closes a cycle between stored and overlay definitions.
  EXPECT_EQ(apply_text(store, REJECTION_T, R"({"definitions": {"B": {"$ref": "#/definitions/A"}}})"),
            invalid(REJECTION_T, "definitions reference each other in a cycle (A -> B -> A)"));
  const auto& stored = store.schemas.at(REJECTION_T).get();
  // B is the definition the refused overlay tried to change. Both sides of it are checked: the new
  // reference must not have been left behind, and the string type it had before must still be
  // there.
  EXPECT_FALSE(stored.definitions.at("B").ref_name.has_value());
  EXPECT_EQ(stored.definitions.at("B").type->primary(), "string");
}

}  // namespace
}  // namespace formwork::schema_validator
