// The Lambda permission, log subscription filter, SnapStart, SQS event source, function
// environment and container image checks of the resource-rule pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// Runs the whole pass over one template and keeps the findings of a single rule, so other rules
// that fire on the same text do not disturb the comparison. Each returned line reads "rule | place
// | message", for example "E2529 | L1 | Log group 'app' has ...". Leaving out the region runs the
// pass with std::nullopt, which the region test below treats as no region given.
Lines lambda_lines(std::string_view text, std::string_view rule, std::optional<std::string> region = std::nullopt) {
  // The region arrives by value, so moving it on empties only this function's copy and a caller
  // can still print its own afterwards.
  return finding_lines(run_native_rule(&rx::eval_extra_resources, text, std::move(region)), rule);
}

// A permission is reported when its source ARN is known to lack an account id and SourceAccount is
// absent. The account is the fifth colon-separated field: '123456789012' in the SNS literal, empty
// in 'arn:aws:s3:::my-bucket'. A bucket's Arn attribute counts as such an ARN too, while a Ref to
// a topic does not. The Sub with a variable in it is left alone, a SourceAccount given by Ref is
// enough, and a permission without SourceArn has nothing to check.
TEST(ExtraLambda, PermissionsWithoutAccount) {
  constexpr std::string_view text = R"(
Parameters:
  Account: {Type: String}
Resources:
  Bucket: {Type: AWS::S3::Bucket}
  Topic: {Type: AWS::SNS::Topic}
  Fn: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h}}
  SnsLiteral:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: sns.amazonaws.com,
                 SourceArn: 'arn:aws:sns:us-east-1:123456789012:topic'}
  S3Literal:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: s3.amazonaws.com,
                 SourceArn: 'arn:aws:s3:::my-bucket'}
  S3GetAtt:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: s3.amazonaws.com,
                 SourceArn: !GetAtt Bucket.Arn}
  TopicRef:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: sns.amazonaws.com,
                 SourceArn: !Ref Topic}
  SubNoAccount:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: s3.amazonaws.com,
                 SourceArn: !Sub 'arn:aws:s3:::${AWS::StackName}-bucket'}
  WithAccount:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: s3.amazonaws.com,
                 SourceArn: !GetAtt Bucket.Arn, SourceAccount: !Ref Account}
  NoSource:
    Type: AWS::Lambda::Permission
    Properties: {Action: lambda:InvokeFunction, FunctionName: !Ref Fn, Principal: events.amazonaws.com}
)";
  // Begins with the separator because it is appended straight to the place of each finding.
  const std::string message =
      " | Lambda Permission with a SourceArn that has no account id should also specify SourceAccount";
  // The comparison covers order as well as content. S3Literal stands before S3GetAtt as in the
  // template, although it would sort after it by name.
  const Lines expected = {"W3663 | S3Literal.Properties" + message, "W3663 | S3GetAtt.Properties" + message};
  EXPECT_EQ(lambda_lines(text, "W3663"), expected);
  // The lines compared above carry no suggestion text, so the pass runs again and the findings
  // themselves are inspected.
  const auto findings = run_native_rule(&rx::eval_extra_resources, text);
  // The pass returns the findings of its other rules too, hence the filter on the id. The loop
  // would check nothing if W3663 were missing, but the comparison before it already demands two
  // such findings.
  for (const auto& d : findings)
    if (d.rule_id == "W3663") {
      // An absent suggestion turns into an empty string, so it shows up as a failed comparison
      // instead of an access to an empty optional.
      EXPECT_EQ(d.suggested_fix.value_or(""), "Add SourceAccount property");
    }
}

