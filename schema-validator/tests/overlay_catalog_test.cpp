// The facts the overlay catalog derives from the overlay types, against the rules
// and against the built-in reference data those rules reproduce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/data_source/getatt_data.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"
#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::apply_text;
using testing::fixture_store;
using Names = std::vector<std::string>;

constexpr const char* CATALOG_T = "Org::Test::Thing";

// Applies one overlay to a fresh fixture store and derives the catalog from it. The type name is
// passed twice on purpose, so that each test using this helper also covers a repeated name.
OverlayCatalog catalog_of(std::string_view name, std::string_view overlay) {
  auto store = fixture_store();
  // The helper yields the error text, so an empty string means the overlay was accepted. A fatal
  // assertion cannot be used in a function that returns a value.
  EXPECT_EQ(apply_text(store, name, overlay), "");
  return OverlayCatalog::from_store(store, {std::string(name), std::string(name)});
}

// The properties are written out of order, one read-only path is repeated and the minimum is
// larger than the maximum, so the checks below also show sorting, removal of duplicates and that
// the two limits are carried over independently.
TEST(OverlayCatalog, DerivedFacts) {
  auto c = catalog_of(CATALOG_T, R"({
    "properties": {
      "Id": {"type": "string"}, "Name": {"type": ["string", "null"], "minLength": 1},
      "Size": {"type": "integer", "minimum": 1.0, "maximum": 0.5},
      "List": {"type": "array", "uniqueItems": false},
      "Mode": {"$ref": "#/definitions/Mode"},
      "Endpoint": {"type": "object", "properties": {"Port": {"type": "integer"}}}
    },
    "definitions": {"Mode": {"type": "string", "enumCaseInsensitive": ["a", "b"]}},
    "required": ["Name"],
    "readOnlyProperties": ["/properties/Id", "/properties/Endpoint/Port", "/properties/Id"],
    "primaryIdentifier": ["/properties/Name"]
  })");
  // One entry, although the helper handed the name over twice.
  EXPECT_EQ(c.overlay_types, Names{CATALOG_T});
  // The path "/properties/Endpoint/Port" becomes the dotted name "Endpoint.Port", and the repeated
  // Id is listed once.
  EXPECT_EQ(c.getatt_attributes.at(CATALOG_T), (Names{"Endpoint.Port", "Id"}));
  EXPECT_EQ(c.getatt_attribute_types.at(CATALOG_T).at("Endpoint.Port"), "integer");
  EXPECT_EQ(c.primary_identifiers.at(CATALOG_T), Names{"Name"});

  const auto& e = c.schema_metadata.at(CATALOG_T);
  EXPECT_EQ(e.properties, (Names{"Endpoint", "Id", "List", "Mode", "Name", "Size"}));
  EXPECT_EQ(e.required, Names{"Name"});
  // The declared type is a list of "string" and "null"; the null is dropped and the remaining type
  // is given as plain text.
  EXPECT_EQ(e.property_types.at("Name"), "string");
  EXPECT_EQ(e.property_types.at("Mode"), "string");
  // Both the type and the allowed values are found by following the property's reference to its
  // definition, and case-insensitive values are listed like ordinary ones.
  EXPECT_EQ(e.property_enums.at("Mode"), (std::vector<Json>{"a", "b"}));
  const auto& size = e.property_constraints.at("Size");
  // The overlay writes 1.0, and a whole number is expected to come out as an integer, while 0.5
  // keeps its fraction.
  EXPECT_TRUE(size.minimum->is_number_integer());
  EXPECT_EQ(*size.minimum, Json(1));
  EXPECT_EQ(*size.maximum, Json(0.5));
  // A uniqueItems of false restricts nothing, so the property gets no constraint entry at all
  // instead of an empty one.
  EXPECT_FALSE(e.property_constraints.contains("List"));
  EXPECT_EQ(e.property_constraints.at("Name").min_length, 1u);
}

