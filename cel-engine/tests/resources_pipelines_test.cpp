// The CloudFront alias, CodeBuild service role and CodePipeline artifact checks of the
// resource-rule pass.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using native_rule_test::finding_lines;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

// Runs the whole resource pass over the template and keeps the lines of one rule. The narrowing is
// needed because one template can draw several rules: PIPELINE_TEMPLATE gives E3701, E3702 and
// E3703 findings. The tests compare the complete vector, so an extra finding of the rule, a lost
// one or a changed order each fail.
Lines pipeline_lines(std::string_view text, std::string_view rule) {
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text), rule);
}

// Aliases are judged one by one, and a bad one does not stop the check of those after it. A
// wildcard is accepted as the whole first label ('*.example.com') but not further in
// ('a.*.example.com').
TEST(ExtraPipelines, CloudFrontAliases) {
  // Alias has no default, so the first entry of Deployed has no value to judge before deployment.
  // The number 7 in Mixed stands in for an entry that is not text at all.
  constexpr std::string_view text = R"(
Parameters:
  Alias: {Type: String}
Resources:
  Mixed:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        Aliases: [www.example.com, '*.example.com', 'a.*.example.com', 7, Www.example.com, localhost, example.c]
  Deployed:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, Aliases: [!Ref Alias, Bad_Name]}
)";
  const Lines expected = {
      "E3013 | Mixed.Properties.DistributionConfig.Aliases.2 | CloudFront alias 'a.*.example.com' has wildcard in "
      "invalid position",
      "E3013 | Mixed.Properties.DistributionConfig.Aliases.4 | CloudFront alias 'Www.example.com' is not a valid "
      "domain name",
      "E3013 | Mixed.Properties.DistributionConfig.Aliases.5 | CloudFront alias 'localhost' is not a valid domain name",
      "E3013 | Mixed.Properties.DistributionConfig.Aliases.6 | CloudFront alias 'example.c' is not a valid domain name",
      // A written alias beside one only deployment decides is judged all the same.
      "E3013 | Deployed.Properties.DistributionConfig.Aliases.1 | CloudFront alias 'Bad_Name' is not a valid domain "
      "name",
  };
  EXPECT_EQ(pipeline_lines(text, "E3013"), expected);
}

// Ref on an IAM role gives the bare role name, which loses the role's path, while GetAtt on Arn
// keeps it. The check therefore has to follow the reference from the project to the role and read
// the Path written there.
TEST(ExtraPipelines, CodeBuildServiceRoles) {
  // The projects differ only in ServiceRole, so a change in the findings can only come from how
  // the role is referenced or from its Path. RootRole writes the default path '/' and BareRole
  // leaves it out; with either one a Ref loses nothing.
  constexpr std::string_view text = R"(
Resources:
  PathRole: {Type: AWS::IAM::Role, Properties: {Path: /service/, AssumeRolePolicyDocument: {}}}
  RootRole: {Type: AWS::IAM::Role, Properties: {Path: /, AssumeRolePolicyDocument: {}}}
  BareRole: {Type: AWS::IAM::Role, Properties: {AssumeRolePolicyDocument: {}}}
  ByRef:
    Type: AWS::CodeBuild::Project
    Properties: {ServiceRole: !Ref PathRole, Source: {Type: NO_SOURCE}, Artifacts: {Type: NO_ARTIFACTS}}
  ByGetAtt:
    Type: AWS::CodeBuild::Project
    Properties: {ServiceRole: !GetAtt PathRole.Arn, Source: {Type: NO_SOURCE}, Artifacts: {Type: NO_ARTIFACTS}}
  Root:
    Type: AWS::CodeBuild::Project
    Properties: {ServiceRole: !Ref RootRole, Source: {Type: NO_SOURCE}, Artifacts: {Type: NO_ARTIFACTS}}
  Bare:
    Type: AWS::CodeBuild::Project
    Properties: {ServiceRole: !Ref BareRole, Source: {Type: NO_SOURCE}, Artifacts: {Type: NO_ARTIFACTS}}
)";
  // The finding sits on the project that holds the Ref, not on the role, and quotes the role's
  // logical ID and Path. ByGetAtt uses the same PathRole and stays silent, which shows that the
  // path alone is no fault.
  const Lines expected = {
      "E3050 | ByRef.Properties.ServiceRole | Ref to IAM role 'PathRole' with Path '/service/' - use GetAtt "
      "PathRole.Arn instead",
  };
  EXPECT_EQ(pipeline_lines(text, "E3050"), expected);
}

