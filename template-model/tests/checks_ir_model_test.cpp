// The template-language checks as the semantic-model build runs them: findings of every
// step in the build's order, and the model fields the checks fill.
#include <gtest/gtest.h>

#include "check_fixture.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace {

using namespace check_fixture;
namespace model = formwork::template_model::model;

// Turns a failed parse into an exception, so a test body never goes on without a model; gtest
// reports the throw as a failure that carries the parser's error text.
std::shared_ptr<const model::SemanticModel> build_shared_model(std::string_view text) {
  auto parsed = model::SemanticModel::parse(text);
  if (!parsed.ok()) throw std::runtime_error(parsed.error().display());
  return std::move(parsed).value();
}

// The defects of the given rules only, in model order.
std::vector<std::string> rows_of(const model::SemanticModel& m, std::initializer_list<std::string_view> rules) {
  // The outer loop runs over the defects, so the order in which a caller lists the rules has no
  // effect on the result. The inner loop does not stop at a match, so a rule id listed twice would
  // give its rows twice.
  std::vector<std::string> out;
  for (const auto& d : m.defects)
    for (std::string_view r : rules)
      if (d.rule_id == r) out.push_back(row(d));
  return out;
}

// Two tests below share this text, so a changed entry affects both the expected rows and the
// expected fields. The condition Missing is used by Port but not declared under Conditions, and no
// Transform is declared, which is what makes Fn::Length in Size a finding.
constexpr const char* TEMPLATE = R"(Parameters:
  Zone: {Type: String, Default: AWS::Region}
Mappings:
  M:
    k: {a: AWS::AccountId}
Conditions:
  Known: {Fn::And: [{Fn::Contains: [[a], b]}, {Condition: Other}]}
  Other: {Fn::Equals: [a, b]}
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    CreationPolicy: {Fn::Sub: x}
    Properties:
      MasterUserPassword: "{{resolve:ssm-secure:x}}"
      DBName: {Fn::Join: [{Ref: Zone}, [a]]}
      Port: {Fn::If: [Missing, 1, 2]}
      Size: {Fn::Length: [a]}
      Tags: [{Key: k, Value: "{{resolve:ssm-secure:x}}"}]
      Flag: {Fn::If: [Known, a, b]}
Outputs:
  Region:
    Value: AWS::Region
  Joined:
    Value: {Fn::Join: ["", [a, b]]}
  Embedded:
    Value: "${Zone}"
    Export: {Name: "{{resolve:ssm:x}}"}
)";

TEST(ModelChecks, FindingsFollowTheBuildOrder) {
  auto m = build_shared_model(TEMPLATE);
  // The text starts with three separators and the lambda keeps only the last one. With the path
  // Outputs/Region/Value the row starts W1054||Outputs/Region/Value|Found; without a path it
  // starts W1054|||Found.
  const std::string pseudo = "|||Found a string '{0}' that appears to be a pseudo parameter reference; use 'Ref: {0}' instead";
  auto w1054 = [&](const std::string& v, const std::string& path = "") {
    std::string s = "W1054||" + path + pseudo.substr(2);
    // The message holds the placeholder twice, so one replacement is not enough. The loop ends
    // because the value put in does not itself contain the placeholder.
    for (std::size_t p; (p = s.find("{0}")) != std::string::npos;) s.replace(p, 3, v);
    return s;
  };
  EXPECT_EQ(rows_of(*m, {"E9101", "E1022", "F1030", "F1101", "E1027", "E1052", "E1028", "W1054", "E1029"}),
            (std::vector<std::string>{
                "E9101||Conditions/Known/Fn::And/0|'Fn::Contains' is not allowed inside 'Fn::And'",
                "E1022|Db|Properties.DBName.Fn::Join.0|'Ref' is not supported as an argument to 'Fn::Join'",
                "F1030|Db|Properties.Size|Fn::Length requires the AWS::LanguageExtensions transform, but it is not declared. Add 'Transform: AWS::LanguageExtensions' to use it",
                "F1101|Db|CreationPolicy|Fn::Sub is not supported as a top-level CreationPolicy value; CreationPolicy must be an object or Fn::If returning an object",
                "E1027|Db|Properties.Tags.0.Value|Dynamic reference '{{resolve:ssm-secure:x}}' to SSM secure strings can only be used in resource properties",
                "E1052||Outputs/Embedded/Export/Name|Dynamic reference '{{resolve:ssm:x}}' to SSM parameters is not allowed here",
                "E1028|Db|Properties.Port.Fn::If.0|Fn::If condition 'Missing' does not exist in Conditions section",
                w1054("AWS::Region", "Outputs/Region/Value"),  // the output's string
                w1054("AWS::Region"),     // the parameter default
                w1054("AWS::AccountId"),  // the mapping value
                "E1029||Outputs/Embedded/Value|Found an embedded parameter '${Zone}' outside of an 'Fn::Sub' at "
                "Outputs/Embedded/Value",
            }));
  EXPECT_TRUE(m->is_incomplete());
}

TEST(ModelChecks, FieldsFilledByTheChecks) {
  auto m = build_shared_model(TEMPLATE);
  // Port uses Missing before Flag uses Known, so the expected list is in name order, not template
  // order. An undeclared condition is recorded as well.
  EXPECT_EQ(m->fn_if_conditions, (std::vector<std::string>{"Known", "Missing"}));
  // The path of the output keeps its slashes and the function name follows after a dot. The other
  // Fn::Join, in DBName of Db, is not listed.
  EXPECT_EQ(m->output_empty_joins, (std::vector<std::string>{"Outputs/Joined/Value.Fn::Join"}));
}

TEST(ModelChecks, CleanTemplateHasNoCheckFindings) {
  // Repeats constructs of the faulty template in forms that are accepted: Fn::Length with the
  // transform declared, CreationPolicy as an Fn::If that returns objects, and the secure reference
  // in MasterUserPassword but not in a tag.
  auto m = build_shared_model(R"(Transform: AWS::LanguageExtensions
Conditions:
  IsProd: {Fn::Equals: [{Ref: AWS::Region}, us-east-1]}
Resources:
  Db:
    Type: AWS::RDS::DBInstance
    CreationPolicy: {Fn::If: [IsProd, {ResourceSignal: {Count: 1}}, {AutoScalingCreationPolicy: {}}]}
    Properties:
      MasterUserPassword: "{{resolve:ssm-secure:x}}"
      AvailabilityZone: {Fn::Select: [{Fn::Length: [a]}, {Fn::GetAZs: ""}]}
      DBName: {Fn::ToJsonString: {k: v}}
      Port: {Fn::If: [IsProd, 1, 2]}
Outputs:
  Name:
    Value: {Ref: Db}
)");
  // Compares the whole defect list, not chosen rules, so a finding of any rule on this template
  // fails the test.
  EXPECT_EQ(rows(m->defects), std::vector<std::string>{});
  // IsProd is used by both CreationPolicy and Port but is recorded once.
  EXPECT_EQ(m->fn_if_conditions, (std::vector<std::string>{"IsProd"}));
}

}  // namespace
