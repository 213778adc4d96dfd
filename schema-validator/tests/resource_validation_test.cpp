// Validation of whole resources: lifecycle notices, write-only properties read by outputs,
// property values (including those only a conditional Properties block sets), and the
// root-level conditionals of built-in and caller-supplied schemas.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/resource_validation.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::CompiledSchema;
using testing::build_model;
using testing::finding_lines;

// Built on the first call and then shared by the tests of this file, so the default schemas are
// set up once. The schema pointers that validate takes from its store stay usable because the
// validator lives until the program ends.
const SchemaValidator& resource_validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

// Reports bad JSON with ADD_FAILURE because the fatal ASSERT macros need a function that returns
// void. The caller then goes on with an empty schema, and the test is already marked as failed.
CompiledSchema fixture_schema(std::string_view json) {
  auto r = data_source::schema_json::read_compiled_schema(json);
  if (!r) ADD_FAILURE() << "schema: " << json;
  return r ? std::move(*r) : CompiledSchema{};
}

// The findings of resource R of the template against the schema (the built-in schema of the
// resource's type when none is given).
std::vector<std::string> validate(std::string_view yaml, const CompiledSchema* schema = nullptr) {
  // Each call starts from a reset filter, so one row's result does not depend on the rows
  // validated before it.
  reset_scenario_filter();
  const auto model = build_model(yaml);
  // The ways to fail before validation come back as a single line of text. They then show up in
  // the caller's comparison with the expected findings instead of passing as an empty result.
  if (!model) return {"model build failed"};
  const auto* resource = template_model::model::resource(*model, "R");
  if (resource == nullptr) return {"no resource"};
  if (schema == nullptr) schema = resource_validator().store().schema(resource->resource_type);
  if (schema == nullptr) return {"no schema"};
  std::vector<diagnostics::Diagnostic> findings;
  validate_resource(findings, resource_validator(), *model, "R", *resource, *schema, std::nullopt);
  return finding_lines(findings);
}

// Name stands in both the create-only and the conditional create-only list, so the test can see
// which of the two notices wins. The star in the deprecated pointer stands for the items of the
// array A.
constexpr const char* LIFECYCLE_SCHEMA = R"({
  "type_name": "AWS::X::Y",
  "properties": {"A": {"type": "array", "items": {"type": "object", "properties": {"B": {"type": "string"}}}},
                 "Name": {"type": "string"}, "Secret": {"type": "string"}, "Size": {"type": "integer"}},
  "deprecated_properties": ["A.*.B"],
  "create_only_properties": ["Name"],
  "conditional_create_only_properties": ["Name", "Size"],
  "write_only_properties": ["Secret"]
})";

// Covers four sources of notices in one template. Name gets only the stricter create-only notice
// although both lists hold it, and Size gets the conditional one. The second item of A sets B,
// which is enough for the deprecated pointer. Secret is reported for the output Leak even though R
// never sets it, but the read from the resource Other brings no finding, and neither do outputs of
// other values.
TEST(ResourceValidation, LifecycleAndWriteOnlyNotices) {
  const CompiledSchema schema = fixture_schema(LIFECYCLE_SCHEMA);
  const char* yaml = R"(
Resources:
  R:
    Type: AWS::X::Y
    Properties:
      A: [{C: 1}, {B: old}]
      Name: n
      Size: 1
  Other:
    Type: AWS::X::Y
    Properties:
      Name: !GetAtt R.Secret
Outputs:
  Leak: {Value: !GetAtt R.Secret}
  Plain: {Value: !Ref R}
  NameOut: {Value: !GetAtt R.Name}
)";
  EXPECT_EQ(validate(yaml, &schema),
            (std::vector<std::string>{
                "I9001 | Properties.Name | - | Property 'Name' is create-only; updating it will cause resource replacement",
                "I9001 | Properties.Size | - | Property 'Size' is conditionally create-only; updating it may cause "
                "resource replacement",
                "W9009 | Properties.A.*.B | - | Property 'A.*.B' is deprecated",
                "W9054 | Properties.Secret | - | Write-only property 'Secret' of 'R' is referenced in output 'Leak'",
            }));
}

