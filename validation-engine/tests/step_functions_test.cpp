#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/validation_engine/step_functions/step_functions.hpp"
#include "model_fixture.hpp"

namespace formwork::validation_engine {
namespace {

using validation_engine_test::build_model;
using validation_engine_test::span_at;

// A template with one parameter and the state machine "SM" with these properties.
std::string state_machine_template(const Json& properties) {
  Json t = {{"Parameters", {{"Env", {{"Type", "String"}}}}},
            {"Resources", {{"SM", {{"Type", "AWS::StepFunctions::StateMachine"}, {"Properties", properties}}}}}};
  return t.dump(1);
}

Json parse(const char* text) { return Json::parse(text); }

struct Finding {
  std::string path;
  std::string message;
  friend bool operator==(const Finding&, const Finding&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Finding& f) { return os << f.path << ": " << f.message; }
};

std::vector<Finding> findings_of(const Json& properties) {
  const auto model = build_model(state_machine_template(properties));
  if (!model) return {};
  std::vector<Finding> out;
  for (const auto& d : check_step_functions_definitions(*model)) {
    EXPECT_EQ(d.rule_id, "E3601");
    out.push_back({d.property_path.value_or("<none>"), d.message});
  }
  return out;
}

struct DefinitionCase {
  const char* name;
  Json properties;
  std::vector<Finding> expected;
};

constexpr const char* DEF = "Properties.Definition";
constexpr const char* DEF_STRING = "Properties.DefinitionString";
const char* const INVALID_TYPE_TAIL = ". Must be one of ['Task', 'Pass', 'Choice', 'Wait', 'Succeed', 'Fail', 'Parallel', 'Map']";

TEST(StepFunctionsDefinition, Findings) {
  const Json broken = parse(R"({"StartAt": "Nope", "States": {"A": {"Type": "Pass"}}})");
  const std::vector<DefinitionCase> cases = {
      {"unreadable DefinitionString falls back to Definition",
       {{"DefinitionString", "{not json"}, {"Definition", broken}},
       {{DEF, "StartAt 'Nope' does not reference a valid state at StartAt"}}},
      {"DefinitionString of an array: no finding, Definition not tried",
       {{"DefinitionString", "[1, 2]"}, {"Definition", broken}},
       {}},
      {"DefinitionString built from a parameter: Definition is tried",
       {{"DefinitionString", {{"Fn::Join", Json::array({"", Json::array({"{", {{"Ref", "Env"}}, "}"})})}}},
        {"Definition", broken}},
       {{DEF, "StartAt 'Nope' does not reference a valid state at StartAt"}}},
      {"DefinitionString with blanks around the document",
       {{"DefinitionString", " \n\t" + broken.dump() + "\r\n "}},
       {{DEF_STRING, "StartAt 'Nope' does not reference a valid state at StartAt"}}},
      {"DefinitionString with text after the document", {{"DefinitionString", broken.dump() + " x"}}, {}},
      {"Definition as a string is read too", {{"Definition", broken.dump()}},
       {{DEF, "StartAt 'Nope' does not reference a valid state at StartAt"}}},
      {"Definition of another kind", {{"Definition", 5}}, {}},
      {"neither StartAt nor States, StartAt first", {{"Definition", Json::object()}},
       {{DEF, "State machine definition must have 'StartAt'"}, {DEF, "State machine definition must have 'States'"}}},
      {"StartAt of another kind is not a reference",
       {{"Definition", parse(R"({"StartAt": 5, "States": {"A": {"Type": "Pass"}}})")}},
       {}},
      {"States as an array: no state findings, States present",
       {{"Definition", parse(R"({"StartAt": "A", "States": []})")}},
       {}},
      {"null StartAt counts as present",
       {{"Definition", parse(R"({"StartAt": null, "States": {}})")}},
       {}},
      {"second Parallel branch",
       {{"Definition", parse(R"({"StartAt": "P", "States": {"P": {"Type": "Parallel", "Branches": [
           {"StartAt": "X", "States": {"X": {"Type": "Pass"}}},
           {"StartAt": "Y", "States": {"X": {"Type": "Pass"}}}]}}})")}},
       {{DEF, "StartAt 'Y' does not reference a valid state at States/P/Branches/1/StartAt"}}},
      {"Map: ItemProcessor before Iterator, outermost first",
       {{"Definition", parse(R"({"StartAt": "Gone", "States": {"M": {"Type": "Map",
           "Iterator": {"StartAt": "I", "States": {}},
           "ItemProcessor": {"StartAt": "P", "States": {}}}}})")}},
       {{DEF, "StartAt 'Gone' does not reference a valid state at StartAt"},
        {DEF, "StartAt 'P' does not reference a valid state at States/M/ItemProcessor/StartAt"},
        {DEF, "StartAt 'I' does not reference a valid state at States/M/Iterator/StartAt"}}},
      {"depth first in document order",
       {{"Definition", parse(R"({"StartAt": "M", "States": {
           "M": {"Type": "Map", "ItemProcessor": {"StartAt": "P", "States": {"P": {"Type": "Parallel", "Branches": [
               {"StartAt": "Deep", "States": {}}]}}}},
           "Q": {"Type": "Parallel", "Branches": [{"StartAt": "Late", "States": {}}]}}})")}},
       {{DEF, "StartAt 'Deep' does not reference a valid state at States/M/ItemProcessor/States/P/Branches/0/StartAt"},
        {DEF, "StartAt 'Late' does not reference a valid state at States/Q/Branches/0/StartAt"}}},
      {"a state's nesting is followed only for its own type",
       {{"Definition", parse(R"({"StartAt": "A", "States": {
           "A": {"Type": "Parallel", "ItemProcessor": {"StartAt": "x", "States": {}}, "Branches": {"StartAt": "y"}},
           "B": {"Type": "Map", "Branches": [{"StartAt": "z", "States": {}}], "Iterator": [1]}}})")}},
       {}},
      {"state checks: type, Task, Wait, Choice",
       {{"Definition", parse(R"({"StartAt": "T", "States": {
           "T": {"Type": "Task"},
           "R": {"Type": "Task", "Resource": null},
           "W": {"Type": "Wait"},
           "W2": {"Type": "Wait", "TimestampPath": "$.t"},
           "C": {"Type": "Choice"},
           "N": {"Comment": "no type"},
           "K": {"Type": 3},
           "L": {"Type": "task"},
           "S": "not a state"}})")}},
       {{DEF, "Task state 'T' is missing required 'Resource' property"},
        {DEF, "Wait state 'W' must have one of Seconds, Timestamp, SecondsPath, or TimestampPath"},
        {DEF, "Choice state 'C' is missing required 'Choices' property"},
        {DEF, "State 'N' is missing required 'Type' property"},
        {DEF, "State 'K' is missing required 'Type' property"},
        {DEF, std::string("State 'L' has invalid Type 'task'") + INVALID_TYPE_TAIL}}},
      {"JSONata forbids the path keys, in key order, before the type's own check",
       {{"Definition", parse(R"({"QueryLanguage": "JSONata", "StartAt": "P", "States": {
           "P": {"Type": "Pass", "Parameters": {}, "InputPath": "$"},
           "T": {"Type": "Task", "ResultSelector": {}},
           "X": {"Type": "Bogus", "InputPath": "$"}}})")}},
       {{DEF, "State 'P': 'InputPath' is not allowed when QueryLanguage is JSONata"},
        {DEF, "State 'P': 'Parameters' is not allowed when QueryLanguage is JSONata"},
        {DEF, "State 'T': 'ResultSelector' is not allowed when QueryLanguage is JSONata"},
        {DEF, "Task state 'T' is missing required 'Resource' property"},
        {DEF, std::string("State 'X' has invalid Type 'Bogus'") + INVALID_TYPE_TAIL}}},
      {"jsonata in lower case, or set on a state, is not JSONata",
       {{"Definition", parse(R"({"QueryLanguage": "jsonata", "StartAt": "P", "States": {
           "P": {"Type": "Pass", "InputPath": "$", "QueryLanguage": "JSONata"}}})")}},
       {}},
      {"nested states get no state checks",
       {{"Definition", parse(R"({"StartAt": "P", "States": {"P": {"Type": "Parallel", "Branches": [
           {"StartAt": "T", "States": {"T": {"Type": "Task"}, "U": {"Type": "nope"}}}]}}})")}},
       {}},
      {"missing StartAt, a broken state, missing nothing else",
       {{"Definition", parse(R"({"States": {"T": {"Type": "Task"}}})")}},
       {{DEF, "State machine definition must have 'StartAt'"},
        {DEF, "Task state 'T' is missing required 'Resource' property"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findings_of(c.properties), c.expected);
  }
}

