// Schema facts from the captured catalog (built-in types with a caller's overlay type laid
// over them) and GetAtt data, and the string-length range of a property's possible values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "builtins_support.hpp"
#include "formwork/schema_validator/overlay_data.hpp"

namespace rego_builtins_test {
namespace {

namespace ds = formwork::data_source;
namespace sv = formwork::schema_validator;

// Checks what the schema and GetAtt builtins read from captured data, using both built-in types
// and this one overlay type. The fixture lays the overlay over the catalog and hands the result to
// the interpreter at registration, so the catalog queries need no evaluation scope. The last test
// differs: it measures string lengths in a template, so it builds a model and opens a scope. The
// overlay's properties are chosen so that each meets a different rule for turning bounds into a
// string length.
constexpr const char* kOverlayType = "Example::Overlay::Thing";

// A caller overlay adding one type whose properties carry the constraints under test.
ds::SchemaMetadataMap overlay() {
  ds::SchemaMetadataEntry e;
  e.properties = {"Timeout", "Count", "Name", "Ratio", "Tags"};
  e.required = {"Name"};
  // The type decides how number bounds are read. Timeout is a string, so its 0 to 43200 become
  // lengths; Count is an integer, so the same bounds say nothing about length.
  e.property_types = {{"Timeout", "string"}, {"Count", "integer"}, {"Name", "string"}, {"Ratio", "string"},
                      {"Tags", "array"}};
  e.property_enums = {{"Count", {Json(1), Json(2)}}};
  ds::SchemaPropertyConstraints timeout;
  timeout.minimum = Json(0);
  timeout.maximum = Json(43200);
  // Copied so that Timeout and Count differ in type alone.
  ds::SchemaPropertyConstraints count = timeout;
  ds::SchemaPropertyConstraints name;
  name.min_length = 1;
  name.maximum = Json(5);  // a length bound wins over a number bound
  name.max_length = 9;
  ds::SchemaPropertyConstraints ratio;
  // Only an upper bound, and not a whole number: the answer must have no minLength and must keep
  // 0.5 unrounded.
  ratio.maximum = Json(0.5);
  ds::SchemaPropertyConstraints tags;
  tags.unique_items = true;
  // The map takes copies of the constraints, so they must be complete by this point.
  e.property_constraints = {{"Timeout", timeout}, {"Count", count}, {"Name", name}, {"Ratio", ratio}, {"Tags", tags}};
  return {{kOverlayType, e}};
}

class SchemaBuiltins : public ::testing::Test {
 protected:
  // Registers the builtins itself because interpreter_with_builtins passes no captured data, and
  // the overlay type would then be unknown. Both lookups are asserted first, as their results are
  // dereferenced below.
  void SetUp() override {
    auto catalog = sv::schema_metadata_catalog_with_overlays(overlay());
    ASSERT_TRUE(catalog);
    // The GetAtt data gets no overlay; only the schema metadata knows the extra type.
    auto getatt = sv::getatt_data_with_overlays({});
    ASSERT_TRUE(getatt);
    in_.set_strict_builtin_errors(false);
    re::builtins::CapturedData data;
    data.schema_metadata = *catalog;
    data.getatt = *getatt;
    ASSERT_TRUE(re::builtins::register_all(in_, data));
  }
  rego::Interpreter in_;
};

struct SchemaCase {
  // An owning string, unlike in the other tables, because many expressions are put together at run
  // time around the overlay type's name.
  std::string expr;
  const char* want;
};

TEST_F(SchemaBuiltins, CatalogFacts) {
  // The type name with quotes around it, ready to be placed in an expression as a Rego string.
  const std::string t = std::string("\"") + kOverlayType + "\"";
  // The first row counts two known properties instead of comparing the whole list, so new
  // properties in the catalog do not break it. Unknown names have different answers: an empty list
  // for properties and required, "string" for a GetAtt return type, no result for the attribute
  // names. A nested path such as VpcConfig.SubnetIds has no schema_type.
  const SchemaCase cases[] = {
      {R"(count({n | some n in schema_properties("AWS::SQS::Queue"); n in {"Arn", "QueueUrl"}}))", "2"},
      {R"(schema_properties("No::Such::Type"))", "[]"},
      {R"(schema_required("No::Such::Type"))", "[]"},
      {"schema_required(" + t + ")", R"(["Name"])"},
      {R"(schema_enum("AWS::Lambda::Function", "PackageType"))", R"(["Image","Zip"])"},
      {R"(schema_enum("AWS::Lambda::Function", "MemorySize"))", "[]"},
      {"schema_enum(" + t + R"(, "Count"))", "[1,2]"},
      {R"(schema_type("AWS::Lambda::Function", "MemorySize"))", R"("integer")"},
      {R"(schema_type("AWS::Lambda::Function", "VpcConfig.SubnetIds"))", "undefined"},
      {R"(attribute_type("AWS::Lambda::Function", "MemorySize"))", R"("integer")"},
      {"schema_type(" + t + R"(, "Tags"))", R"("array")"},
      {R"(getatt_return_type("AWS::Lambda::Function", "NoSuchAttribute"))", R"("string")"},
      {R"(getatt_return_type("No::Such::Type", "Arn"))", R"("string")"},
      // A serverless function's attributes are those of the function the transform makes.
      {R"(getatt_attribute_names("AWS::Serverless::Function") == getatt_attribute_names("AWS::Lambda::Function"))",
       "true"},
      {R"(count(getatt_attribute_names("AWS::Lambda::Function")) > 0)", "true"},
      {R"(getatt_attribute_names("No::Such::Type"))", "undefined"},
      {R"(schema_type("AWS::Lambda::Function", 1))", "error: 1:6: schema_type: not a string"},
      // Only a type whose schema names no create-only property is never replaced.
      {R"(schema_never_replaced("AWS::KMS::Key"))", "true"},
      {R"(schema_never_replaced("AWS::RDS::DBInstance"))", "false"},
      {R"(schema_never_replaced("AWS::Serverless::Function"))", "false"},
      {"schema_never_replaced(" + t + ")", "false"},
      {R"(schema_never_replaced("No::Such::Type"))", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

TEST_F(SchemaBuiltins, StringLengthAndUniqueItems) {
  const std::string t = std::string("\"") + kOverlayType + "\"";
  // Name has a minimum length of 1, a number maximum of 5 and a maximum length of 9, and answers 1
  // to 9. The plural form returns an object keyed by property, so Count and Tags are simply not in
  // it, and an unknown type gives an empty object where the singular form gives no result.
  const SchemaCase cases[] = {
      {"schema_string_length(" + t + R"(, "Timeout"))", R"({"maxLength":43200,"minLength":0})"},
      {"schema_string_length(" + t + R"(, "Count"))", "undefined"},  // number bounds of an integer
      {"schema_string_length(" + t + R"(, "Name"))", R"({"maxLength":9,"minLength":1})"},
      {"schema_string_length(" + t + R"(, "Ratio"))", R"({"maxLength":0.5})"},
      {"schema_string_length(" + t + R"(, "Missing"))", "undefined"},
      {R"(schema_string_length("No::Such::Type", "Name"))", "undefined"},
      // Every property with a length bound, and only those.
      {"schema_string_lengths(" + t + ")",
       R"({"Name":{"maxLength":9,"minLength":1},"Ratio":{"maxLength":0.5},"Timeout":{"maxLength":43200,"minLength":0}})"},
      {R"(schema_string_lengths("No::Such::Type"))", "{}"},
      // Asked again, the answers are the ones given first.
      {"schema_string_lengths(" + t + R"().Name == schema_string_length()" + t + R"(, "Name"))", "true"},
      {"schema_properties(" + t + ") == schema_properties(" + t + ")", "true"},
      {"schema_requires_unique_items(" + t + R"(, "Tags"))", "true"},
      {"schema_requires_unique_items(" + t + R"(, "Name"))", "false"},
      {R"(schema_requires_unique_items("No::Such::Type", "Tags"))", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

// Bounds are given only where the value is a choice: "abc" and "abcdefghijkl" give shortest 3 and
// longest 12. A single literal gives no result although its length is known, and neither does a
// join over a parameter or a missing property.
TEST_F(SchemaBuiltins, EstimatedStringLengthBounds) {
  auto model = build_model(R"({
    "Parameters": {"P": {"Type": "String"}},
    "Conditions": {"C": {"Fn::Equals": [{"Ref": "P"}, "x"]}},
    "Resources": {"Q": {"Type": "AWS::SQS::Queue", "Properties": {
      "QueueName": {"Fn::If": ["C", "abc", "abcdefghijkl"]},
      "Literal": "a-very-long-literal-name",
      "Joined": {"Fn::Join": ["-", [{"Ref": "P"}, "x"]]}}}}})");
  ASSERT_NE(model, nullptr);
  const char* expr = R"(estimated_string_length_bounds("Q", "Properties.QueueName"))";
  // Must stay above the scope below, which would supply the context this line expects to be
  // absent.
  EXPECT_EQ(eval_text(in_, expr), "undefined");  // no context
  // Stays open to the end of the test, so it covers the whole table that follows.
  re::EvaluationScope scope({std::nullopt, model, std::make_shared<const re::SuppressedSet>()});
  const SchemaCase cases[] = {
      {expr, R"({"longest":12,"shortest":3})"},
      {R"(estimated_string_length_bounds("Q", "Properties.Literal"))", "undefined"},
      {R"(estimated_string_length_bounds("Q", "Properties.Joined"))", "undefined"},
      {R"(estimated_string_length_bounds("Q", "Properties.Missing"))", "undefined"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

}  // namespace
}  // namespace rego_builtins_test
