// Valid templates that the model must not report, each beside the faulty neighbour that it
// still reports: computed references under the language extensions, condition names in
// loop bodies, the names the serverless transform makes referenceable, attributes a macro
// consumes, and log records that never carry a parameter's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "model_support.hpp"

namespace {

using model_test::build;
using formwork::Json;
namespace tm = formwork::template_model;
namespace flog = formwork::log;
using R = tm::conditions::SatisfiabilityResult;

// "rule: message" of every defect whose rule is one of `rules` (all when empty).
std::vector<std::string> findings(const tm::model::SemanticModel& m, const std::vector<std::string>& rules = {}) {
  // The model's own order of defects is kept, so an expected list fixes the order of findings as
  // well as their text.
  std::vector<std::string> out;
  for (const auto& d : m.defects)
    if (rules.empty() || std::find(rules.begin(), rules.end(), d.rule_id) != rules.end())
      out.push_back(d.rule_id + ": " + d.message);
  return out;
}

// A template with the findings it must give, in the model's order. An empty `expected` means that
// none of the rules passed to run may fire.
struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

// Only defects of `rules` are compared, so a finding under some other rule does not fail a case.
// ASSERT_TRUE returns from this function alone: a template that does not build skips the remaining
// cases, yet the calling test carries on after run.
void run(const std::vector<Case>& cases, const std::vector<std::string>& rules) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = build(c.text);
    ASSERT_TRUE(m);
    EXPECT_EQ(findings(*m, rules), c.expected);
  }
}

// Ends in a comma so that it can be spliced straight in front of the next member of the JSON
// object.
const std::string kLanguageExtensions = R"("Transform": "AWS::LanguageExtensions", )";

// Uses one computed name twice, as the target of Ref and as the resource part of Fn::GetAtt. Env
// defaults to Prod, so Topic${Env} becomes TopicProd, the only resource declared. `target` enters
// the JSON unescaped and must therefore hold no quotes or backslashes.
std::string computed_outputs(const std::string& transform, const std::string& target) {
  return "{" + transform + R"("Parameters": {"Env": {"Type": "String", "Default": "Prod"}},
    "Resources": {"TopicProd": {"Type": "AWS::SNS::Topic"}},
    "Outputs": {
      "Name": {"Value": {"Ref": {"Fn::Sub": ")" + target + R"("}}},
      "Att": {"Value": {"Fn::GetAtt": [{"Fn::Sub": ")" + target + R"("}, "TopicName"]}}}})";
}

TEST(FalseAlarms, ComputedReferencesUnderLanguageExtensions) {
  // Expected once although both outputs use the bad name: the finding belongs to the Ref, and the
  // Fn::GetAtt beside it adds no F6101.
  const std::string no_target = "Ref 'TopicNope' does not reference a valid resource, parameter, or pseudo-parameter";
  run({
          {"a name made by Fn::Sub from a parameter", computed_outputs(kLanguageExtensions, "Topic${Env}"), {}},
          {"a name made by Fn::Sub that names nothing", computed_outputs(kLanguageExtensions, "TopicNope"),
           {"F6101: " + no_target}},
          {"without the transform the value is an object",
           computed_outputs("", "Topic${Env}"),
           {"F6101: Output 'Name' value must be a string, not an object",
            "F6101: Output 'Att' value must be a string, not an object"}},
      },
      {"F6101"});
  // An absent finding does not show that the name was worked out, so the resolved value is checked
  // too.
  auto m = build(computed_outputs(kLanguageExtensions, "Topic${Env}"));
  ASSERT_TRUE(m);
  const auto* name = m->outputs.find("Name");
  ASSERT_NE(name, nullptr);
  // Both sides are compared as serialised JSON: the computed Ref must give exactly what a
  // reference to TopicProd built by hand gives.
  EXPECT_EQ(tm::serialization::resolved_value_to_json(*name->value).dump(),
            tm::serialization::resolved_value_to_json(
                *tm::resolver::ResolvedValue::reference("TopicProd", tm::resolver::RefKind::ref()))
                .dump());
}

