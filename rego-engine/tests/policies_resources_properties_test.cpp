// The cross-type property, lifecycle attribute and resource type policies of the resources
// package, run alone.
#include <gtest/gtest.h>

#include <string>

#include "policies_resource_checks_support.hpp"

namespace {

using rego_resource_policies_test::policy_lines;
using rego_resource_policies_test::PolicyCase;

// Checks resource policies by running small CloudFormation templates through policy_lines and
// comparing the finding lines that come back for a chosen set of rule ids. The table-driven tests
// pass named templates and their expected lines to run_property_cases; the others call
// policy_lines directly, on text that is generated, spliced together or used twice. An expected
// line reads rule, resource, property path and message, separated by bars. Whole lists are
// compared, so a surplus finding fails a test just as a lost one does, and the lines must stand in
// the order policy_lines returns them. No state passes from one test to another.
void run_property_cases(const std::vector<PolicyCase>& cases, const std::set<std::string>& rules) {
  for (const auto& c : cases) {
    // Each case shares the assertion below, so without the trace a failure would not tell which
    // template it came from.
    SCOPED_TRACE(c.name);
    // EXPECT_EQ does not end the test, so one wrong case still lets the later ones run and report.
    // An empty expected list is a real check: the template must yield no line for the given rules.
    EXPECT_EQ(policy_lines(c.text, rules), c.expected);
  }
}

// Builds a template with one resource whose properties are named P1 to Pn, so the names are
// distinct and no YAML key repeats. With n = 2 the block ends in "P1: v" and "P2: v"; with n = 0
// the loop adds nothing and Properties is left without a value.
std::string resource_with_properties(int n) {
  std::string text = "Resources:\n  Handle:\n    Type: AWS::CloudFormation::WaitConditionHandle\n    Properties:\n";
  // The six spaces nest the entries under Properties, which is indented by four; fewer would move
  // them out of that block.
  for (int i = 1; i <= n; ++i) text += "      P" + std::to_string(i) + ": v\n";
  return text;
}

// AWS publishes no limit on the number of a resource's properties, so no count is an error.
TEST(ResourcePoliciesProperties, NoLimitOnThePropertyCount) {
  // The names P1 to P60 are made up, so E3010 is the one rule asked for and findings about the
  // names themselves play no part in the result.
  EXPECT_EQ(policy_lines(resource_with_properties(60), {"E3010"}), std::vector<std::string>{});
}

// A type is judged unknown only where its namespace makes that certain. Custom::Thing, a type
// ending in ::MODULE and the third-party Acme::Widget::Thing all pass, while AWS::S3::Buckets is
// reported because it stands in the AWS namespace and names no known type. In the second case the
// template names a macro as its Transform, and AWS::S3::Object then goes unreported.
TEST(ResourcePoliciesProperties, UnknownResourceTypes) {
  // The path between the second and third bar is blank in the expected line, since the finding
  // concerns the resource as a whole and not one of its properties.
  run_property_cases(
      {
          {"namespaces", R"(
Resources:
  Custom: {Type: Custom::Thing, Properties: {ServiceToken: t}}
  Module: {Type: My::Org::Thing::MODULE}
  Registry: {Type: Acme::Widget::Thing}
  Known: {Type: AWS::S3::Bucket}
  Misspelt: {Type: AWS::S3::Buckets}
)",
           {"F3006 | Misspelt |  | Unknown resource type 'AWS::S3::Buckets'"}},
          {"a macro may consume types of its own", R"(
Transform: S3Objects
Resources:
  Object: {Type: AWS::S3::Object}
)",
           {}},
      },
      {"F3006"});
}

