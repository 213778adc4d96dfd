// Required keys reported by the resource-rule pass: the default cache behaviour of a
// distribution (per condition scenario that can hold) and the Key of a tag entry.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "resources_pass_support.hpp"

namespace {

using extra_test::Lines;
using extra_test::pass_lines;

// The path stops at DistributionConfig, the object that lacks a usable key. Here only the
// behaviour written as null expects this line.
constexpr std::string_view MISSING_BEHAVIOR =
    "E3003 | Dist.Properties.DistributionConfig | 'DefaultCacheBehavior' is a required property | fix: Add "
    "DefaultCacheBehavior to the Fn::If branch";
// For a behaviour written without Fn::If, where the path ends at the behaviour object itself.
constexpr std::string_view MISSING_ORIGIN =
    "E3003 | Dist.Properties.DistributionConfig.DefaultCacheBehavior | 'TargetOriginId' is a required "
    "property | fix: Add TargetOriginId to the DefaultCacheBehavior";
constexpr std::string_view MISSING_POLICY =
    "E3003 | Dist.Properties.DistributionConfig.DefaultCacheBehavior | 'ViewerProtocolPolicy' is a required "
    "property | fix: Add ViewerProtocolPolicy to the DefaultCacheBehavior";
// Each branch that lacks a key is reported where it is written.
constexpr std::string_view MISSING_ORIGIN_TRUE =
    "E3003 | Dist.Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.1 | 'TargetOriginId' is a required "
    "property | fix: Add TargetOriginId to the DefaultCacheBehavior";
// The number after Fn::If is the place in its argument list. Place 0 holds the condition name, so
// 1 is the value for true and 2 the value for false.
constexpr std::string_view MISSING_POLICY_FALSE =
    "E3003 | Dist.Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2 | 'ViewerProtocolPolicy' is a required "
    "property | fix: Add ViewerProtocolPolicy to the DefaultCacheBehavior";
constexpr std::string_view MISSING_ORIGIN_FALSE =
    "E3003 | Dist.Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2 | 'TargetOriginId' is a required "
    "property | fix: Add TargetOriginId to the DefaultCacheBehavior";

// Covers a behaviour that is absent, null, plain or chosen by a condition. A reference inside the
// object must not hide a missing key: with CachePolicyId set by !Ref, the absent
// ViewerProtocolPolicy is still reported. A distribution without the key at all gives nothing
// here, unlike one that writes it as null.
TEST(ExtraRequiredKeys, DefaultCacheBehavior) {
  struct Case {
    std::string_view name;
    std::string_view text;
    // Complete lines in emission order, with the fix text included. An empty list means that the
    // pass must stay silent on both rules.
    Lines expected;
  };
  // The cases with a NoValue branch differ only in AllowedValues. With [prod, dev] the condition
  // can be false, with [prod] alone it cannot, and neither may give a finding. When one object
  // lacks both keys, the origin comes before the viewer policy; when both branches lack the same
  // key, the true branch comes first.
  const Case cases[] = {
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
       {std::string(MISSING_BEHAVIOR)}},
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
      {"plain object missing both keys", R"(
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: {Compress: true}}
)",
       {std::string(MISSING_ORIGIN), std::string(MISSING_POLICY)}},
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
       {std::string(MISSING_ORIGIN_TRUE), std::string(MISSING_ORIGIN_FALSE)}},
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
       {std::string(MISSING_POLICY_FALSE)}},
      {"behaviour with a reference lacking the viewer policy", R"(
Parameters:
  Policy: {Type: String}
Resources:
  Dist:
    Type: AWS::CloudFront::Distribution
    Properties:
      DistributionConfig: {Enabled: true, DefaultCacheBehavior: {TargetOriginId: o, CachePolicyId: !Ref Policy}}
)",
       {std::string(MISSING_POLICY)}},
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
  };
  // E3024 is asked for as well, although no case expects it, so a finding under that rule for a
  // distribution would fail the test too. The case name is printed on failure because the
  // templates look much alike.
  for (const Case& c : cases) EXPECT_EQ(pass_lines(c.text, {"E3003", "E3024"}), c.expected) << c.name;
}

// A tag without a usable Key is reported under two rules with the same path, message and fix. A
// null Key counts as a missing one.
TEST(ExtraRequiredKeys, TagKeys) {
  // The silent entries mark the edges of the check. {Key: k} has no Value, but only Key is looked
  // at; the text entry 'plain' is no object and is passed over; and TagMap writes Tags as a map
  // instead of a list, so its lone Value key is not taken for a tag entry.
  constexpr std::string_view TEXT = R"(
Resources:
  OnlyValue:
    Type: AWS::SNS::Topic
    Properties:
      Tags: [{Value: v}, {Key: k, Value: v}]
  NullKey:
    Type: AWS::SNS::Topic
    Properties:
      Tags: [{Key: null, Value: v}]
  KeyOnly:
    Type: AWS::SNS::Topic
    Properties:
      Tags: [{Key: k}, plain]
  TagMap:
    Type: AWS::SSM::Parameter
    Properties: {Type: String, Value: v, Tags: {Value: v}}
)";
  const std::string message = "'Key' is a required property | fix: Tag Key cannot be null or AWS::NoValue";
  // The path ends at Tags without an index, so the finding does not say which entry is at fault.
  // In OnlyValue it is the first of two, and the complete second one adds nothing. The two rules
  // alternate resource by resource, E3003 before E3024, instead of being grouped by rule.
  const Lines expected = {
      "E3003 | OnlyValue.Properties.Tags | " + message,
      "E3024 | OnlyValue.Properties.Tags | " + message,
      "E3003 | NullKey.Properties.Tags | " + message,
      "E3024 | NullKey.Properties.Tags | " + message,
  };
  EXPECT_EQ(pass_lines(TEXT, {"E3003", "E3024"}), expected);
}

}  // namespace
