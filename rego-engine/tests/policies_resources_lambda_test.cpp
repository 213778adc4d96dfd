// The Lambda, log subscription and retention policies of the resources package, run alone.
#include <gtest/gtest.h>

#include "policies_resource_checks_support.hpp"

namespace {

using rego_resource_policies_test::policy_lines;
using rego_resource_policies_test::PolicyCase;

// Runs each case's template through policy_lines with only the given rule ids and compares the
// whole result with the expected lines. An extra line, a missing line or a different order fails
// the case, so an empty expected list asserts that none of the selected rules fires. No region is
// passed here, which is why the region test below calls policy_lines itself.
void run_lambda_cases(const std::vector<PolicyCase>& cases, const std::set<std::string>& rules) {
  for (const auto& c : cases) {
    // Every case fails at the same source line in this loop, so the trace is what tells the reader
    // which template broke.
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining cases still run after one mismatch.
    EXPECT_EQ(policy_lines(c.text, rules), c.expected);
  }
}

// The check follows the mapping from queue to function and compares two timeouts, using 30 for a
// queue and 3 for a function that set none. With both defaults 30 is not below 3, so nothing is
// reported. A function timeout of 60 against the default 30 is reported on the queue, at the
// VisibilityTimeout path even though the template never writes that property. The last case pins
// two things at once: a quoted "60" is read as a number, and equal values pass.
TEST(ResourcePoliciesLambda, QueueVisibilityAgainstFunctionTimeout) {
  run_lambda_cases(
      {
          {"defaults compare 30 with 3", R"(
Resources:
  Fn: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: python3.12}}
  Queue: {Type: AWS::SQS::Queue}
  Mapping:
    Type: AWS::Lambda::EventSourceMapping
    Properties: {FunctionName: !Ref Fn, EventSourceArn: !GetAtt Queue.Arn}
)",
           {}},
          {"function timeout above the default visibility", R"(
Resources:
  Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: python3.12, Timeout: 60}
  Queue: {Type: AWS::SQS::Queue}
  Mapping:
    Type: AWS::Lambda::EventSourceMapping
    Properties: {FunctionName: !Ref Fn, EventSourceArn: !GetAtt Queue.Arn}
)",
           {"E3505 | Queue | Properties.VisibilityTimeout | Queue visibility timeout (30) is less than Function "
            "timeout (60) seconds"}},
          {"visibility as a string at least the timeout", R"(
Resources:
  Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: python3.12, Timeout: 60}
  Queue: {Type: AWS::SQS::Queue, Properties: {VisibilityTimeout: "60"}}
  Mapping:
    Type: AWS::Lambda::EventSourceMapping
    Properties: {FunctionName: !Ref Fn, EventSourceArn: !GetAtt Queue.Arn}
)",
           {}},
      },
      {"E3505"});
}

// Filters are counted per LogGroupName, and the limit is two. Three filters on grp give a single
// line with the total, not one line per filter, while the lone filter on other adds nothing to the
// count. The line lands on FilterA although FilterB is written first in the template, so "first"
// means first by name, not by position.
TEST(ResourcePoliciesLambda, CrowdedLogGroupReportsOnceOnTheFirstFilter) {
  run_lambda_cases(
      {
          {"three filters naming one group", R"(
Resources:
  FilterB: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: grp, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
  FilterA: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: grp, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
  FilterC: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: grp, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
  Other: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: other, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
)",
           {"E2529 | FilterA | Properties.LogGroupName | CloudWatch Log Group has more than 2 subscription filters "
            "(found 3)"}},
          {"two filters are allowed", R"(
Resources:
  FilterA: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: grp, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
  FilterB: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: grp, FilterPattern: "", DestinationArn: arn:aws:lambda:us-east-1:123456789012:function:f}}
)",
           {}},
      },
      {"E2529"});
}

TEST(ResourcePoliciesLambda, PermissionsAndSnapStart) {
  // All four rules run on every template, so each case also shows that the other three stay quiet.
  // The literal bucket ARN has an empty account field and draws W3663, but the same shape inside
  // !Sub does not. In the SnapStart template Node gets two lines, one for its runtime and one for
  // having no version resource; Old and Core each have a version and get only the runtime line.
  // Expected lines run by rule id and then by resource name, so Core comes before Old despite
  // being declared later.
  run_lambda_cases(
      {
          {"bucket ARN literal without an account", R"(
Resources:
  Perm:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: f, Principal: s3.amazonaws.com, SourceArn: "arn:aws:s3:::bucket"}
  SubPerm:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: f, Principal: s3.amazonaws.com, SourceArn: !Sub "arn:aws:s3:::${AWS::StackName}"}
)",
           {"W3663 | Perm | Properties | Lambda Permission with a SourceArn that has no account id should also "
            "specify SourceAccount"}},
          {"SNS principal with a queue as source", R"(
Resources:
  Queue: {Type: AWS::SQS::Queue}
  Perm:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: f, Principal: sns.amazonaws.com, SourceArn: !GetAtt Queue.Arn}
)",
           {"W3664 | Perm | Properties.SourceArn | SourceArn references 'Queue' (type 'AWS::SQS::Queue') but "
            "Principal 'sns.amazonaws.com' expects an SNS Topic"}},
          {"SnapStart runtimes", R"(
Resources:
  Ok:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.12, SnapStart: {ApplyOn: PublishedVersions}}
  OkVersion: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref Ok}}
  Old:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.9, SnapStart: {ApplyOn: PublishedVersions}}
  OldVersion: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref Old}}
  Core:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: dotnetcore3.1, SnapStart: {ApplyOn: PublishedVersions}}
  CoreVersion: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref Core}}
  Node:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: nodejs20.x, SnapStart: {ApplyOn: PublishedVersions}}
)",
           {"E2530 | Core | Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'dotnetcore3.1'",
            "E2530 | Node | Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'nodejs20.x'",
            "E2530 | Old | Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'python3.9'",
            "W2530 | Node | Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is "
            "attached"}},
      },
      {"W3663", "W3664", "E2530", "W2530"});
}

