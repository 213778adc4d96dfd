// Value keywords of a sub-schema (a conditional branch applied to an object) enforced on its
// properties and on the object, and the phrase that names a schema's constraints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/data_source/schema/schema_json.hpp"
#include "formwork/schema_validator/validate/sub_value_constraints.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;
using data_source::schema_json::read_prop_schema;
using testing::build_model;
using testing::finding_lines;

// A text that cannot be read marks the test failed without stopping it, and the empty schema
// handed back lets the other rows still run.
PropSchema schema_of(std::string_view text) {
  auto s = read_prop_schema(text);
  if (!s) {
    ADD_FAILURE() << "schema " << text << ": " << s.error().message;
    return {};
  }
  return std::move(*s);
}

TEST(DescribeConstraints, Phrases) {
  // The phrase's order comes from the code: const stands before enum in its row, yet "one of"
  // comes first. Input keys are in snake case while the phrases use camel case keyword names. The
  // format row expects the fallback, as format adds no clause.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {R"({"format": "AWS::EC2::Image.Id"})", "the branch schema"},
      {R"({"type": ["string", "number"]})", "type 'string|number'"},
      {R"({"required": ["A", "B"]})", "requires 'A', 'B'"},
      {R"({"minimum": 1, "maximum": 10})", "minimum 1, maximum 10"},
      {R"({"exclusive_minimum": 0.5, "multiple_of": 2.5})", "exclusiveMinimum 0.5, multipleOf 2.5"},
      {R"({"const": "x", "enum": ["x", 1]})", R"(one of ['x', 1], exactly "x")"},
      {R"({"enum_case_insensitive": ["a"], "not_enum": ["b"]})", "one of ['a'] (case-insensitive), none of ['b']"},
      {R"({"pattern": "^a$", "min_length": 1, "max_items": 3, "min_properties": 2})",
       "pattern '^a$', minLength 1, maxItems 3, minProperties 2"},
      {R"({"items": {"type": "string"}, "properties": {"A": {}}, "any_of": [{}], "one_of": [{}]})",
       "an item schema, nested property constraints, nested composition"},
  };
  for (const auto& [schema, phrase] : rows) EXPECT_EQ(describe_prop_constraints(schema_of(schema)), phrase) << schema;
}

TEST(DescribeConstraints, SelfConstraint) {
  // Object structure alone does not count, nor does unique_items when false. A lone format does
  // count, although the phrase tested above leaves it out.
  const std::vector<std::pair<const char*, bool>> rows = {
      {R"({"properties": {"A": {"type": "string"}}, "required": ["A"], "additional_properties": false})", false},
      {R"({"unique_items": false, "dependent_required": {"A": ["B"]}})", false},
      {R"({"unique_items": true})", true},
      {R"({"format": "x"})", true},
      {R"({"max_properties": 1})", true},
  };
  for (const auto& [schema, constrains] : rows) EXPECT_EQ(sub_self_constrains_value(schema_of(schema)), constrains) << schema;
}

// Both conditions compare Env, so IsProd and IsDev are never true together and the c in
// OnlyImpossible can never be chosen. Free has neither allowed values nor a default, which leaves
// its value unknown. Nulled loses the property when IsProd holds.
constexpr const char* TEMPLATE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Free: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Thing:
    Type: AWS::SQS::Queue
    Properties:
      Spec:
        Mode: c
        Either: !If [IsProd, a, c]
        Neither: !If [IsProd, c, d]
        OnlyImpossible: !If [IsProd, !If [IsDev, c, a], a]
        Nulled: !If [IsProd, !Ref AWS::NoValue, c]
        Deferred: !If [IsProd, !Ref Free, c]
  Plain:
    Type: AWS::SQS::Queue
    Properties:
      Spec: {Mode: c, Count: 5, Size: 1}
)";