// Shared by the tests for artifact names, counts and template paths, so an edit to one action can
// move the expectations of all three. For example, 'Again' repeats the output Out (E3701), has two
// outputs (E3702) and has a TemplatePath that matches its input, so it must give no E3703.
constexpr std::string_view PIPELINE_TEMPLATE = R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Names:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: r
      Stages:
        - Name: Source
          Actions:
            - Name: Fetch
              ActionTypeId: {Owner: AWS, Category: Source, Provider: S3, Version: '1'}
              InputArtifacts: [{Name: Nowhere}]
              OutputArtifacts: [{Name: Src}]
        - Name: Build
          Actions:
            - Name: Compile
              ActionTypeId: {Owner: AWS, Category: Build, Provider: CodeBuild, Version: '1'}
              InputArtifacts: [{Name: Src}, {Name: Later}]
              OutputArtifacts: [{Name: Out}]
            - Name: Self
              ActionTypeId: {Owner: AWS, Category: Build, Provider: CodeBuild, Version: '1'}
              InputArtifacts: [{Name: Own}]
              OutputArtifacts: [{Name: Own}]
        - Name: Deploy
          Actions:
            - Name: Again
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: CloudFormation, Version: '1'}
              InputArtifacts: [{Name: Out}]
              OutputArtifacts: [{Name: Out}, {Name: Later}]
              Configuration: {TemplatePath: 'Out::template.yaml'}
            - Name: Elsewhere
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: CloudFormation, Version: '1'}
              InputArtifacts: [{Name: Src}]
              Configuration: {TemplatePath: 'Build::template.yaml'}
            - Name: Bare
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: CloudFormation, Version: '1'}
              Configuration: {TemplatePath: 'Src::template.yaml'}
            - Name: NoSeparator
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: CloudFormation, Version: '1'}
              Configuration: {TemplatePath: template.yaml}
  Counts:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: r
      Stages:
        - Name: Source
          Actions:
            - Name: Maybe
              ActionTypeId: {Owner: AWS, Category: Source, Provider: S3, Version: '1'}
              OutputArtifacts: !If [IsProd, [{Name: Src}], !Ref AWS::NoValue]
        - Name: Build
          Actions:
            - Name: NoInputs
              ActionTypeId: {Owner: AWS, Category: Build, Provider: CodeBuild, Version: '1'}
            - Name: Many
              ActionTypeId: {Owner: AWS, Category: Build, Provider: CodeBuild, Version: '1'}
              InputArtifacts: [{Name: a}, {Name: b}, {Name: c}, {Name: d}, {Name: e}, {Name: f}]
            - Name: Custom
              ActionTypeId: {Owner: Custom, Category: Deploy, Provider: Jenkins, Version: '1'}
)";

// In the Names pipeline, 'Self' may read Own because its output is already recorded when its
// inputs are looked up. 'Nowhere' passes only because 'Fetch' is in the first stage. 'Later' is
// written by 'Again' in Deploy, too late for 'Compile' in Build. 'Again' then records Out a second
// time, which gives the duplicate finding.
TEST(ExtraPipelines, ArtifactNames) {
  // Outputs are recorded before the action's own inputs; inputs of the first stage are not
  // examined; a later stage's output does not define an earlier input.
  const Lines expected = {
      "E3701 | Names | InputArtifact 'Later' in stage 'Build' action 'Compile' does not reference a previously "
      "defined OutputArtifact",
      "E3701 | Names | Duplicate OutputArtifact name 'Out'",
  };
  // The conditional output of 'Counts' no longer hides the literal inputs beside it: none of
  // them was defined before.
  Lines all = expected;
  // One finding for each input of 'Many', in list order. They follow those of Names because Counts
  // is the later resource in the template.
  for (const char* name : {"a", "b", "c", "d", "e", "f"})
    all.push_back(fmt::format("E3701 | Counts | InputArtifact '{}' in stage 'Build' action 'Many' does not reference "
                              "a previously defined OutputArtifact",
                              name));
  EXPECT_EQ(pipeline_lines(PIPELINE_TEMPLATE, "E3701"), all);
}

// Inputs and outputs are counted separately against the limits of the owner, category and provider
// together. 'Fetch' breaks the upper input limit of an S3 source, which is 0, and 'NoInputs' the
// lower one of CodeBuild, which is 1. 'Maybe' stands before 'NoInputs' in the template but is
// expected last, since its finding holds in one branch only.
TEST(ExtraPipelines, ArtifactCounts) {
  // The Fn::If over a list and AWS::NoValue has the counts 0 and 1: one finding, for 0 (after
  // the issues every branch has).
  const Lines expected = {
      "E3702 | Names | Action 'Fetch' (AWS/Source/S3) has 1 input artifacts, expected at most 0",
      "E3702 | Names | Action 'Again' (AWS/Deploy/CloudFormation) has 2 output artifacts, expected at most 1",
      "E3702 | Counts | Action 'NoInputs' (AWS/Build/CodeBuild) has 0 input artifacts, expected at least 1",
      "E3702 | Counts | Action 'Many' (AWS/Build/CodeBuild) has 6 input artifacts, expected at most 5",
      "E3702 | Counts | Action 'Maybe' (AWS/Source/S3) has 0 output artifacts, expected at least 1",
  };
  EXPECT_EQ(pipeline_lines(PIPELINE_TEMPLATE, "E3702"), expected);
}

