// Objects that conditions choose are validated per key set: a key one branch lacks is missing
// under that branch, keys two branches use in turn never meet, an unexpected key holds under
// its own branch, and a finding every branch makes is reported once without a scenario. A
// parameter inside a branch is exempt from the type checks as it is when written directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/schema_validator/schema_validator.hpp"
#include "validation_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::build_model;
using testing::finding_lines;

const SchemaValidator& branch_objects_validator() {
  static const SchemaValidator v = SchemaValidator::new_default();
  return v;
}

constexpr const char* kBranchObjectsHead = R"(
Parameters:
  Sw: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
  Enc: {Type: String, AllowedValues: ['true', 'false'], Default: 'false'}
Conditions:
  C: !Equals [!Ref Sw, 'true']
Resources:
)";

struct BranchObjectsCase {
  const char* name;
  const char* resources;
  std::vector<std::string> expected;  // the start of each finding_lines line of the rules in `rules`
  std::vector<std::string> rules;
};

std::vector<std::string> branch_object_findings(const char* resources, const std::vector<std::string>& rules) {
  const auto model = build_model(std::string(kBranchObjectsHead) + resources);
  if (!model) return {"(no model)"};
  auto findings = branch_objects_validator().validate(*model, std::nullopt).diagnostics;
  std::erase_if(findings, [&](const diagnostics::Diagnostic& d) {
    return std::find(rules.begin(), rules.end(), d.rule_id) == rules.end();
  });
  return finding_lines(findings);
}

TEST(BranchObjects, EachKeySetOnItsOwn) {
  const std::vector<BranchObjectsCase> cases = {
      {"a required key one branch lacks",
       R"(  B:
    Type: AWS::S3::Bucket
    Properties:
      VersioningConfiguration: !If [C, {MfaDelete: x}, {Status: Enabled}]
)",
       {"F3003 | Properties.VersioningConfiguration | C=true | 'Status' is a required property"},
       {"F3003"}},
      {"a required key both branches lack: one finding per set, joined into one by the report",
       R"(  B:
    Type: AWS::S3::Bucket
    Properties:
      VersioningConfiguration: !If [C, {MfaDelete: x}, {MfaDelete: y}]
)",
       {"F3003 | Properties.VersioningConfiguration | C=false | 'Status' is a required property",
        "F3003 | Properties.VersioningConfiguration | C=true | 'Status' is a required property"},
       {"F3003"}},
      {"a member dropped by AWS::NoValue in one branch",
       R"(  B:
    Type: AWS::S3::Bucket
    Properties:
      VersioningConfiguration: {Status: !If [C, Enabled, !Ref AWS::NoValue]}
)",
       {"F3003 | Properties.VersioningConfiguration | C=false | 'Status' is a required property"},
       {"F3003"}},
      {"keys two branches use in turn never meet in a oneOf",
       R"(  I:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      LaunchTemplate: !If
        - C
        - {LaunchTemplateName: lt-name, Version: '1'}
        - {LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
)",
       {},
       {"F3018"}},
      {"both keys in one branch still break the oneOf, under that branch",
       R"(  I:
    Type: AWS::EC2::Instance
    Properties:
      ImageId: ami-0123456789abcdef0
      LaunchTemplate: !If
        - C
        - {LaunchTemplateName: lt-name, LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
        - {LaunchTemplateId: lt-0123456789abcdef0, Version: '1'}
)",
       {"F3018 | Properties.LaunchTemplate | C=true"},
       {"F3018"}},
      {"an unexpected key holds under its own branch",
       R"(  F:
    Type: AWS::Lambda::Function
    Properties:
      Runtime: python3.12
      Handler: index.h
      Role: arn:aws:iam::123456789012:role/x
      Code: {ZipFile: x}
      VpcConfig: !If [C, {SubnetIds: [subnet-1], Bogus: 1}, {SubnetIds: [subnet-1], SecurityGroupIds: [sg-1]}]
)",
       {"F3002 | Properties.VpcConfig.Bogus | C=true | Additional properties are not allowed ('Bogus' was unexpected)"},
       {"F3002"}},
      {"a parameter inside a branch is exempt from coercion as one written directly",
       R"(  V1:
    Type: AWS::EC2::Volume
    Properties:
      AvailabilityZone: us-east-1a
      Size: 10
      Encrypted: !If [C, !Ref Enc, !Ref AWS::NoValue]
  V2:
    Type: AWS::EC2::Volume
    Properties:
      AvailabilityZone: us-east-1a
      Size: 10
      Encrypted: !Ref Enc
)",
       {},
       {"W9003", "F3012"}},
      {"a literal inside a branch is still coerced, under its branch",
       R"(  V:
    Type: AWS::EC2::Volume
    Properties:
      AvailabilityZone: us-east-1a
      Size: 10
      Encrypted: !If [C, 'true', !Ref AWS::NoValue]
)",
       {"W9003 | Properties.Encrypted | C=true | 'true' (from Fn::If on condition 'C') is not of type 'boolean'"},
       {"W9003"}},
  };
  // Each expected line is the start of a finding's line: rule, path and scenario, and the
  // message where the case gives it.
  for (const auto& c : cases) {
    const auto lines = branch_object_findings(c.resources, c.rules);
    ASSERT_EQ(lines.size(), c.expected.size()) << c.name << ": " << fmt::format("{}", fmt::join(lines, "\n"));
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with(c.expected[i])) << c.name << ": " << lines[i];
  }
}

}  // namespace
}  // namespace formwork::schema_validator