// Filters are counted per LogGroupName value, and a group is reported once, at its first filter,
// when it has more than two. 'app' has L1 to L3 and the Ref to Group has R1 to R3, so both give
// one finding with a count of 3. 'other' has two literal uses plus one Ref to the group carrying
// that name; these stay apart as 2 and 1, so neither passes the limit. For a Ref the message shows
// the logical id, here 'Group'.
TEST(ExtraLambda, SubscriptionFiltersPerLogGroup) {
  constexpr std::string_view text = R"(
Resources:
  Group: {Type: AWS::Logs::LogGroup}
  Dest: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h}}
  L1: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: app, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  L2: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: app, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  L3: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: app, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  R1: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: !Ref Group, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  R2: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: !Ref Group, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  R3: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: !Ref Group, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  M1: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: other, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  M2: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: other, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
  Other: {Type: AWS::Logs::LogGroup, Properties: {LogGroupName: other}}
  M3: {Type: AWS::Logs::SubscriptionFilter, Properties: {LogGroupName: !Ref Other, FilterPattern: '', DestinationArn: !GetAtt Dest.Arn}}
)";
  // A literal name and a reference to a group of that name count as separate groups.
  const Lines expected = {
      "E2529 | L1 | Log group 'app' has 3 subscription filters, maximum is 2",
      "E2529 | R1 | Log group 'Group' has 3 subscription filters, maximum is 2",
  };
  // Sorting takes the order in which the groups are reported out of the test. The expected list is
  // already in sorted order, since the lines first differ at L1 and R1; a new entry has to keep it
  // that way.
  auto got = lambda_lines(text, "E2529");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

// Shared by the runtime test (E2530) and the version test (W2530), so changing a function here can
// change both expected lists. The two rules are independent: DotnetCore has a Version and fails
// only on its runtime, Python312 has a good runtime and fails only on the version, and Java8Al2,
// Python39 and Node20 fail on both. SnapOff uses the same runtime as Node20 with ApplyOn None and
// must appear in neither list.
constexpr std::string_view SNAPSTART_TEMPLATE = R"(
Resources:
  Java21:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: java21, SnapStart: {ApplyOn: PublishedVersions}}
  Python312:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.12, SnapStart: {ApplyOn: PublishedVersions}}
  DotnetCore:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: dotnetcore3.1, SnapStart: {ApplyOn: PublishedVersions}}
  Java8Al2:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: java8.al2, SnapStart: {ApplyOn: PublishedVersions}}
  Python39:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: python3.9, SnapStart: {ApplyOn: PublishedVersions}}
  Node20:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: nodejs20.x, SnapStart: {ApplyOn: PublishedVersions}}
  SnapOff:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: nodejs20.x, SnapStart: {ApplyOn: None}}
  V1: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref Java21}}
  V2: {Type: AWS::Lambda::Version, DependsOn: Python312, Properties: {FunctionName: some-name}}
  V3: {Type: AWS::Lambda::Version, Properties: {FunctionName: !GetAtt DotnetCore.Arn}}
  Alias: {Type: AWS::Lambda::Alias, Properties: {FunctionName: !Ref Java8Al2, FunctionVersion: '1', Name: live}}
  Java17:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: java17, SnapStart: {ApplyOn: PublishedVersions}}
  V4: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Sub "${Java17}"}}
)";

// The runtime is judged only where ApplyOn is PublishedVersions: Node20 is reported while SnapOff,
// with the same nodejs20.x, is not. Having a Version attached makes no difference here, as
// DotnetCore shows.
TEST(ExtraLambda, SnapStartRuntimes) {
  // The lines follow the order of the functions in the template, not their names, so moving a
  // function there means moving its line here.
  const Lines expected = {
      "E2530 | DotnetCore.Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'dotnetcore3.1'",
      "E2530 | Java8Al2.Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'java8.al2'",
      "E2530 | Python39.Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'python3.9'",
      "E2530 | Node20.Properties.SnapStart.ApplyOn | SnapStart is not supported with runtime 'nodejs20.x'",
  };
  // No region is passed, so any finding must come from the runtime and none from the region part
  // of the same rule.
  EXPECT_EQ(lambda_lines(SNAPSTART_TEMPLATE, "E2530"), expected);
}

