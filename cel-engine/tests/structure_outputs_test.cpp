// Output steps: names, missing values, the references outputs make, and export names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;
using structure_test::Lines;
using structure_test::run_steps;

// Checks what the output steps report about names, missing values, export names and references, by
// running selected steps on YAML templates and comparing their finding lines. This helper puts a
// single bucket in front of the given outputs, which must be indented by two spaces to land under
// the Outputs key. The reference tests write out their whole template instead, because their
// result depends on which resources, parameters and transforms it declares.
std::string with_outputs(const std::string& outputs_yaml) {
  return "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\nOutputs:\n" + outputs_yaml;
}

TEST(StructureOutputs, NamesAreAlphanumericExceptLoopNamesAndBoundedInBytes) {
  const std::string n230(230, 'a');
  const std::string n256(256, 'b');
  // Fn::ForEach::Loop gives no finding in spite of its colons, while the hyphen in Bad-Name does.
  // The two long names are plain letters, so they are reported for length alone: 230 bytes as
  // approaching the limit, 256 as above 255.
  const auto lines = run_steps(with_outputs("  Good1:\n    Value: x\n  Bad-Name:\n    Value: x\n"
                                            "  Fn::ForEach::Loop:\n    Value: x\n  " +
                                            n230 + ":\n    Value: x\n  " + n256 + ":\n    Value: x\n"),
                               {st::step_output_names});
  EXPECT_EQ(lines, (Lines{
                       "F6004 | Outputs/Bad-Name | Output name 'Bad-Name' must be alphanumeric",
                       "I6011 | Outputs/" + n230 + " | Output name '" + n230 + "' is approaching maximum length of 255",
                       "F6011 | Outputs/" + n256 + " | Output name '" + n256 + "' exceeds maximum length of 255",
                   }));
}

TEST(StructureOutputs, ValuesAndExportNames) {
  // The value step looks for presence, not content: EmptyValue has a Value, if an empty one, and
  // is not reported. The export step is the reverse and objects to an empty name. A name computed
  // by Fn::Sub is not empty text and passes.
  const auto lines = run_steps(with_outputs(R"(  NoValue:
    Description: nothing here
  EmptyValue:
    Value: ""
  EmptyExport:
    Value: x
    Export:
      Name: ""
  ComputedExport:
    Value: x
    Export:
      Name: !Sub "${AWS::StackName}"
  NamedExport:
    Value: x
    Export:
      Name: named
)"),
                               {st::step_output_values, st::step_output_export_names});
  EXPECT_EQ(lines, (Lines{
                       "F0040 | Outputs/NoValue | Output 'NoValue' is missing required 'Value' property",
                       "F6005 | Outputs/EmptyExport/Export/Name | Output 'EmptyExport' Export Name must not be empty",
                   }));
}