TEST(SubValueConstraints, PropertiesAndObject) {
  // The filter is state outside the model, and one left by another test would hide alternatives
  // the rows count on.
  reset_scenario_filter();
  auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  struct Row {
    const char* name;
    const char* resource;
    std::vector<std::string> lines;
  };
  // Doubled braces are how fmt writes single ones: for Mode the text becomes {"properties":
  // {"Mode": {"enum": ["a", "b"]}}}.
  auto enum_on = [](const char* property) {
    return fmt::format(R"({{"properties": {{"{}": {{"enum": ["a", "b"]}}}}}})", property);
  };
  // Against the enum a, b, Either offers a and c, and a clears it; Neither offers c and d, both
  // fail, and the first is named. In the row with max_properties 2, Mode fails its enum, Count 5
  // is below 10 and the object has 3 keys, which makes three findings. The last row states only
  // required, which is not a value keyword, so it yields nothing.
  const std::vector<std::pair<std::string, Row>> rows = {
      {enum_on("Mode"),
       {"one failing value", "Plain",
        {"F3017 | Properties.Spec.Mode | - | 'c' at 'Mode' does not satisfy the composition branch constraint "
         "(one of ['a', 'b']): 'c' is not one of ['a', 'b']"}}},
      {enum_on("Either"), {"one alternative inside the enum clears the property", "Thing", {}}},
      {enum_on("Neither"),
       {"both alternatives outside: the first is named", "Thing",
        {"F3017 | Properties.Spec.Neither | - | 'c' at 'Neither' does not satisfy the composition branch "
         "constraint (one of ['a', 'b']): 'c' is not one of ['a', 'b']"}}},
      {enum_on("OnlyImpossible"), {"the failing alternative is unsatisfiable", "Thing", {}}},
      {enum_on("Nulled"), {"a null alternative clears the property", "Thing", {}}},
      // The parameter's alternative is unknown and left out; the other one still fails.
      {enum_on("Deferred"),
       {"a parameter under another scenario does not defer", "Thing",
        {"F3017 | Properties.Spec.Deferred | - | 'c' at 'Deferred' does not satisfy the composition branch "
         "constraint (one of ['a', 'b']): 'c' is not one of ['a', 'b']"}}},
      {enum_on("Absent"), {"an absent property", "Thing", {}}},
      {R"({"properties": {"Mode": {"enum": ["a"]}, "Count": {"minimum": 10}}, "max_properties": 2})",
       {"each failing property and the object", "Plain",
        {"F3017 | Properties.Spec | - | {'Mode': 'c', 'Count': 5, 'Size': 1} does not satisfy the composition "
         "branch constraint (maxProperties 2): Object has 3 properties, maximum is 2",
         "F3017 | Properties.Spec.Count | - | 5 at 'Count' does not satisfy the composition branch constraint "
         "(minimum 10): 5 is below minimum 10",
         "F3017 | Properties.Spec.Mode | - | 'c' at 'Mode' does not satisfy the composition branch constraint "
         "(one of ['a']): 'c' is not one of ['a']"}}},
      {R"({"properties": {"Mode": {}}, "required": ["Mode"]})",
       {"nothing to enforce", "Plain", {}}},
  };
  for (const auto& [schema, row] : rows) {
    SCOPED_TRACE(row.name);
    std::vector<diagnostics::Diagnostic> findings;
    validate_sub_value_constraints(findings, *model, row.resource, schema_of(schema), PropMap{}, "Properties.Spec");
    // The object's finding is appended last but expected first, so the lines are not compared in
    // the order of appending.
    EXPECT_EQ(finding_lines(findings), row.lines);
  }
}

TEST(SubValueConstraints, FilterNarrowsAlternativesButFindingsCarryNoScenario) {
  reset_scenario_filter();
  auto model = build_model(TEMPLATE);
  ASSERT_TRUE(model);
  const PropSchema sub = schema_of(R"({"properties": {"Either": {"enum": ["a"]}}})");
  struct Row {
    ConditionScenario filter;
    std::size_t findings;
  };
  // With no filter both values of Either are admitted and a clears the property. With IsProd true
  // only a remains, which passes; with IsProd false only c remains, which fails and gives the one
  // finding.
  for (const Row& row : {Row{{}, 0}, Row{{{"IsProd", true}}, 0}, Row{{{"IsProd", false}}, 1}}) {
    // Named so that the scope lives until the end of the iteration, over the call it is meant to
    // narrow.
    auto scope = ScenarioFilterScope::enter(row.filter);
    std::vector<diagnostics::Diagnostic> findings;
    validate_sub_value_constraints(findings, *model, "Thing", sub, PropMap{}, "Properties.Spec");
    ASSERT_EQ(findings.size(), row.findings);
    // The finding exists only because of the filter, yet it must not carry the filter's assignment
    // as its own scenario.
    for (const auto& f : findings) EXPECT_FALSE(f.condition_scenario);
  }
  reset_scenario_filter();
}

}  // namespace
}  // namespace formwork::schema_validator