// One finding is made per list, for the value whose repeat comes first. In [x, 7, y, 7, x] the
// second 7 is at index 3 and the second x at index 4, so 7 is named although x starts the list.
// Values are equal only within one type: "1" and 1 differ, and so do 1 and 1.0, while 2.0 twice is
// a duplicate and is printed as 2.0. Texts are printed in quotes, numbers without.
TEST(ResourcePoliciesProperties, DuplicateListValues) {
  // Some resources repeat a value and must still stay silent: the equal Tags objects, the property
  // that the schema does not have, and the lists whose repeated items are themselves lists.
  // WithRef and AttributeMember repeat the text a, but their Ref and GetAtt parts keep the whole
  // list from being judged. Paths differ with the place of the condition: Whole puts Fn::If around
  // Properties and its path holds Fn::If.1, while Chosen puts it around the list and keeps the
  // plain path Properties.SecurityGroups.
  run_property_cases(
      {
          {"first repeating value of a list that permits duplicates", R"(
Parameters:
  Sg: {Type: String}
Resources:
  Strings:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, b, a, b]}
  Distinct:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: ["1", "2"]}
  Mixed:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: ["1", 1]}
  IntegerAndFloat:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [1, 1.0]}
  FloatAndInteger:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [2.0, 2]}
  Fractions:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [1.5, 3, 1.5]}
  IntegralFloats:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [2.0, 2.0]}
  Later:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [x, 7, y, 7, x]}
  WithRef:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, a, !Ref Sg]}
  Objects:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, Tags: [{Key: k, Value: v}, {Key: k, Value: v}]}
  Unknown:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, NotInSchema: [a, a]}
)",
           {"I3037 | Fractions | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate "
            "value: 1.5",
            "I3037 | IntegralFloats | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate "
            "value: 2.0",
            "I3037 | Later | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: "
            "7",
            "I3037 | Strings | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: "
            "\"a\""}},
          // Texts beside nested lists still count; a whole Properties block chosen by a
          // condition is read in each branch, and a value Fn::Sub makes is not compared.
          {"lists of lists and conditional properties", R"(
Conditions:
  C: !Equals [!Ref "AWS::Region", us-east-1]
Resources:
  Nested:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [[a], [a], a, a]}
  Lists:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [[a], [a]]}
  Whole:
    Type: AWS::EC2::Instance
    Properties: !If [C, {ImageId: ami-12345678, SecurityGroups: [c, c]}, {ImageId: ami-12345678}]
  Sub:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [!Sub "x", x]}
)",
           {"I3037 | Nested | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: "
            "\"a\"",
            "I3037 | Whole | Properties.Fn::If.1.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: "
            "\"c\""}},
          // A list that a condition chooses is judged in each branch (the scenarios are tested
          // with the engines' agreement); a list that holds a part only deployment settles is
          // not judged, and a part the model settles does not stop the check.
          {"lists the model settles only in part", R"(
Parameters:
  Env: {Type: String, Default: prod}
Conditions:
  C: !Equals [!Ref Env, prod]
Resources:
  Chosen:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: !If [C, [a, a], [b]]}
  OptionalItem:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, a, !If [C, c, !Ref "AWS::NoValue"]]}
  ChosenMember:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, a, {Key: !If [C, x, y]}]}
  AttributeMember:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [a, a, {Key: !GetAtt Chosen.PrivateIp}]}
  JoinedMember:
    Type: AWS::EC2::Instance
    Properties: {ImageId: ami-12345678, SecurityGroups: [b, b, {Key: !Join ["", [x, y]]}]}
)",
           {"I3037 | Chosen | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate value: "
            "\"a\"",
            "I3037 | ChosenMember | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate "
            "value: \"a\"",
            "I3037 | JoinedMember | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate "
            "value: \"b\"",
            "I3037 | OptionalItem | Properties.SecurityGroups | Array property 'SecurityGroups' contains duplicate "
            "value: \"a\""}},
      },
      {"I3037"});
}

// E3016 covers two faults. On the bucket UpdatePolicy is not supported at all, whatever it holds;
// on the Auto Scaling group it is supported, so the check goes on to its value and rejects the
// text x for not being an object. CreationPolicy on the bucket falls under E3055.
TEST(ResourcePoliciesProperties, LifecycleAttributes) {
  // The two E3016 lines come before the E3055 line although the bucket's CreationPolicy is written
  // first in the template, so a new line must be placed by the order of the results and not by the
  // order of the text.
  run_property_cases(
      {
          {"creation and update policies", R"(
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    CreationPolicy: {ResourceSignal: {Count: 1}}
    UpdatePolicy: {AutoScalingRollingUpdate: {}}
  Group:
    Type: AWS::AutoScaling::AutoScalingGroup
    UpdatePolicy: x
    Properties: {MinSize: "1", MaxSize: "2", AvailabilityZones: [us-east-1a]}
)",
           {"E3016 | Bucket | UpdatePolicy | UpdatePolicy is not supported on resource type 'AWS::S3::Bucket'",
            "E3016 | Group | UpdatePolicy | 'x' is not of type 'object'",
            "E3055 | Bucket | CreationPolicy | CreationPolicy is not supported on resource type 'AWS::S3::Bucket'"}},
      },
      {"E3055", "E3016"});
}

