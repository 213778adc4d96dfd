// The reference policies over small templates: references to resources that may not exist,
// references between resources whose conditions exclude each other, and DependsOn entries.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "policies_support.hpp"

namespace rego_policies_test {
namespace {

// Runs chosen rules over small templates and compares what they report as text lines. Each test
// starts from this one template, whose Topic exists only under IsProd: with_topic appends more
// resources to it, or a head string appends an Outputs section, and expect_fixtures or
// policy_lines takes the joined text. IsDev is the negation of IsProd, so the two never hold
// together; the exclusion and unreachable-branch cases depend on that. The text ends inside
// Resources, so anything appended must continue that section or open a new top-level one.
constexpr std::string_view kConditionalTopic = R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Condition: IsProd
)";

// Appended resources need the same two-space indent as Topic to become its siblings.
std::string with_topic(std::string_view rest) { return std::string(kConditionalTopic) + std::string(rest); }

TEST(ReferencePolicies, ConditionalReferences) {
  // Seven values read Topic, and only Plain and Bare do so unprotected. The others sit in the
  // IsProd branch of an Fn::If, even one nested in Fn::Join, or belong to a resource or output
  // that itself carries IsProd.
  const std::string unguarded = with_topic(R"(
  Plain:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !GetAtt Topic.TopicName
  Chosen:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !If [IsProd, !GetAtt Topic.TopicName, !Ref AWS::NoValue]
  Joined:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !Join ["-", [!If [IsProd, !Ref Topic, none], q]]
  Same:
    Type: AWS::SQS::Queue
    Condition: IsProd
    Properties:
      QueueName: !GetAtt Topic.TopicName
Outputs:
  Bare:
    Value: !Ref Topic
  Conditioned:
    Condition: IsProd
    Value: !Ref Topic
  Guarded:
    Value: !If [IsProd, !Ref Topic, none]
)");
  // DevQueue exists exactly when Topic does not, so one reference draws both the "may not exist"
  // warning and the "will always fail" one.
  const std::string exclusive = with_topic(R"(
  DevQueue:
    Type: AWS::SQS::Queue
    Condition: IsDev
    Properties:
      QueueName: !GetAtt Topic.TopicName
)");
  const std::string message = "Reference to 'Topic' which is conditional on 'IsProd' - target may not exist";
  expect_fixtures({
      {"branch and guard exemptions", unguarded, {"W1001", "W2503"},
       {"W1001 | Plain | Properties.QueueName | " + message, "W1001 | Bare | Outputs/Bare/Value | " + message}},
      {"mutually exclusive conditions", exclusive, {"W1001", "W2503"},
       {"W1001 | DevQueue | Properties.QueueName | " + message,
        "W2503 | DevQueue | Properties.QueueName | Resource 'DevQueue' (condition 'IsDev') references 'Topic' "
        "(condition 'IsProd'), but these conditions are mutually exclusive - this reference will always fail"}},
  });
}

// An output's reference inside an Fn::If branch is guarded by the branch's condition, the false
// branch by the negation of it.
TEST(ReferencePolicies, OutputsGuardedByFnIf) {
  // The template goes in as an argument, because its own braces would be read as placeholders in a
  // format string. The head stops after "Value: " so that each row completes the line.
  const std::string head = fmt::format("{}Outputs:\n  O:\n    Value: ", kConditionalTopic);
  const std::string message = "Reference to 'Topic' which is conditional on 'IsProd' - target may not exist";
  // Index 1 in a path is the true branch and 2 the false one. With !If [IsDev, none, !Ref Topic]
  // the reference is reached only when IsDev is false, so IsProd holds and nothing is reported.
  const struct {
    const char* value;
    Lines expected;
  } rows[] = {
      {"!If [IsProd, !Ref Topic, none]", {}},
      {"!If [IsDev, none, !Ref Topic]", {}},
      {"!If [IsDev, !Ref Topic, none]", {"W1001 | O | Outputs/O/Value.Fn::If.1 | " + message}},
      {"!If [IsProd, none, !GetAtt Topic.TopicName]",
       {"W1001 | O | Outputs/O/Value.Fn::If.2.Fn::GetAtt | " + message}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(policy_lines(fmt::format("{}{}\n", head, row.value), {"W1001"}), row.expected) << row.value;
  }
}

TEST(ReferencePolicies, DependsOnEntries) {
  // Topic draws two rules at once, as a target that can be absent and as a condition Waiting does
  // not share. Twice refers to Source in two places and gets one redundancy line for each.
  const std::string entries = with_topic(R"(
  Waiting:
    Type: AWS::SQS::Queue
    DependsOn: [Topic, Missing, "{{resolve:ssm:/name}}"]
  Twice:
    Type: AWS::SQS::Queue
    DependsOn: Source
    Properties:
      QueueName: !Ref Source
      Tags:
        - {Key: k, Value: !Ref Source}
  Source:
    Type: AWS::SQS::Queue
)");
  expect_fixtures({
      {"missing, dynamic, conditional and redundant entries", entries, {"E3005", "W2502", "W3005"},
       {"E3005 | Waiting | DependsOn | DependsOn target 'Missing' does not exist as a resource",
        "E3005 | Waiting | DependsOn | DependsOn must be a resource logical ID, not a dynamic reference: "
        "'{{resolve:ssm:/name}}'",
        "E3005 | Waiting | DependsOn | 'Topic' will not exist when condition 'IsProd' is False",
        "W2502 | Waiting | DependsOn | Resource 'Waiting' has DependsOn 'Topic' which is conditional (condition "
        "'IsProd'), but 'Waiting' does not have a matching condition",
        "W3005 | Twice | DependsOn | 'Source' dependency already enforced by a 'Ref' at 'Properties.QueueName'",
        "W3005 | Twice | DependsOn | 'Source' dependency already enforced by a 'Ref' at 'Properties.Tags.0.Value'"}},
  });
}

TEST(ReferencePolicies, UnreachableBranches) {
  // Inner exists only under IsProd, which makes IsDev false, so branch 1 can never be chosen.
  const std::string text = with_topic(R"(
  Inner:
    Type: AWS::SQS::Queue
    Condition: IsProd
    Properties:
      QueueName: !If [IsDev, dev, prod]
)");
  expect_fixtures({
      {"branch the resource's own condition rules out", text, {"W1028"},
       {"W1028 | Inner | Properties.QueueName.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition "
        "'IsDev' to True"}},
  });
}

}  // namespace
}  // namespace rego_policies_test