TEST(ResourceValidation, PropertyValues) {
  const CompiledSchema schema = fixture_schema(R"({
    "type_name": "AWS::X::Y",
    "properties": {"A": {"type": "integer"}, "B": {"type": "integer", "maximum": 3}}
  })");
  struct Row {
    const char* name;
    const char* yaml;
    std::vector<std::string> expected;
  };
  // In the first row the text x breaks the integer type of A, and 4 exceeds the maximum of 3 for
  // B. Unknown gives no finding, as this schema does not forbid further properties. In the second
  // row the whole block is an If: B is 9 only when IsProd is true, so the finding carries that
  // scenario, and the other branch holds a valid A.
  const std::vector<Row> rows = {
      {"top-level values", R"(
Resources:
  R: {Type: AWS::X::Y, Properties: {A: x, B: 4, Unknown: 1}}
)",
       {"F3012 | Properties.A | - | 'x' is not of type 'integer'",
        "F3034 | Properties.B | - | 4 is greater than the maximum of 3"}},
      {"a property only the branches of a conditional block set", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::X::Y
    Properties: !If [IsProd, {B: 9}, {A: 1}]
)",
       {"F3034 | Properties.B | IsProd=true | 9 is greater than the maximum of 3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(validate(row.yaml, &schema), row.expected);
  }
}

// Required properties are checked once for each distinct set of keys that the Properties block can
// have, not once for each branch. These rows fix when a finding needs a scenario and when it does
// not.
TEST(ResourceValidation, KeySetsOfThePropertiesBlock) {
  const CompiledSchema schema = fixture_schema(R"({
    "type_name": "AWS::X::Y",
    "properties": {"A": {"type": "integer"}, "B": {"type": "integer"}},
    "required": ["B"]
  })");
  // Ends just before the Properties line, so each row can supply that part of the resource,
  // indented by four spaces to sit beside Type.
  const char* head = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::X::Y
)";
  struct Row {
    const char* name;
    const char* resource;
    std::vector<std::string> expected;
  };
  // B is required. The branches {A, B} and {A} differ, so only the second lacks it and the finding
  // names IsProd=false. With {A} in both branches there is one key set and the finding has no
  // scenario. A missing block counts as having no keys, whereas a block that is a Ref to
  // AWS::NoValue is left unjudged.
  const std::vector<Row> rows = {
      {"branches with different keys are two key sets", "    Properties: !If [IsProd, {A: 1, B: 2}, {A: 1}]",
       {"F3003 | Properties | IsProd=false | 'B' is a required property"}},
      {"branches with the same keys are one key set", "    Properties: !If [IsProd, {A: 1}, {A: 2}]",
       {"F3003 | Properties | - | 'B' is a required property"}},
      {"no Properties block", "    Metadata: {}", {"F3003 | Properties | - | 'B' is a required property"}},
      {"a block only deployment knows", "    Properties: !Ref AWS::NoValue", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(validate(std::string(head) + row.resource + "\n", &schema), row.expected);
  }
}

// The conditional asks for three things, but only the timeout bound is reported, and under its own
// rule and text. The first row also lacks Handler and has a MemorySize of 2 above the maximum of
// 1, and neither gives a finding.
TEST(ResourceValidation, RootConditionalsOfListedPropertiesReportUnderTheirRule) {
  // The shape of the function schema's conditional: a timeout bound without a capacity provider.
  const CompiledSchema schema = fixture_schema(R"({
    "type_name": "AWS::Lambda::Function",
    "properties": {"Timeout": {"type": "integer"}, "CapacityProviderConfig": {"type": "object"},
                   "MemorySize": {"type": "integer"}},
    "if_then_else": [{"condition": {"not": {"required": ["CapacityProviderConfig"]}},
                      "then_schema": {"required": ["Handler"],
                                      "properties": {"Timeout": {"type": "integer", "maximum": 900},
                                                     "MemorySize": {"maximum": 1}}}}]
  })");
  struct Row {
    const char* name;
    const char* properties;
    std::vector<std::string> expected;
  };
  // Without CapacityProviderConfig the condition holds and 901 exceeds 900; with it the condition
  // fails and the same 901 is accepted. In the last row both branches give 901 and so the same
  // message, which is kept once with the first scenario, IsProd=true. Rows with two properties
  // indent the second by six spaces to line up with the first in the template.
  const std::vector<Row> rows = {
      {"a timeout above the bound without a capacity provider", "Timeout: 901\n      MemorySize: 2",
       {"E3717 | Properties.Timeout | - | 901 exceeds maximum 900 for a function without CapacityProviderConfig"}},
      {"with a capacity provider", "Timeout: 901\n      CapacityProviderConfig: {}", {}},
      {"the same message under two scenarios is made once", "Timeout: !If [IsProd, 901, 901]",
       {"E3717 | Properties.Timeout | IsProd=true | 901 exceeds maximum 900 for a function without "
        "CapacityProviderConfig"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // In a format string the doubled braces become single literal ones, and the lone pair is where
    // the row's properties go.
    const std::string yaml = fmt::format(R"(
Parameters:
  Env: {{Type: String, AllowedValues: [prod, dev]}}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::Lambda::Function
    Properties:
      {}
)",
                                         row.properties);
    EXPECT_EQ(validate(yaml, &schema), row.expected);
  }
}