TEST(ResourcePoliciesLambda, SnapStartRegions) {
  // Both functions use java21, and no E2530 line is expected for it in the accepted regions, so
  // the one expected line comes from the region alone. SnapOff has ApplyOn None and must stay
  // unreported even where SnapStart is unavailable.
  constexpr std::string_view text = R"(
Resources:
  SnapOn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: java21, SnapStart: {ApplyOn: PublishedVersions}}
  SnapOff:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: java21, SnapStart: {ApplyOn: None}}
  V1: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref SnapOn}}
)";
  // The template stays fixed and only the region changes. The empty region stands for a run with
  // no region named, and it must report nothing.
  const struct {
    std::string_view region;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"us-east-1", {}},
      {"eu-central-2", {}},
      {"mx-central-1", {}},
      {"ap-southeast-6",
       {"E2530 | SnapOn | Properties.SnapStart.ApplyOn | SnapStart is not supported in region 'ap-southeast-6'"}},
  };
  // The region is streamed into the failure message because no scoped trace marks the row here.
  for (const auto& c : cases) EXPECT_EQ(policy_lines(text, {"E2530"}, c.region), c.expected) << c.region;
}

// W2533 puts all the missing names of one function into one line, with Handler before Runtime, so
// NoBoth yields one line and not two. Image lacks both names as well but is exempt through its
// PackageType. Inline has both names, so only its java17 runtime combined with ZipFile is
// reported, and that line has an empty path between its bars.
TEST(ResourcePoliciesLambda, ZipDeploymentsAndInlineCode) {
  run_lambda_cases(
      {
          {"missing names in table order", R"(
Resources:
  NoRuntime:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h}
  NoBoth:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}}
  Image:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image}
  Inline:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Handler: h, Runtime: java17}
)",
           {"E3677 | Inline |  | Runtime 'java17' is not supported with Code.ZipFile - use nodejs or python",
            "W2533 | NoBoth | Properties.Code | Properties ['Handler', 'Runtime'] missing for zip file deployment at "
            "Resources/NoBoth/Properties",
            "W2533 | NoRuntime | Properties.Code | Properties ['Runtime'] missing for zip file deployment at "
            "Resources/NoRuntime/Properties"}},
      },
      {"W2533", "E3677"});
}

// In the backup plan, 90 days to cold storage against deletion after 30 is reported, while 30
// against 120 passes; the reported path carries no list index for the offending rule. The
// retention check asks only whether the property is present: Kept passes with 600, and
// FromParameter passes with a !Ref to a parameter that has no default. For database instances the
// engine matters, since the aurora-mysql instance without BackupRetentionPeriod is skipped and the
// mysql one is reported.
TEST(ResourcePoliciesLambda, BackupLifecycleAndRetention) {
  run_lambda_cases(
      {
          {"cold storage after deletion", R"(
Resources:
  Plan:
    Type: AWS::Backup::BackupPlan
    Properties:
      BackupPlan:
        BackupPlanName: p
        BackupPlanRule:
          - {RuleName: a, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: 90, DeleteAfterDays: 30}}
          - {RuleName: b, TargetBackupVault: v, Lifecycle: {MoveToColdStorageAfterDays: 30, DeleteAfterDays: 120}}
)",
           {"E3504 | Plan | Properties.BackupPlanRule | MoveToColdStorageAfterDays (90) must be less than "
            "DeleteAfterDays (30)"}},
          {"retention periods", R"(
Parameters:
  Days: {Type: Number}
Resources:
  Canary:
    Type: AWS::Synthetics::Canary
    Properties: {Name: c, ArtifactS3Location: s3://b, ExecutionRoleArn: r, RuntimeVersion: v, Schedule: {Expression: rate(1 minute)}, Code: {Handler: h, Script: s}, StartCanaryAfterCreation: true}
  Aurora:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: aurora-mysql, DBInstanceClass: db.r5.large, DBClusterIdentifier: c}
  Mysql:
    Type: AWS::RDS::DBInstance
    Properties: {Engine: mysql, DBInstanceClass: db.m5.large, AllocatedStorage: "20", MasterUsername: u, MasterUserPassword: "{{resolve:ssm-secure:p}}"}
  Kept: {Type: AWS::SQS::Queue, Properties: {MessageRetentionPeriod: 600}}
  FromParameter: {Type: AWS::SQS::Queue, Properties: {MessageRetentionPeriod: !Ref Days}}
)",
           {"I3013 | Canary | Properties | 'SuccessRetentionPeriod' is a required property (The default retention "
            "period will delete the data after a pre-defined time. Set an explicit values to avoid data loss on "
            "resource)",
            "I3013 | Mysql | Properties | 'BackupRetentionPeriod' is a required property (The default retention "
            "period will delete the data after a pre-defined time. Set an explicit values to avoid data loss on "
            "resource)"}},
      },
      {"E3504", "I3013"});
}

}  // namespace
