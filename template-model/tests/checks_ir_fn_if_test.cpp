// Conditions named by Fn::If, pseudo-parameter names written as strings and embedded
// "${...}" placeholders in outputs, with the model fields these checks fill.
#include <gtest/gtest.h>

#include "check_fixture.hpp"
#include "formwork/template_model/checks/fn_if_checks.hpp"

namespace {

using namespace check_fixture;
namespace ck = formwork::template_model::checks;
using ObservationMap = std::unordered_map<std::string, tm::model::ResourceDiagnostics>;

struct CheckRun {
  ck::FnIfCheckResult result;
  std::vector<tm::ParseDefect> defects;
};

CheckRun run_checks(const Loaded& l, const ObservationMap& observations = {}, std::vector<std::string> outputs = {}) {
  CheckRun r;
  ck::FnIfCheckInputs in{l.ir.arena,         l.ir.spans,   l.conditions->conditions(), l.params.parameters,
                         observations,       outputs,      false,                      tm::NO_NODE};
  r.result = ck::run_fn_if_and_pseudo_parameter_checks(in, r.defects);
  return r;
}

std::string missing(const std::string& res, const std::string& path, const std::string& name) {
  return "E1028|" + res + "|" + path + "|Fn::If condition '" + name + "' does not exist in Conditions section";
}

TEST(FnIfChecks, ConditionNamesMustExist) {
  Loaded l = load(R"(Conditions:
  Known: {Fn::Equals: [a, b]}
  Uses: {Fn::If: [Missing, {Fn::Equals: [a, a]}, {Condition: Known}]}
Resources:
  B:
    Type: T
    Properties:
      A: {Fn::If: [Missing, a, b]}
      B: {Fn::If: [Known, a, b]}
      C: {Fn::If: [zeta, a, {Fn::If: [Known, a, b]}]}
      D: {Fn::If: [{Fn::Equals: [a, b]}, x, y]}
)");
  CheckRun r = run_checks(l);
  EXPECT_EQ(rows(r.defects),
            (std::vector<std::string>{missing("B", "Properties.A.Fn::If.0", "Missing"),
                                      missing("B", "Properties.C.Fn::If.0", "zeta")}));
  // The finding sits at the condition argument as the reader recorded it.
  ASSERT_EQ(r.defects.size(), 2u);
  EXPECT_EQ(span_text(r.defects[0].span), span_text(*l.ir.spans.find("Resources/B/Properties/A/Fn::If/0")));
  EXPECT_FALSE(r.defects[0].span.is_none());
  // Sorted by bytes, no repeats, names under Conditions and missing names included, no
  // inline condition.
  EXPECT_EQ(r.result.fn_if_conditions, (std::vector<std::string>{"Known", "Missing", "zeta"}));
}

TEST(FnIfChecks, TemplateWithoutConditionsAndPlainDataForm) {
  // Without a Conditions section every named Fn::If outside that section is reported; an
  // Fn::If that the intermediate form keeps as a plain one-member mapping is read too.
  tm::Arena arena;
  auto& paths = arena.paths();
  tm::PathId p_obj = paths.intern("Resources/B/Metadata/M");
  tm::PathId p_args = paths.intern("Resources/B/Metadata/M/Fn::If");
  tm::PathId p_name = paths.intern("Resources/B/Metadata/M/Fn::If/0");
  tm::NodeId name = arena.alloc({p_name, tm::Node(tm::Node::String{"Gone"}), tm::SourceSpan{3, 4, 3, 8}});
  tm::NodeId args = arena.alloc({p_args, tm::Node(tm::Node::Array{{name}}), tm::SourceSpan::none()});
  arena.alloc({p_obj, tm::Node(tm::Node::Object{{{"Fn::If", args}}}), tm::SourceSpan::none()});
  tm::PathId p_cond = paths.intern("Conditions/X");
  tm::NodeId cond_name = arena.alloc({paths.intern("Conditions/X/Fn::If/0"), tm::Node(tm::Node::String{"Also"}), tm::SourceSpan::none()});
  tm::NodeId cond_args = arena.alloc({paths.intern("Conditions/X/Fn::If"), tm::Node(tm::Node::Array{{cond_name}}), tm::SourceSpan::none()});
  arena.alloc({p_cond, tm::Node(tm::Node::Object{{{"Fn::If", cond_args}}}), tm::SourceSpan::none()});
  tm::SpanMap spans(arena.paths_ptr());
  Loaded empty = load("Resources: {}\n");
  std::vector<std::string> names;
  std::vector<tm::ParseDefect> defects;
  ck::check_fn_if_conditions(arena, spans, empty.conditions->conditions(), names, defects);
  ASSERT_EQ(rows(defects), (std::vector<std::string>{missing("B", "Metadata.M.Fn::If.0", "Gone")}));
  EXPECT_EQ(span_text(defects[0].span), "3:4-3:8");
  EXPECT_EQ(names, (std::vector<std::string>{"Gone", "Also"}));
}

TEST(FnIfChecks, PseudoParameterStringsAndEmbeddedParameters) {
  Loaded l = load(R"(Parameters:
  Zed: {Type: String, Default: AWS::Region}
  Alpha: {Type: String, Default: AWS::StackName}
  Lower: {Type: String, Default: aws::region}
  Blank: {Type: String, Default: "AWS::Region "}
Mappings:
  M:
    k: {a: AWS::AccountId, Ref: AWS::Region}
Conditions:
  C: {Fn::Equals: [AWS::Partition, {Ref: AWS::Region}]}
Resources:
  B:
    Type: T
    Properties: {A: AWS::AccountId}
Outputs:
  O: {Value: x}
)");
  ObservationMap obs;
  obs["__output__O"].raw_pseudo_params = {{"Outputs/O/Value", "AWS::URLSuffix"}, {"Outputs/O/Value", "AWS::AccountId"}};
  obs["__output__O"].unsubstituted_variables = {{"Outputs/O/Value", "${Name}"}};
  obs["__output__O"].empty_joins = {"Outputs/O/Value"};
  obs["__output__A"].unsubstituted_variables = {{"Outputs/A/Value", "${Zed}"}};
  obs["__output__A"].empty_joins = {"Outputs/A/Value"};
  // Records of resources are not reported here.
  obs["B"].raw_pseudo_params = {{"Properties.A", "AWS::AccountId"}};
  obs["B"].unsubstituted_variables = {{"Properties.A", "${X}"}};
  obs["B"].empty_joins = {"Properties.A"};
  CheckRun r = run_checks(l, obs, {"O", "A"});

  auto pseudo = [](const std::string& v, const std::string& path = "") {
    return "W1054||" + path + "|Found a string '" + v + "' that appears to be a pseudo parameter reference; use 'Ref: " +
           v + "' instead";
  };
  EXPECT_EQ(rows(r.defects),
            (std::vector<std::string>{
                // outputs, by path then value, at the place in the output's value
                pseudo("AWS::AccountId", "Outputs/O/Value"), pseudo("AWS::URLSuffix", "Outputs/O/Value"),
                // parameter defaults by parameter name
                pseudo("AWS::StackName"), pseudo("AWS::Region"),
                // mappings and conditions in node order; a member named Ref is passed over
                pseudo("AWS::AccountId"), pseudo("AWS::Partition"),
                // embedded parameters of outputs, by path
                "E1029||Outputs/A/Value|Found an embedded parameter '${Zed}' outside of an 'Fn::Sub' at Outputs/A/Value",
                "E1029||Outputs/O/Value|Found an embedded parameter '${Name}' outside of an 'Fn::Sub' at Outputs/O/Value"}));
  ASSERT_EQ(r.defects.size(), 8u);
  // Spans: output records and defaults through the span map, strings at their own node.
  EXPECT_EQ(span_text(r.defects[0].span), span_text(*l.ir.spans.find("Outputs/O/Value")));
  EXPECT_EQ(span_text(r.defects[2].span), span_text(*l.ir.spans.find("Parameters/Alpha/Default")));
  EXPECT_FALSE(r.defects[2].span.is_none());
  // A string of the Mappings section has no property path; it is placed where it was read.
  EXPECT_EQ(span_text(r.defects[4].span), span_text(*l.ir.spans.find("Mappings/M/k/a")));
  EXPECT_FALSE(r.defects[4].span.is_none());
  EXPECT_EQ(r.result.output_empty_joins, (std::vector<std::string>{"Outputs/O/Value", "Outputs/A/Value"}));
}

TEST(FnIfChecks, UnknownRecordedPathsGiveNoLocation) {
  Loaded l = load("Resources: {}\n");
  ObservationMap obs;
  obs["__outputs__"].raw_pseudo_params = {{"Outputs/Gone/Value", "AWS::Region"}};
  obs["__outputs__"].unsubstituted_variables = {{"Outputs/Gone/Value", "${X}"}};
  CheckRun r = run_checks(l, obs);
  ASSERT_EQ(r.defects.size(), 2u);
  EXPECT_TRUE(r.defects[0].span.is_none());
  EXPECT_TRUE(r.defects[1].span.is_none());
  EXPECT_EQ(r.defects[1].rule_id, "E1029");
  EXPECT_EQ(r.defects[1].phase, tm::DefectPhase::Parse);
}

}  // namespace