TEST(ResourcePoliciesProperties, PackagePathsAndTagKeys) {
  run_property_cases(
      {
          {"local code paths", R"(
Resources:
  Local:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: index.js, Handler: h, Runtime: python3.12}
  Remote:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: s3://bucket/key.zip, Handler: h, Runtime: python3.12}
)",
           {"W3002 | Local | Properties.Code | This code may only work with 'package' cli command"}},
          {"under the serverless transform", R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Local:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: index.js, Handler: h, Runtime: python3.12}
)",
           {}},
          {"tag without a key", R"(
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties: {Tags: [{Value: v}, {Key: k, Value: v}]}
)",
           {"E3003 | Bucket | Properties.Tags | 'Key' is a required property",
            "E3024 | Bucket | Properties.Tags | 'Key' is a required property"}},
      },
      {"W3002", "E3024", "E3003"});
}

// Covers which written locations count as local for a function's Code and a nested stack's
// TemplateURL, with and without the serverless transform over the same resources.
TEST(ResourcePoliciesProperties, PackageOnlyLocations) {
  constexpr std::string_view plain = R"(
Resources:
  Local: {Type: AWS::Lambda::Function, Properties: {Code: ./src, Handler: h, Runtime: python3.12, Role: r}}
  S3: {Type: AWS::Lambda::Function, Properties: {Code: s3://bucket/key.zip, Handler: h, Runtime: python3.12, Role: r}}
  Https: {Type: AWS::Lambda::Function, Properties: {Code: https://x.test/k.zip, Handler: h, Runtime: python3.12, Role: r}}
  Http: {Type: AWS::Lambda::Function, Properties: {Code: http://x.test/k.zip, Handler: h, Runtime: python3.12, Role: r}}
  Object: {Type: AWS::Lambda::Function, Properties: {Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.12, Role: r}}
  Nested: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: nested/template.yaml}}
  Joined: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: !Join ["", [nested/, t.yaml]]}}
  Subbed: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: !Sub "nested/${AWS::Region}.yaml"}}
  Upper: {Type: AWS::CloudFormation::Stack, Properties: {TemplateURL: S3://bucket/t.yaml}}
)";
  // The lines are ordered by resource name, Http before Local, and not by the template's order.
  const std::vector<std::string> expected = {
      "W3002 | Http | Properties.Code | This code may only work with 'package' cli command",
      "W3002 | Local | Properties.Code | This code may only work with 'package' cli command",
      "W3002 | Nested | Properties.TemplateURL | This code may only work with 'package' cli command",
      "W3002 | Upper | Properties.TemplateURL | This code may only work with 'package' cli command",
  };
  // The first run proves that the template does produce findings; without it, the empty result of
  // the second run would show nothing about the transform.
  EXPECT_EQ(policy_lines(plain, {"W3002"}), expected);
  // The view is copied into a std::string because a literal and a string_view cannot be joined
  // with +. The template starts with a line break, so the added Transform line stays a top-level
  // key of its own.
  EXPECT_EQ(policy_lines("Transform: AWS::Serverless-2016-10-31\n" + std::string(plain), {"W3002"}),
            std::vector<std::string>{});
}

// Literal strings are left to the schema; values with alternatives are judged when every
// alternative breaks the bound.
TEST(ResourcePoliciesProperties, EstimatedStringLengths) {
  // Both texts are longer than the maximum of 256, but by different amounts, so the length in the
  // message shows which alternative was reported.
  const std::string longer(300, 'a');
  const std::string shorter(290, 'b');
  // The quotes around the spliced texts belong to the YAML: each raw literal ends just after an
  // opening quote, and the next one begins with the closing quote. In Long both branches are too
  // long, at 300 and 290. In Fine each condition has one branch within the bounds, such as the
  // text key beside the 300 characters, so neither property is reported. Literal holds the same
  // 300 characters without a condition.
  const std::string text = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Long:
    Type: AWS::Logs::LogGroup
    Properties:
      KmsKeyId: !If [IsProd, ")" + longer + R"(", ")" + shorter + R"("]
  Empty:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: !If [IsProd, "", ""]
  Fine:
    Type: AWS::Logs::LogGroup
    Properties:
      LogGroupName: !If [IsProd, "", group]
      KmsKeyId: !If [IsProd, ")" + longer + R"(", key]
  Literal:
    Type: AWS::Logs::LogGroup
    Properties:
      KmsKeyId: ")" + longer + R"("
)";
  // Long is reported once, with 290, the shorter of its two alternatives, and not once for each
  // branch. The path stays at the property and names no branch.
  const std::vector<std::string> expected = {
      "W9006 | Empty | Properties.LogGroupName | String length 0 is below minimum 1 for property 'LogGroupName'",
      "W9006 | Long | Properties.KmsKeyId | String length 290 exceeds maximum 256 for property 'KmsKeyId'",
  };
  EXPECT_EQ(policy_lines(text, {"W9006"}), expected);
}

