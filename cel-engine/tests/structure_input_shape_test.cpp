// The declaration steps read the rule-input document leniently: a member of the wrong kind
// reads as absent, and an element of the wrong kind is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;
using formwork::Json;
using structure_test::Lines;
using structure_test::run_steps_on_edited_input;

// Runs the declaration steps on a rule input whose members have been given the wrong shape, and
// checks that this neither throws nor changes what counts as a use. Both tests start from the
// template text below and pass an edit callback that changes the Json input the steps are run on.
// The first test runs the full set of declaration steps and asks just for the absence of an
// exception. The second swaps whole sections and compares the exact lines of a single step.
constexpr const char* kTemplate = R"(
Parameters:
  Unused:
    Type: String
Mappings:
  M:
    a: {b: c}
Conditions:
  C: !Equals [a, b]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: C
Outputs:
  Out:
    Value: !GetAtt Bucket.Arn
    Export:
      Name: ""
)";

TEST(StructureInputShape, MembersOfTheWrongKindNeverFailAStep) {
  const std::vector<std::string> members = {
      "template", "parameters", "conditions", "conditionParamRefs", "mappings", "resources", "outputs", "edges",
      "samImplicitResources", "globalsParamRefs", "fnIfConditions", "findInMapNames",
      "paramsReferencedInDefinitions", "hasDynamicFindinmapName"};
  // One value for each of null, number, string, array and object. The array mixes element kinds
  // and the object has an unexpected numeric member, so code that gets past a check of the outer
  // kind still meets bad contents.
  const std::vector<Json> wrong = {Json(), Json(7), Json("text"), Json::array({1, "x", Json::object()}),
                                   Json::object({{"k", 1}})};
  for (const auto& member : members) {
    for (const auto& value : wrong) {
      // With 14 members and 5 values, 70 combinations share the same two assertions, so the trace
      // is what tells which one failed.
      SCOPED_TRACE(member + " = " + value.dump());
      EXPECT_NO_THROW(run_steps_on_edited_input(
          kTemplate, [&](Json& input) { input[member] = value; }, structure_test::all_declaration_steps()));
      // Erasing is a separate case from assigning Json(): here the key itself is gone, while a
      // null value leaves it present.
      EXPECT_NO_THROW(run_steps_on_edited_input(
          kTemplate, [&](Json& input) { input.erase(member); }, structure_test::all_declaration_steps()));
    }
  }
  // Elements and nested members of the wrong kind.
  EXPECT_NO_THROW(run_steps_on_edited_input(
      kTemplate,
      [](Json& input) {
        // Three degrees of damage: an element that is no object, an edge whose source and kind
        // have the wrong type, and an edge with usable text in both but no target.
        input["edges"] = Json::array({7, Json::object({{"source", 3}, {"kind", Json::array()}}),
                                      Json::object({{"source", "__output__Out"}, {"kind", "GetAtt"}})});
        input["resources"]["Bucket"] = Json::object({{"outgoingRefs", 5}, {"simpleSubs", Json::array({1})},
                                                     {"conditionRefs", "C"}, {"condition", 1}});
        input["outputs"]["Out"] = 3;
        input["conditions"]["C"] = Json::object({{"deps", Json::array({Json(), 2})}});
      },
      structure_test::all_declaration_steps()));
}

TEST(StructureInputShape, AConditionListedOnlyInItsOwnDepsIsUnused) {
  const auto lines = run_steps_on_edited_input(
      kTemplate,
      [](Json& input) {
        input["resources"] = Json::object();
        input["outputs"] = Json::object();
        // Self names itself, which does not count as a use. Other is named by Self and so counts
        // as used, although Self is itself unused. Orphan is named nowhere, and its own deps is a
        // string instead of a list.
        input["conditions"] = Json::object({{"Self", Json::object({{"deps", Json::array({"Self", "Other"})}})},
                                            {"Other", Json::object()},
                                            {"Orphan", Json::object({{"deps", "Other"}})}});
      },
      {st::step_unreferenced_conditions});
  EXPECT_EQ(lines, (Lines{
                       "W8001 | Conditions/Self | Condition 'Self' is not used by any resource or Fn::If",
                       "W8001 | Conditions/Orphan | Condition 'Orphan' is not used by any resource or Fn::If",
                   }));
}

}  // namespace