// The limits of the deploy, Jenkins and Alexa action kinds, at and beyond their bounds; the
// Step Functions and source-connection kinds have no entry and are not checked.
TEST(ExtraPipelines, ArtifactCountsOfFurtherActionKinds) {
  // The inputs a to f of 'JenkinsBuild' are produced by no action here. That does not matter to
  // this test, which reads E3702 alone: counts do not depend on whether a name was defined.
  constexpr std::string_view text = R"(
Resources:
  Kinds:
    Type: AWS::CodePipeline::Pipeline
    Properties:
      RoleArn: r
      Stages:
        - Name: Source
          Actions:
            - Name: Connection
              ActionTypeId: {Owner: AWS, Category: Source, Provider: CodeStarSourceConnection, Version: '1'}
              InputArtifacts: [{Name: i}]
              OutputArtifacts: [{Name: o1}, {Name: o2}]
        - Name: Work
          Actions:
            - Name: OpsWorksNone
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: OpsWorks, Version: '1'}
            - Name: OpsWorksOne
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: OpsWorks, Version: '1'}
              InputArtifacts: [{Name: o1}]
            - Name: Catalog
              ActionTypeId: {Owner: AWS, Category: Deploy, Provider: ServiceCatalog, Version: '1'}
              InputArtifacts: [{Name: o1}, {Name: o2}]
              OutputArtifacts: [{Name: c1}]
            - Name: JenkinsBuild
              ActionTypeId: {Owner: Custom, Category: Build, Provider: Jenkins, Version: '1'}
              InputArtifacts: [{Name: a}, {Name: b}, {Name: c}, {Name: d}, {Name: e}, {Name: f}]
              OutputArtifacts: [{Name: j1}, {Name: j2}, {Name: j3}, {Name: j4}, {Name: j5}]
            - Name: JenkinsBare
              ActionTypeId: {Owner: Custom, Category: Build, Provider: Jenkins, Version: '1'}
            - Name: JenkinsTest
              ActionTypeId: {Owner: Custom, Category: Test, Provider: Jenkins, Version: '1'}
              OutputArtifacts: [{Name: t1}, {Name: t2}, {Name: t3}, {Name: t4}, {Name: t5}, {Name: t6}]
            - Name: Alexa
              ActionTypeId: {Owner: ThirdParty, Category: Deploy, Provider: AlexaSkillsKit, Version: '1'}
              InputArtifacts: [{Name: o1}, {Name: o2}, {Name: c1}]
              OutputArtifacts: [{Name: s1}]
            - Name: AlexaTwo
              ActionTypeId: {Owner: ThirdParty, Category: Deploy, Provider: AlexaSkillsKit, Version: '1'}
              InputArtifacts: [{Name: o1}, {Name: o2}]
            - Name: StateMachine
              ActionTypeId: {Owner: AWS, Category: Invoke, Provider: StepFunctions, Version: '1'}
              InputArtifacts: [{Name: o1}, {Name: o2}]
              OutputArtifacts: [{Name: m1}, {Name: m2}]
)";
  // Actions exactly at a bound must be missing from this list: 'OpsWorksOne' with one input,
  // 'AlexaTwo' with two, and the five outputs of 'JenkinsBuild' beside its six inputs.
  // 'JenkinsBare' shows that Jenkins has no lower limit. 'Catalog' and 'Alexa' break both sides
  // and get two findings each, input before output.
  const Lines expected = {
      "E3702 | Kinds | Action 'OpsWorksNone' (AWS/Deploy/OpsWorks) has 0 input artifacts, expected at least 1",
      "E3702 | Kinds | Action 'Catalog' (AWS/Deploy/ServiceCatalog) has 2 input artifacts, expected at most 1",
      "E3702 | Kinds | Action 'Catalog' (AWS/Deploy/ServiceCatalog) has 1 output artifacts, expected at most 0",
      "E3702 | Kinds | Action 'JenkinsBuild' (Custom/Build/Jenkins) has 6 input artifacts, expected at most 5",
      "E3702 | Kinds | Action 'JenkinsTest' (Custom/Test/Jenkins) has 6 output artifacts, expected at most 5",
      "E3702 | Kinds | Action 'Alexa' (ThirdParty/Deploy/AlexaSkillsKit) has 3 input artifacts, expected at most 2",
      "E3702 | Kinds | Action 'Alexa' (ThirdParty/Deploy/AlexaSkillsKit) has 1 output artifacts, expected at most 0",
  };
  EXPECT_EQ(pipeline_lines(text, "E3702"), expected);
}

// The text before '::' in TemplatePath must name one of the same action's InputArtifacts. 'Again'
// reads Out and writes 'Out::template.yaml', so it passes. A path without '::', as in
// 'NoSeparator', names no artifact and is left alone.
TEST(ExtraPipelines, TemplatePaths) {
  // The message does not name the action: the first line comes from 'Elsewhere', whose prefix
  // Build is a stage and not an artifact, the second from 'Bare'. Src is an output of an earlier
  // stage, but 'Bare' lists no inputs, so being defined somewhere in the pipeline is not enough.
  const Lines expected = {
      "E3703 | Names | TemplatePath artifact 'Build' is not one of the InputArtifacts",
      "E3703 | Names | TemplatePath artifact 'Src' is not one of the InputArtifacts",
  };
  EXPECT_EQ(pipeline_lines(PIPELINE_TEMPLATE, "E3703"), expected);
}

}  // namespace