// Checks E3003 for a distribution's default cache behaviour and for the two keys it must hold,
// TargetOriginId and ViewerProtocolPolicy. The cases differ in how the behaviour is written: a
// plain object, null, absent, or chosen by a condition.
TEST(ResourcePoliciesProperties, DefaultCacheBehaviorKeys) {
  // This line is expected only when the behaviour is written as null: the key is there, but counts
  // as missing. Its path therefore stops at DistributionConfig, one level above the lines for the
  // keys inside the behaviour.
  const std::string behavior =
      "E3003 | Dist | Properties.DistributionConfig | 'DefaultCacheBehavior' is a required property";
  const std::string origin =
      "E3003 | Dist | Properties.DistributionConfig.DefaultCacheBehavior | 'TargetOriginId' is a required property";
  const std::string policy =
      "E3003 | Dist | Properties.DistributionConfig.DefaultCacheBehavior | 'ViewerProtocolPolicy' is a required "
      "property";
  // Each branch that lacks a key is reported where it is written.
  const std::string origin_true =
      "E3003 | Dist | Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.1 | 'TargetOriginId' is a required "
      "property";
  // The number after Fn::If is the position in its argument list: 0 is the condition name, 1 the
  // value when true and 2 the value when false.
  const std::string policy_false =
      "E3003 | Dist | Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2 | 'ViewerProtocolPolicy' is a "
      "required property";
  const std::string origin_false =
      "E3003 | Dist | Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2 | 'TargetOriginId' is a required "
      "property";
  // When both branches lack TargetOriginId, two lines are expected, one for each branch. A Ref
  // inside the behaviour does not stop the check: with CachePolicyId taken from a parameter, a
  // missing ViewerProtocolPolicy is still reported, and the complete object still passes. In the
  // always-true case Env allows only prod, so the branch with AWS::NoValue can never be chosen.
  run_property_cases(
      {
          {"false branch NoValue, condition can be false", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, !Ref AWS::NoValue]
)",
           // The branch removes the key: the schema's required keys report it under IsProd=false.
           {}},
          {"behaviour written as null", R"(
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: null}
)",
           {behavior}},
          {"false branch NoValue, condition always true", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, !Ref AWS::NoValue]
)",
           {}},
          {"both branches lack the origin", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {ViewerProtocolPolicy: allow-all}, {ViewerProtocolPolicy: https-only}]
)",
           {origin_true, origin_false}},
          {"plain object missing both keys", R"(
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: {Compress: true}}
)",
           {origin, policy}},
          {"false branch with a reference lacks the viewer policy", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Policy: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: !If [IsProd, {TargetOriginId: o, ViewerProtocolPolicy: allow-all}, {TargetOriginId: o, CachePolicyId: !Ref Policy}]
)",
           {policy_false}},
          {"behaviour with a reference lacking the viewer policy", R"(
Parameters:
  Policy: {Type: String}
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, CachePolicyId: !Ref Policy}}
)",
           {policy}},
          {"complete with a reference", R"(
Parameters:
  Policy: {Type: String}
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig:
        Enabled: true
        DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all, CachePolicyId: !Ref Policy}
)",
           {}},
          {"no default cache behaviour at all", R"(
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true}
)",
           {}},
          {"complete", R"(
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, ViewerProtocolPolicy: allow-all}}
)",
           {}},
      },
      {"E3003"});
}

}  // namespace