// Conditions made in a loop compare a parameter named by Fn::Sub; the loop's resources
// pick their condition by a name made from the loop variable.
std::string loop_template(const std::string& if_name) {
  // The loops over A and B yield conditions IsA and IsB, which compare ParamA and ParamB, and
  // resources TopicA and TopicB. With Is${Id} as `if_name`, TopicA picks IsA; with Is${Id}Nope it
  // picks IsANope, which no loop makes.
  return "{" + kLanguageExtensions + R"("Parameters": {
      "ParamA": {"Type": "String", "AllowedValues": ["true"]},
      "ParamB": {"Type": "String", "AllowedValues": ["true", "false"]}},
    "Conditions": {
      "Fn::ForEach::Checks": ["Id", ["A", "B"], {
        "Is${Id}": {"Fn::Equals": [{"Ref": {"Fn::Sub": "Param${Id}"}}, "true"]}}]},
    "Resources": {
      "Fn::ForEach::Topics": ["Id", ["A", "B"], {
        "Topic${Id}": {"Type": "AWS::SNS::Topic",
                       "Properties": {"TopicName": {"Fn::If": [")" +
         if_name + R"(", "on", "off"]}}}}]}})";
}

TEST(FalseAlarms, LoopBodiesNameParametersAndConditions) {
  // The body is written once but gives one finding per pass, each with the expanded name. F6101 is
  // watched too, so the computed Ref to Param${Id} inside the conditions must not be reported
  // either.
  run({
          {"condition name from the loop variable", loop_template("Is${Id}"), {}},
          {"a name made from the loop variable that is not a condition", loop_template("Is${Id}Nope"),
           {"E1028: Fn::If condition 'IsANope' does not exist in Conditions section",
            "E1028: Fn::If condition 'IsBNope' does not exist in Conditions section"}},
      },
      {"E1028", "F6101"});
  auto m = build(loop_template("Is${Id}"));
  ASSERT_TRUE(m);
  // The parameter's only allowed value makes IsA hold always; IsB can go either way.
  EXPECT_EQ(m->condition_model().satisfiability({{"IsA", false}}), R::Unsatisfiable);
  EXPECT_EQ(m->condition_model().satisfiability({{"IsB", false}}), R::Satisfiable);
  // The property keeps both branches, even though IsA cannot be false, and names the condition in
  // its expanded form.
  EXPECT_EQ(model_test::property_json(*m, "TopicA", "TopicName"),
            Json::parse(R"({"__conditional": "IsA", "__if_true": "on", "__if_false": "off"})"));
}

TEST(FalseAlarms, ServerlessReferenceableNamesInOutputs) {
  // Fn and Plain differ only in AutoPublishAlias, so that property alone decides whether a
  // reference such as Fn.Version is accepted.
  const std::string resources = R"("Resources": {
      "Fn": {"Type": "AWS::Serverless::Function",
             "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": ".", "AutoPublishAlias": "live"}},
      "Plain": {"Type": "AWS::Serverless::Function", "Properties": {"Runtime": "python3.12", "Handler": "a.h", "CodeUri": "."}},
      "MyApi": {"Type": "AWS::Serverless::Api", "Properties": {"StageName": "Prod"}}})";
  // Turns a comma-separated list of names into outputs O0, O1 and so on, each with a Ref to one
  // name.
  auto with_outputs = [&](const std::string& refs) {
    std::string outputs;
    std::size_t i = 0;
    std::size_t start = 0;
    // For "a,b" start goes 0, 2, 4 and the loop stops past the size of 3. The `<=` matters only
    // for an empty list or a trailing comma, which adds an output with an empty name.
    while (start <= refs.size()) {
      std::size_t end = refs.find(',', start);
      if (end == std::string::npos) end = refs.size();
      if (!outputs.empty()) outputs += ", ";
      outputs += R"("O)" + std::to_string(i++) + R"(": {"Value": {"Ref": ")" + refs.substr(start, end - start) + "\"}}";
      start = end + 1;
    }
    return R"({"Transform": "AWS::Serverless-2016-10-31", )" + resources + R"(, "Outputs": {)" + outputs + "}}";
  };
  auto missing = [](const std::string& target) {
    return "F6101: Ref '" + target + "' does not reference a valid resource, parameter, or pseudo-parameter";
  };
  // The stage name is part of the generated id: StageName Prod gives MyApiProdStage, so
  // MyApiDevStage names nothing.
  run({
          {"published version and alias, stage, deployment, generated stage",
           with_outputs("Fn.Version,Fn.Alias,MyApi.Stage,MyApi.Deployment,MyApiProdStage"),
           {}},
          {"no alias published, other names", with_outputs("Plain.Version,MyApi.Nope,MyApiDevStage"),
           {missing("Plain.Version"), missing("MyApi.Nope"), missing("MyApiDevStage")}},
      },
      {"F6101"});
}