// Every runtime the SnapStart table names, and the supported ones next to them: a runtime
// passes when it starts with a supported family, is not of the dotnetcore family and is not
// one of the single runtimes listed as unsupported.
TEST(ExtraLambda, SnapStartRuntimeTable) {
  // Near neighbours are the useful rows. python3.10 and python3.11 differ from the supported
  // python3.12 only in the last digit, dotnet6 and dotnet7 sit right below dotnet8, and java8 must
  // not pass because other java runtimes do. A change to the supported families should add rows on
  // both sides of the new boundary.
  const struct {
    const char* runtime;
    bool reported;
  } cases[] = {
      {"java11", false},     {"java17", false},     {"java21", false},        {"python3.12", false},
      {"python3.13", false}, {"dotnet8", false},    {"dotnet5.0", true},      {"dotnet6", true},
      {"dotnet7", true},     {"dotnetcore3.1", true}, {"java8", true},        {"java8.al2", true},
      {"python3.7", true},   {"python3.8", true},   {"python3.9", true},      {"python3.10", true},
      {"python3.11", true},  {"nodejs20.x", true},  {"provided.al2023", true}, {"ruby3.3", true},
  };
  // A fresh template is built for each row, so a finding can belong only to the runtime under
  // test.
  for (const auto& c : cases) {
    // The first literal is wrapped in std::string because two character pointers cannot be added;
    // after that the runtime and the tail append normally. The runtime lands between the single
    // quotes that end the first literal and begin the second.
    const std::string text = std::string(R"(
Resources:
  Fn:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {S3Bucket: b, S3Key: k}, Handler: h, Runtime: ')") +
                             c.runtime + R"(', SnapStart: {ApplyOn: PublishedVersions}}
  V1: {Type: AWS::Lambda::Version, Properties: {FunctionName: !Ref Fn}}
)";
    // Both arms have to be of type Lines for the conditional to compile. The empty list is a real
    // expectation: a supported runtime must give no E2530 line at all.
    const Lines expected = c.reported ? Lines{std::string("E2530 | Fn.Properties.SnapStart.ApplyOn | SnapStart is not "
                                                          "supported with runtime '") +
                                              c.runtime + "'"}
                                      : Lines{};
    // A failed EXPECT does not stop the loop, so the runtime is streamed into the message to tell
    // which row failed.
    EXPECT_EQ(lambda_lines(text, "E2530"), expected) << c.runtime;
  }
}

// Both functions run java21, which the runtime table accepts, so an E2530 line can come only from
// the region. SnapOff checks that an unsupported region is of no concern while ApplyOn is None:
// for ap-east-2 just SnapOn is expected.
TEST(ExtraLambda, SnapStartRegions) {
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
  // The first row has no region and expects no finding: without a region the rule cannot say that
  // SnapStart is missing there. The unsupported region gives the same rule id and place as an
  // unsupported runtime, with a different message.
  const struct {
    std::optional<std::string> region;
    Lines expected;
  } cases[] = {
      {std::nullopt, {}},
      {"us-east-1", {}},
      {"eu-central-2", {}},
      {"ca-west-1", {}},
      {"ap-east-2", {"E2530 | SnapOn.Properties.SnapStart.ApplyOn | SnapStart is not supported in region 'ap-east-2'"}},
  };
  // Each region is copied into the call, so it is still intact when the failure message prints it;
  // "none" marks the row without one.
  for (const auto& c : cases) EXPECT_EQ(lambda_lines(text, "E2530", c.region), c.expected) << c.region.value_or("none");
}