TEST(StructureOutputs, ReferencesMadeByOutputs) {
  // The bucket's own GetAtt on Ghost is there to show that this step leaves references made by
  // resources alone: no expected line mentions it. CustomAttr, NestedAttr and ProductAttr read
  // attributes that cannot be checked against a fixed list, and they stay silent too.
  const auto lines = run_steps(R"(
Parameters:
  Env:
    Type: String
Conditions:
  C: !Equals [!Ref Env, a]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: !GetAtt Ghost.Arn
  Ipam:
    Type: AWS::EC2::IPAM
  Custom:
    Type: Custom::Thing
    Properties:
      ServiceToken: arn:aws:lambda:us-east-1:123456789012:function:f
  Nested:
    Type: AWS::CloudFormation::Stack
    Properties:
      TemplateURL: https://example.com/t.yaml
  Product:
    Type: AWS::ServiceCatalog::CloudFormationProvisionedProduct
    Properties:
      ProductName: p
      ProvisioningArtifactName: v1
Outputs:
  BadAttr:
    Value: !GetAtt Bucket.Nope
  CustomAttr:
    Value: !GetAtt Custom.Anything
  NestedAttr:
    Value: !GetAtt Nested.Outputs.Foo
  ProductAttr:
    Value: !GetAtt Product.Outputs.Foo
  Direct:
    Value: !GetAtt Ipam.ScopeCount
  Joined:
    Value: !Join ["", [!GetAtt Ipam.ScopeCount]]
  InIf:
    Value: !If [C, !GetAtt Ipam.ScopeCount, x]
  InList:
    Value: [!GetAtt Ipam.ScopeCount]
  StringAttr:
    Value: !GetAtt Ipam.Arn
  Missing:
    Value: !GetAtt Ghost2.Arn
  Subs:
    Value: !Sub "${Bucket}-${Env}-${AWS::Region}-${AWS::URLSuffix}-${Undeclared}"
)",
                               {st::step_output_references});
  // Stops the test when nothing was reported, since the next lines read the first element and form
  // a range that starts after it.
  ASSERT_FALSE(lines.empty());
  // Only the start of this message is compared, because the rest lists further attributes of the
  // resource type. The path ends in 1, the position of the attribute name within the GetAtt.
  EXPECT_TRUE(lines[0].starts_with("F6101 | Outputs/BadAttr/Value.Fn::GetAtt.1 | 'Nope' is not one of ['Arn', "))
      << lines[0];
  // The integer attribute is reported when used directly, inside Fn::Join and in an Fn::If branch,
  // but not in InList, where it sits in a plain list. The path spells out the nesting:
  // Fn::Join.1.0 is the first entry of the join's second argument. Missing ends in 0, the resource
  // name. In Subs, the resource, the parameter and both pseudo-parameters resolve, which leaves
  // Undeclared.
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{
                "F6101 | Outputs/Direct/Value.Fn::GetAtt | Output 'Direct': GetAtt 'Ipam.ScopeCount' returns type "
                "'integer', not 'string'",
                "F6101 | Outputs/Joined/Value.Fn::Join.1.0.Fn::GetAtt | Output 'Joined': GetAtt 'Ipam.ScopeCount' "
                "returns type 'integer', not 'string'",
                "F6101 | Outputs/InIf/Value.Fn::If.1.Fn::GetAtt | Output 'InIf': GetAtt 'Ipam.ScopeCount' returns "
                "type 'integer', not 'string'",
                "F6101 | Outputs/Missing/Value.Fn::GetAtt.0 | GetAtt 'Ghost2.Arn' references a resource that does "
                "not exist",
                "F6101 | Outputs/Subs/Value.Fn::Sub | Fn::Sub variable '${Undeclared}' does not reference a valid "
                "resource, parameter, or pseudo-parameter",
            }));
}

TEST(StructureOutputs, MissingResourcesAreNotJudgedWhenTheTemplateIsNotExpanded) {
  const std::string outputs = "Outputs:\n  Missing:\n    Value: !GetAtt Ghost.Arn\n";
  struct Case {
    const char* label;
    std::string text;
  };
  // In both templates an output names a resource that the text does not declare, which would
  // normally be a finding. Here it may come from elsewhere: from the module, or from the
  // serverless transform, which generates FnRole for the function Fn. An empty result is therefore
  // expected.
  const std::vector<Case> cases = {
      {"module resource",
       "Resources:\n  Mod:\n    Type: My::Org::Thing::MODULE\n  Bucket:\n    Type: AWS::S3::Bucket\n" + outputs},
      {"serverless implicit resource",
       "Transform: AWS::Serverless-2016-10-31\nResources:\n  Fn:\n    Type: AWS::Serverless::Function\n"
       "    Properties:\n      Runtime: python3.12\n      Handler: a.b\n      CodeUri: s3://b/k\n"
       "Outputs:\n  Role:\n    Value: !GetAtt FnRole.Arn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run_steps(c.text, {st::step_output_references}), Lines{});
  }
}

}  // namespace