TEST(StepFunctionsDefinition, FindingsLocateTheDefinitionProperty) {
  const auto model = build_model(state_machine_template(
      {{"Definition", parse(R"({"StartAt": "P", "States": {"P": {"Type": "Parallel", "Branches": [
           {"StartAt": "Y", "States": {}}]}}})")}}));
  ASSERT_TRUE(model);
  const auto found = check_step_functions_definitions(*model);
  ASSERT_EQ(found.size(), 1u);
  const auto& d = found[0];
  ASSERT_TRUE(d.entity);
  EXPECT_EQ(d.entity->logical_id, "SM");
  EXPECT_EQ(d.entity->resource_type, std::optional<std::string>("AWS::StepFunctions::StateMachine"));
  // The whole definition property, whichever state the message names.
  EXPECT_EQ(d.location, span_at(*model, "Resources/SM/Properties/Definition"));
  EXPECT_EQ(d.severity, rules::Severity::Error);
}

TEST(StepFunctionsDefinition, ResourcesOfOtherTypesAreSkippedAndChosenDefinitionsReadPerBranch) {
  const auto model = build_model(R"({
    "Parameters": {"Env": {"Type": "String"}},
    "Conditions": {"P": {"Fn::Equals": [{"Ref": "Env"}, "p"]}},
    "Resources": {
      "Other": {"Type": "AWS::S3::Bucket", "Properties": {"Definition": {}}},
      "Cond": {"Type": "AWS::StepFunctions::StateMachine",
               "Properties": {"Definition": {"Fn::If": ["P", {"States": {}},
                                                        {"StartAt": "A", "States": {"A": {"Type": "Pass", "End": true}}}]}}},
      "Bare": {"Type": "AWS::StepFunctions::StateMachine"},
      "Second": {"Type": "AWS::StepFunctions::StateMachine", "Properties": {"Definition": {"States": {}}}}
    }})");
  ASSERT_TRUE(model);
  const auto found = check_step_functions_definitions(*model);
  ASSERT_EQ(found.size(), 2u);
  // The fault of the true branch holds under it alone; the false branch is valid.
  EXPECT_EQ(found[0].entity->logical_id, "Cond");
  EXPECT_EQ(found[0].message, "State machine definition must have 'StartAt'");
  ASSERT_TRUE(found[0].condition_scenario);
  ASSERT_EQ(found[0].condition_scenario->size(), 1u);
  ASSERT_NE(found[0].condition_scenario->find("P"), nullptr);
  EXPECT_TRUE(*found[0].condition_scenario->find("P"));
  EXPECT_EQ(found[1].entity->logical_id, "Second");
  EXPECT_EQ(found[1].message, "State machine definition must have 'StartAt'");
  EXPECT_FALSE(found[1].condition_scenario);
}