// Java21, DotnetCore and Java17 are covered by V1, V3 and V4, one for each way of naming a
// function. Python312 is reported although V2 depends on it, because the FunctionName of V2 is
// 'some-name'. Java8Al2 has only an Alias.
TEST(ExtraLambda, SnapStartVersions) {
  // A Version whose FunctionName names the function (by Ref, GetAtt or a Sub variable)
  // satisfies the check; one that only depends on the function publishes another one, and an
  // Alias is no version.
  const Lines expected = {
      "W2530 | Python312.Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is attached",
      "W2530 | Java8Al2.Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is attached",
      "W2530 | Python39.Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is attached",
      "W2530 | Node20.Properties.SnapStart | SnapStart is enabled but no AWS::Lambda::Version resource is attached",
  };
  // The place ends at SnapStart, one level above the ApplyOn that E2530 points at, since the
  // complaint is about a resource that is absent and not about a value.
  EXPECT_EQ(lambda_lines(SNAPSTART_TEMPLATE, "W2530"), expected);
}

// A mapping ties a queue to a function, and two rules read the pair: E3505 compares the queue's
// visibility timeout with the function's timeout, E3705 limits BatchSize for FIFO queues. Every
// mapping here takes part in both, which is why the FIFO queues have a timeout of 900, far above
// the 60 seconds of Slow, and stay out of the first list.
TEST(ExtraLambda, QueueEventSources) {
  // Boundaries are covered on both sides. M1 has 30 against 60 and is reported, M2 has 30 against
  // 30 and is not. M3 shows that the text '10' is read as a number. M5 uses a function without
  // Timeout and gives no finding against 30. For batches, F1 with 11 is over the limit, F3 with 10
  // is on it, and F4 has 11 on a queue that is not FIFO. FifoText shows that 'true' as text also
  // marks a FIFO queue.
  constexpr std::string_view text = R"(
Resources:
  Short: {Type: AWS::SQS::Queue, Properties: {VisibilityTimeout: 30}}
  Text: {Type: AWS::SQS::Queue, Properties: {VisibilityTimeout: '10'}}
  Unset: {Type: AWS::SQS::Queue}
  Fifo: {Type: AWS::SQS::Queue, Properties: {FifoQueue: true, VisibilityTimeout: 900}}
  FifoText: {Type: AWS::SQS::Queue, Properties: {FifoQueue: 'true', VisibilityTimeout: 900}}
  Slow: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h, Timeout: 60}}
  Same: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h, Timeout: 30}}
  Default: {Type: AWS::Lambda::Function, Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h}}
  M1: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Short.Arn, FunctionName: !Ref Slow}}
  M2: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Short.Arn, FunctionName: !Ref Same}}
  M3: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Text.Arn, FunctionName: !Ref Same}}
  M4: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Unset.Arn, FunctionName: !Ref Slow}}
  M5: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Short.Arn, FunctionName: !Ref Default}}
  F1: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Fifo.Arn, FunctionName: !Ref Slow, BatchSize: 11}}
  F2: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt FifoText.Arn, FunctionName: !Ref Slow, BatchSize: 11}}
  F3: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Fifo.Arn, FunctionName: !Ref Slow, BatchSize: 10}}
  F4: {Type: AWS::Lambda::EventSourceMapping, Properties: {EventSourceArn: !GetAtt Unset.Arn, FunctionName: !Ref Slow, BatchSize: 11}}
)";
  // The finding lands on the queue, not on the mapping.
  const Lines visibility = {
      "E3505 | Short.Properties.VisibilityTimeout | Queue visibility timeout (30) is less than Function timeout (60) "
      "seconds",
      "E3505 | Text.Properties.VisibilityTimeout | Queue visibility timeout (10) is less than Function timeout (30) "
      "seconds",
      // A queue without a visibility timeout has the default of 30 seconds; one finding per mapping.
      "E3505 | Unset.Properties.VisibilityTimeout | Queue visibility timeout (30) is less than Function timeout (60) "
      "seconds",
      "E3505 | Unset.Properties.VisibilityTimeout | Queue visibility timeout (30) is less than Function timeout (60) "
      "seconds",
  };
  // The two equal lines for Unset come from M4 and F4, so findings are not merged even when rule,
  // place and message agree. Another mapping from Unset to Slow would add a third.
  EXPECT_EQ(lambda_lines(text, "E3505"), visibility);
  const Lines batch = {
      "E3705 | F1.Properties.BatchSize | BatchSize 11 exceeds maximum of 10 for SQS FIFO queue event source",
      "E3705 | F2.Properties.BatchSize | BatchSize 11 exceeds maximum of 10 for SQS FIFO queue event source",
  };
  // Unlike the timeout finding, this one lands on the mapping, because BatchSize is set there.
  EXPECT_EQ(lambda_lines(text, "E3705"), batch);
}