TEST(FalseAlarms, MacroTransformsMayConsumeResourceAttributes) {
  const std::string invalid =
      "E3001: Resource 'B' has invalid property 'Count'. Valid resource attributes: Type, Properties, DependsOn, "
      "Condition, Metadata, DeletionPolicy, UpdateReplacePolicy, UpdatePolicy, CreationPolicy, Fn::Transform, "
      "Version";
  // The resource stays the same in each case, so the transform alone decides whether Count is
  // reported.
  auto with = [](const std::string& transform) {
    return "{" + transform + R"("Resources": {"B": {"Type": "AWS::S3::Bucket", "Count": 3}}})";
  };
  // A macro must be recognised as a string, as a list entry and as an object with a Name. The
  // language extensions do not count as one: alone they leave the finding in place.
  run({
          {"a macro", with(R"("Transform": "Count", )"), {}},
          {"a macro beside the language extensions", with(R"("Transform": ["AWS::LanguageExtensions", "Count"], )"),
           {}},
          {"a macro with parameters", with(R"("Transform": {"Name": "Count", "Parameters": {}}, )"), {}},
          {"no transform", with(""), {invalid}},
          {"only the language extensions", with(kLanguageExtensions), {invalid}},
      },
      {"E3001"});
}

// No log record names a parameter's value, whatever the parameter and wherever it is used.
TEST(FalseAlarms, LogRecordsNeverCarryParameterValues) {
  // Must exist before the build, which is not handed the sink but writes the records read below.
  flog::CapturingSink sink(flog::Level::Debug);
  // The parameter values flow into places where a message might quote them: a mapping name,
  // Fn::Sub, a computed Ref, a condition and a branch of Fn::If. Neither default names a mapping,
  // since M is the only one.
  auto m = build(R"({
    "Parameters": {
      "Secret": {"Type": "String", "NoEcho": true, "Default": "hunter2"},
      "Plain": {"Type": "String", "Default": "plainvalue7", "AllowedValues": ["plainvalue7", "othervalue8"]}},
    "Mappings": {"M": {"a": {"b": "c"}}},
    "Conditions": {"IsPlain": {"Fn::Equals": [{"Ref": "Plain"}, "plainvalue7"]}},
    "Resources": {
      "T": {"Type": "AWS::SNS::Topic", "Properties": {
        "TopicName": {"Fn::FindInMap": [{"Ref": "Secret"}, "a", "b"]},
        "DisplayName": {"Fn::FindInMap": [{"Ref": "Plain"}, "a", "b"]},
        "KmsMasterKeyId": {"Fn::Sub": "${Secret}-${Plain}"},
        "Tags": [{"Key": {"Ref": {"Fn::Sub": "${Plain}"}}, "Value": {"Fn::If": ["IsPlain", {"Ref": "Secret"}, "x"]}}]}}}
  })");
  ASSERT_TRUE(m);
  const auto records = sink.records();
  // With no records the loop below would pass without checking anything.
  ASSERT_FALSE(records.empty());
  // Shows that the failed mapping lookup really was logged; without it the value checks could pass
  // merely because that message was never written.
  bool mapping_warned = false;
  for (const auto& r : records) {
    EXPECT_EQ(r.message.find("hunter2"), std::string::npos) << r.target << ": " << r.message;
    EXPECT_EQ(r.message.find("plainvalue7"), std::string::npos) << r.target << ": " << r.message;
    // This value occurs only in AllowedValues, so listing a parameter's choices in a message would
    // fail here.
    EXPECT_EQ(r.message.find("othervalue8"), std::string::npos) << r.target << ": " << r.message;
    mapping_warned = mapping_warned || r.message.starts_with("FindInMap references a non-existent mapping at '");
  }
  EXPECT_TRUE(mapping_warned);
}

}  // namespace