// Validates the same template twice with the same conditional, so the only difference between the
// two results is the enforcement flag. Mode is secure and Key is missing, which breaks the
// conditional both times.
TEST(ResourceValidation, CallerSchemaConditionalsAreFullyEnforced) {
  CompiledSchema schema = fixture_schema(R"({
    "type_name": "AWS::X::Y",
    "properties": {"Mode": {"type": "string"}, "Key": {"type": "string"}},
    "if_then_else": [{"condition": {"properties": {"Mode": {"const": "secure"}}, "required": ["Mode"]},
                      "then_schema": {"required": ["Key"]}}]
  })");
  const char* yaml = R"(
Resources:
  R: {Type: AWS::X::Y, Properties: {Mode: secure}}
)";
  EXPECT_EQ(validate(yaml, &schema), std::vector<std::string>{});
  // Without this flag the broken conditional stays silent; with it the missing Key is reported as
  // an ordinary required property.
  schema.if_then_else.front().full_enforcement = true;
  EXPECT_EQ(validate(yaml, &schema),
            std::vector<std::string>{"F3003 | Properties | - | 'Key' is a required property"});
}

TEST(ResourceValidation, PresentLifecyclePointer) {
  const auto model = build_model(R"(
Resources:
  R: {Type: AWS::X::Y, Properties: {A: [{C: 1}, {B: x}], M: {k1: {B: 1}}}}
)");
  ASSERT_TRUE(model);
  struct Row {
    const char* pointer;
    bool present;
  };
  // The star matches when at least one item has the rest of the path: B is in the second item of
  // A, while D is in none. A step can also be a plain map key, as in M.k1.B, and a pointer of one
  // step asks for the property itself.
  for (const Row& row : std::vector<Row>{{"A.*.B", true}, {"A.*.D", false}, {"M.k1.B", true}, {"A", true}, {"Z", false}}) {
    SCOPED_TRACE(row.pointer);
    const auto got = present_lifecycle_pointer(*model, "R", "Properties", row.pointer);
    EXPECT_EQ(got.has_value(), row.present);
    if (got) {
      // The pointer comes back as it was asked for, with the star kept and not replaced by the
      // index of the matching item.
      EXPECT_EQ(*got, row.pointer);
    }
  }
}

TEST(ResourceValidation, ConditionPropertyNames) {
  // Each letter appears once, under a different keyword or nesting level, so a keyword the
  // collector ignored would show as one missing name. G sits under a not within a not, which needs
  // the descent to go deeper than one level.
  const auto conditional = data_source::schema_json::read_if_then_else(R"({"condition": {
    "properties": {"B": {}}, "required": ["A"], "absent": ["C"],
    "any_of": [{"required": ["D"]}], "one_of": [{"properties": {"E": {}}}],
    "not": {"required": ["F"], "not": {"absent": ["G"]}}}})");
  ASSERT_TRUE(conditional);
  std::set<std::string> names;
  // The collector adds to the set it is given. Being a set, it would also merge a name that
  // several parts of a condition mention.
  collect_condition_property_names(conditional->condition, names);
  EXPECT_EQ(names, (std::set<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
}

}  // namespace
}  // namespace formwork::schema_validator