// Checks two rules on one template: reserved names among environment variables, and properties
// that an image function may not have.
TEST(ExtraLambda, EnvironmentAndImages) {
  constexpr std::string_view text = R"(
Parameters:
  Rt: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Rt, prod]
Resources:
  Bucket: {Type: AWS::S3::Bucket}
  Region:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h,
                 Environment: {Variables: {AWS_REGION: x, MINE: y}}}
  Two:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h,
                 Environment: {Variables: {LAMBDA_TASK_ROOT: x, _HANDLER: y, aws_region: z}}}
  NotConcrete:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, Runtime: python3.12, Handler: h,
                 Environment: {Variables: {AWS_REGION: x, B: !Ref Bucket}}}
  ImageBoth:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image, Handler: h, Layers: [l]}
  ImageLayers:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image, Layers: [l]}
  ImageRuntimeParam:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image, Runtime: !Ref Rt}
  ImageRuntimeIf:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image, Runtime: !If [IsProd, python3.12, !Ref AWS::NoValue]}
  ImageClean:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: Image}
  LowerImage:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ImageUri: u}, PackageType: image, Handler: h}
  Zip:
    Type: AWS::Lambda::Function
    Properties: {Role: r, Code: {ZipFile: x}, PackageType: Zip, Handler: h, Runtime: python3.12}
)";
  // Each reserved key gives its own finding, placed at the Variables map, with the key named in
  // the message; Two therefore yields two lines for the same place. Names are compared with case,
  // so 'aws_region' in Two passes, and so does an ordinary name such as MINE.
  const Lines environment = {
      "E3663 | Region.Properties.Environment.Variables | Environment variable 'AWS_REGION' is a Lambda reserved key",
      "E3663 | Two.Properties.Environment.Variables | Environment variable 'LAMBDA_TASK_ROOT' is a Lambda reserved key",
      "E3663 | Two.Properties.Environment.Variables | Environment variable '_HANDLER' is a Lambda reserved key",
      // A reserved key beside a variable that refers to a resource.
      "E3663 | NotConcrete.Properties.Environment.Variables | Environment variable 'AWS_REGION' is a Lambda reserved "
      "key",
  };
  EXPECT_EQ(lambda_lines(text, "E3663"), environment);
  const std::string message = " | Container image functions cannot specify Handler, Runtime, or Layers properties";
  // One finding per function, even with several forbidden properties: ImageBoth has Handler and
  // Layers and is reported at Handler alone. Presence is what counts, not the value. A Runtime
  // taken from a parameter is reported, and so is one whose other branch is AWS::NoValue, since
  // the property exists in at least one case.
  const Lines image = {
      "E3685 | ImageBoth.Properties.Handler" + message,
      "E3685 | ImageLayers.Properties.Layers" + message,
      "E3685 | ImageRuntimeParam.Properties.Runtime" + message,
      "E3685 | ImageRuntimeIf.Properties.Runtime" + message,
  };
  // ImageClean has none of the three properties, LowerImage writes 'image' and does not match
  // 'Image', and Zip may have a Handler and a Runtime; all three must stay silent.
  EXPECT_EQ(lambda_lines(text, "E3685"), image);
}

}  // namespace