TEST(OverlayCatalog, PrimaryIdentifierRules) {
  struct Case {
    const char* label;
    const char* name;
    const char* overlay;
    // No value means the type must have no entry in the map, which is different from having an
    // entry with an empty list.
    std::optional<Names> expected;
  };
  // A nested path or a read-only property leaves the type without an identifier entry. In the last
  // case the overlay names Arn, yet the catalog gives Name, because this type has a fixed
  // identifier that wins over the schema.
  const std::vector<Case> cases = {
      {"nested path", CATALOG_T, R"({"properties": {"Config": {}}, "primaryIdentifier": ["/properties/Config/Name"]})",
       std::nullopt},
      {"read-only name", CATALOG_T,
       R"({"properties": {"Arn": {}}, "primaryIdentifier": ["/properties/Arn"], "readOnlyProperties": ["/properties/Arn"]})",
       std::nullopt},
      {"fixed override", "AWS::CodeBuild::Project", R"({"properties": {"Arn": {}}, "primaryIdentifier": ["/properties/Arn"]})",
       Names{"Name"}},
  };
  for (const auto& c : cases) {
    auto catalog = catalog_of(c.name, c.overlay);
    // A search is used because absence is a valid outcome here; direct access would throw for the
    // first two cases.
    auto it = catalog.primary_identifiers.find(c.name);
    std::optional<Names> got;
    if (it != catalog.primary_identifiers.end()) got = it->second;
    EXPECT_EQ(got, c.expected) << c.label;
  }
}

TEST(OverlayCatalog, EmptyWithoutOverlays) {
  auto store = fixture_store();
  auto c = OverlayCatalog::from_store(store, {});
  EXPECT_TRUE(c.overlay_types.empty() && c.getatt_attributes.empty() &&
              c.getatt_attribute_types.empty() && c.primary_identifiers.empty() &&
              c.schema_metadata.empty());
  // And the engines then receive the shared values themselves.
  auto shared = data_source::shared_base_getatt_data();
  ASSERT_TRUE(shared);
  // The pointers are compared, not the contents, so an equal copy would fail.
  EXPECT_EQ(getatt_data_with_overlays(c).value().get(), shared.value().get());
}

// Derived from the built-in compiled schemas, the entries equal the built-in
// schema-metadata document, which the same rules produced.
TEST(OverlayCatalog, ReproducesTheBuiltInMetadata) {
  auto store = CompiledSchemaStore::embedded();
  auto base = data_source::shared_base_schema_metadata();
  ASSERT_TRUE(base);
  Names types;
  for (const auto& [name, slot] : store->schemas) {
    // Types without an entry in the built-in metadata are left out, since there is nothing to
    // compare them with.
    if (base.value()->contains(name)) types.push_back(name);
  }
  // With no types in common the loop below would run zero times and the test would pass without
  // checking anything.
  ASSERT_FALSE(types.empty());
  auto c = OverlayCatalog::from_store(*store, types);
  for (const auto& name : types) {
    const auto& want = *base.value()->find(name);
    const auto& got = c.schema_metadata.at(name);
    EXPECT_EQ(got.properties, want.properties) << name;
    EXPECT_EQ(got.required, want.required) << name;
    EXPECT_EQ(got.property_types, want.property_types) << name;
    EXPECT_EQ(got.property_enums, want.property_enums) << name;
    EXPECT_EQ(got.required_or, want.required_or) << name;
    EXPECT_EQ(got.required_xor, want.required_xor) << name;
    EXPECT_EQ(got.dependent_required, want.dependent_required) << name;
    EXPECT_EQ(got.dependent_excluded, want.dependent_excluded) << name;
    EXPECT_EQ(got.never_replaced, want.never_replaced) << name;
    // The loop below walks only the expected properties, so equal sizes are what rules out a
    // surplus entry in the derived map. The check is fatal because the direct lookups that follow
    // throw on a missing name.
    ASSERT_EQ(got.property_constraints.size(), want.property_constraints.size()) << name;
    for (const auto& [prop, w] : want.property_constraints) {
      const auto& g = got.property_constraints.at(prop);
      // The fields are compared one by one, so a new constraint field has to be added here to be
      // covered.
      EXPECT_TRUE(g.pattern == w.pattern && g.format == w.format && g.min_length == w.min_length &&
                  g.max_length == w.max_length && g.min_items == w.min_items &&
                  g.max_items == w.max_items && g.unique_items == w.unique_items &&
                  g.minimum == w.minimum && g.maximum == w.maximum)
          << name << "." << prop;
    }
  }
}

}  // namespace
}  // namespace formwork::schema_validator
