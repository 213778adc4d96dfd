// IAM policy statements of the resource-rule pass: literal resources against the documented
// resource formats of each action, and the action table the check reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "resources_pass_support.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/cached_data.hpp"
#include "formwork/common/json.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using extra_test::Lines;

constexpr std::string_view TABLE_FORMATS = "['arn:${Partition}:dynamodb:${Region}:${Account}:table/.*']";

constexpr std::string_view IAM_RESOURCES_FIXTURE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  TableArn: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Table: {Type: AWS::DynamoDB::Table}
  Policy:
    Type: AWS::IAM::Policy
    Properties:
      PolicyName: p
      Roles: [r]
      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - {Effect: Allow, Action: "dynamodb:GetItem", Resource: "arn:aws:dynamodb:us-east-1:123456789012:table/Orders"}
          - {Effect: Allow, Action: ["dynamodb:GetItem", "s3:GetObject"], Resource: "arn:aws:s3:::bucket"}
          - {Effect: Allow, Action: "lambda:InvokeFunction", Resource: "arn:aws:lambda:us-east-1:123456789012:function:f"}
          - {Effect: Allow, Action: ["s3:*", "s3:Get*", "nosuch:Thing", "dynamodb:GetItem"], Resource: "*"}
          - {Effect: Allow, Action: "dynamodb:GetItem", Resource: "{{resolve:ssm:/table}}"}
          - Effect: Allow
            Action: "dynamodb:GetItem"
            Resource: ["arn:aws:s3:::b", !Sub "arn:aws:dynamodb:us-east-1:${AWS::AccountId}:table/T"]
          - {Effect: Allow, Action: "dynamodb:GetItem", Resource: ["arn:aws:s3:::b", !GetAtt Table.Arn]}
          - {Effect: Allow, Action: "dynamodb:GetItem", Resource: ["arn:aws:s3:::b", null]}
          - Effect: Allow
            Action: "dynamodb:GetItem"
            Resource: !If [IsProd, "arn:aws:s3:::a", "arn:aws:s3:::b"]
          - Effect: Allow
            Action: "dynamodb:GetItem"
            Resource: !If [IsProd, "arn:aws:s3:::a", "arn:aws:dynamodb:us-east-1:123456789012:table/T"]
          - Effect: Allow
            Action: "dynamodb:GetItem"
            Resource: [!If [IsProd, "arn:aws:s3:::a", "arn:aws:s3:::b"]]
          - {Effect: Allow, Action: "dynamodb:GetItem", Resource: !Ref TableArn}
          - {Effect: Allow, Action: "dynamodb:GetItem"}
          - {Effect: Deny, Action: "dynamodb:GetItem", NotResource: ["arn:aws:s3:::b"]}
          - {Effect: Allow, Action: "DynamoDB:GetItem", Resource: "arn:aws:s3:::b"}
)";

// "rule | id.path | message | scenario", the scenario as "Name=true,..." or "-".
Lines lines_with_scenario(std::string_view text) {
  Lines out;
  for (const auto& d : extra_test::pass_findings(text, {"I3510"})) {
    std::string scenario;
    if (d.condition_scenario)
      for (const auto& [name, value] : *d.condition_scenario)
        scenario += (scenario.empty() ? "" : ",") + name + (value ? "=true" : "=false");
    out.push_back(native_rule_test::finding_line(d) + " | " + (scenario.empty() ? "-" : scenario));
  }
  return out;
}

TEST(ExtraIamResources, StatementsAgainstActionFormats) {
  const std::string message = std::string("action 'dynamodb:GetItem' requires a resource of ") + std::string(TABLE_FORMATS);
  const auto at = [&message](int statement, std::string_view scenario) {
    return fmt::format("I3510 | Policy.Properties.PolicyDocument.Statement.{}.Resource | {} | {}", statement, message,
                       scenario);
  };
  // Each branch of a Resource chosen by Fn::If, or of an item of it, is judged on its own:
  // statement 8 fails in both branches, statement 9 where IsProd is true, statement 10 (the
  // choice inside the list) in both.
  const Lines expected = {
      at(1, "-"),
      at(8, "IsProd=true"),
      at(8, "IsProd=false"),
      at(9, "IsProd=true"),
      at(10, "IsProd=true"),
      at(10, "IsProd=false"),
      "I3510 | Policy.Properties.PolicyDocument.Statement.14.Resource | action 'DynamoDB:GetItem' requires a "
      "resource of " + std::string(TABLE_FORMATS) + " | -",
  };
  // Statement 1 names s3:GetObject too, which the bucket ARN satisfies through the
  // format arn:${Partition}:s3:::.*/.* (the object part may be absent). Statement 12 has no
  // resource at all, and statement 13 denies the action on every resource but a bucket: neither
  // names a resource the action must match.
  EXPECT_EQ(lines_with_scenario(IAM_RESOURCES_FIXTURE), expected);
}

// The format comparisons of one pass are bounded: actions the remaining budget cannot cover
// are passed over, and the work done never exceeds the budget.
TEST(ExtraIamResources, ComparisonBudget) {
  std::string text = "Resources:\n  Policy:\n    Type: AWS::IAM::Policy\n    Properties:\n      PolicyName: p\n"
                     "      Roles: [r]\n      PolicyDocument:\n        Statement:\n          - Effect: Allow\n"
                     "            Action:\n";
  for (int i = 0; i < 40; ++i) text += "              - dynamodb:GetItem\n";
  text += "            Resource:\n";
  for (int i = 0; i < 60; ++i) text += fmt::format("              - arn:aws:s3:::bucket-{}\n", i);
  native_rule_test::NativeRuleHarness harness(text);
  ASSERT_TRUE(harness.ok());
  struct Case {
    std::uint64_t budget;
    std::size_t findings;
    std::uint64_t comparisons;
  };
  // Each action compares its one format with the 60 ARNs.
  const Case cases[] = {{1'000'000, 40, 2400}, {1000, 16, 960}, {59, 0, 0}};
  for (const Case& c : cases) {
    std::vector<formwork::diagnostics::Diagnostic> findings;
    const std::uint64_t used = rx::check_policy_action_resources_within(harness.context(), findings, c.budget);
    EXPECT_EQ(findings.size(), c.findings) << c.budget;
    EXPECT_EQ(used, c.comparisons) << c.budget;
    EXPECT_LE(used, c.budget);
  }
}

// Every action of the embedded document reaches the engine's table under its lower-case name
// with its formats unchanged.
TEST(ExtraIamResources, ActionTableCoversTheEmbeddedDocument) {
  const auto& cached = native_rule_test::real_cached_data();
  const auto sources = formwork::cel_engine::CachedDataSources::embedded();
  ASSERT_NE(sources.iam_action_resource_patterns.document, nullptr);
  const formwork::Json document = formwork::Json::parse(sources.iam_action_resource_patterns.document->bytes());
  ASSERT_TRUE(document.contains("iam_action_resource_patterns"));
  const formwork::Json& actions = document["iam_action_resource_patterns"];
  ASSERT_TRUE(actions.is_object());
  EXPECT_GT(actions.size(), 15000u);
  EXPECT_EQ(cached.iam_action_resource_patterns.size(), actions.size());
  std::size_t missing = 0;
  for (const auto& [action, formats] : actions.items()) {
    std::string lower = action;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto it = cached.iam_action_resource_patterns.find(lower);
    if (it == cached.iam_action_resource_patterns.end() || formats != formwork::Json(it->second)) ++missing;
  }
  EXPECT_EQ(missing, 0u);
}

}  // namespace