// A DefinitionString of Parallel states nested `levels` deep whose innermost StartAt is broken.
std::string nested_parallel(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"StartAt":"P","States":{"P":{"Type":"Parallel","Branches":[)";
  text += R"({"StartAt":"Gone","States":{}})";
  for (std::size_t i = 0; i < levels; ++i) text += "]}}}";
  return text;
}

TEST(StepFunctionsDefinition, NestingBeyondTheReaderLimitIsNotParseable) {
  // Four JSON levels per Parallel: 30 levels stay within the reader's limit and are walked
  // to the bottom; 100,000 levels are not parseable and yield nothing.
  std::string deepest = "StartAt 'Gone' does not reference a valid state at ";
  for (int i = 0; i < 30; ++i) deepest += "States/P/Branches/0/";
  deepest += "StartAt";
  EXPECT_EQ(findings_of({{"DefinitionString", nested_parallel(30)}}),
            (std::vector<Finding>{{DEF_STRING, deepest}}));
  EXPECT_EQ(findings_of({{"DefinitionString", nested_parallel(100'000)}}), std::vector<Finding>{});
}

TEST(StepFunctionsDefinition, LocationTextOfOneCheckIsBounded) {
  // One state with a 1 MiB name above 64 broken branches: written out in full, the
  // locations alone would take 64 MiB.
  const std::string name(std::size_t{1} << 20, 'n');
  Json branches = Json::array();
  for (int i = 0; i < 64; ++i) branches.push_back({{"StartAt", "Gone"}, {"States", Json::object()}});
  Json definition = {{"StartAt", name}, {"States", {{name, {{"Type", "Parallel"}, {"Branches", branches}}}}}};
  const auto model = build_model(state_machine_template({{"Definition", definition}}));
  ASSERT_TRUE(model);
  const auto found = check_step_functions_definitions(*model);
  std::size_t message_bytes = 0;
  for (const auto& d : found) message_bytes += d.message.size();
  ASSERT_FALSE(found.empty());
  EXPECT_LT(found.size(), 64u);
  EXPECT_LE(message_bytes, STEP_FUNCTIONS_MESSAGE_TEXT_CAP + found.size() * 128);
}

TEST(StepFunctionsDefinition, ResourcesSharingOneDefinitionReadItOnce) {
  // Every state machine takes its definition from one parameter default: the definition is
  // read and walked once, whatever the number of resources (object lookups are the measure).
  Json states = Json::object();
  for (int i = 0; i < 200; ++i) states["S" + std::to_string(i)] = {{"Type", "Pass"}};
  const std::string definition = Json{{"StartAt", "S0"}, {"States", states}}.dump();
  auto lookups_with = [&](int machines) {
    Json resources = Json::object();
    for (int i = 0; i < machines; ++i) {
      resources["SM" + std::to_string(i)] = {{"Type", "AWS::StepFunctions::StateMachine"},
                                             {"Properties", {{"DefinitionString", {{"Ref", "Def"}}}}}};
    }
    const Json t = {{"Parameters", {{"Def", {{"Type", "String"}, {"Default", definition}}}}}, {"Resources", resources}};
    const auto model = build_model(t.dump());
    if (!model) return std::uint64_t{0};
    const std::uint64_t before = formwork::detail::json_key_comparisons;
    EXPECT_TRUE(check_step_functions_definitions(*model).empty());
    return formwork::detail::json_key_comparisons - before;
  };
  const std::uint64_t one = lookups_with(1);
  ASSERT_GT(one, 200u);
  EXPECT_LE(lookups_with(64), one + 64);
}

TEST(StepFunctionsDefinition, ValidateStartAtPrefixesTheGivenLocation) {
  const auto model = build_model(state_machine_template({{"Definition", Json::object()}}));
  ASSERT_TRUE(model);
  std::vector<diagnostics::Diagnostic> out;
  validate_start_at(out, parse(R"({"StartAt": "A", "States": {"M": {"Type": "Map",
      "Iterator": {"StartAt": "B", "States": {}}}}})"),
                    *model, "SM", DEF, "States/Outer/Branches/2");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].message, "StartAt 'A' does not reference a valid state at States/Outer/Branches/2/StartAt");
  EXPECT_EQ(out[1].message,
            "StartAt 'B' does not reference a valid state at States/Outer/Branches/2/States/M/Iterator/StartAt");
}

}  // namespace
}  // namespace formwork::validation_engine
