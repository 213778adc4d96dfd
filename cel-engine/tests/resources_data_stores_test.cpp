// The DynamoDB, SQS and S3 checks of the resource-rule pass.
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

// Each resource is a hit or a near miss for one check. Mismatched bills per request, so only its
// key attributes are wrong, and Defaulted leaves BillingMode out. Fifo differs from FifoGood only
// in the case of the suffix. TextFlag gives FifoQueue as text and has a name without the suffix,
// yet no finding is expected. ToTopic points its dead letters at a topic, which is no queue to
// compare types with. EmptyRules and WithRules differ only in whether the ownership list holds an
// entry.
constexpr std::string_view FIXTURE = R"(
Resources:
  Mismatched:
    Type: AWS::DynamoDB::Table
    Properties:
      BillingMode: PAY_PER_REQUEST
      AttributeDefinitions: [{AttributeName: Other, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Provisioned:
    Type: AWS::DynamoDB::Table
    Properties:
      BillingMode: PROVISIONED
      AttributeDefinitions: [{AttributeName: Id, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Defaulted:
    Type: AWS::DynamoDB::Table
    Properties:
      AttributeDefinitions: [{AttributeName: Id, AttributeType: S}]
      KeySchema: [{AttributeName: Id, KeyType: HASH}]
  Fifo:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders.FIFO}
  FifoGood:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: true, QueueName: orders.fifo}
  TextFlag:
    Type: AWS::SQS::Queue
    Properties: {FifoQueue: "true", QueueName: orders}
  Standard:
    Type: AWS::SQS::Queue
    Properties:
      RedrivePolicy: {deadLetterTargetArn: !GetAtt FifoGood.Arn, maxReceiveCount: 3}
  ToStandard:
    Type: AWS::SQS::Queue
    Properties:
      FifoQueue: true
      RedrivePolicy: {deadLetterTargetArn: !GetAtt Standard.Arn, maxReceiveCount: 3}
  ToTopic:
    Type: AWS::SQS::Queue
    Properties:
      RedrivePolicy: {deadLetterTargetArn: !Ref Topic, maxReceiveCount: 3}
  Topic:
    Type: AWS::SNS::Topic
  PublicRead:
    Type: AWS::S3::Bucket
    Properties: {AccessControl: PublicRead}
  Private:
    Type: AWS::S3::Bucket
    Properties: {AccessControl: Private}
  EmptyRules:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: LogDeliveryWrite
      OwnershipControls: {Rules: []}
  WithRules:
    Type: AWS::S3::Bucket
    Properties:
      AccessControl: LogDeliveryWrite
      OwnershipControls: {Rules: [{ObjectOwnership: ObjectWriter}]}
)";

// Runs the whole pass over the fixture and compares the complete list, so a finding too many fails
// just as a missing one does. This is how the near misses are checked: FifoGood, TextFlag and
// ToTopic must not appear.
TEST(ExtraDataStores, Fixture) {
  // The order matters, since vectors are compared element by element. Findings are grouped by
  // check and then by resource: the four W3045 lines of the buckets come before the two E3045
  // lines, although PublicRead and EmptyRules get both. Private and WithRules get only the
  // deprecation warning, while the empty Rules list of EmptyRules counts as no ownership control.
  const Lines expected = {
      "E3039 | Mismatched.Properties | AttributeDefinitions does not match KeySchema attributes. missing "
      "definitions: [Id]; unused definitions: [Other]",
      "E3639 | Provisioned.Properties.ProvisionedThroughput | ProvisionedThroughput is required when BillingMode "
      "is 'PROVISIONED'",
      "E3639 | Defaulted.Properties.ProvisionedThroughput | ProvisionedThroughput is required when BillingMode "
      "defaults to 'PROVISIONED'",
      "E3501 | Fifo.Properties.QueueName | FIFO queue name 'orders.FIFO' must end with '.fifo'",
      "E3502 | Standard.Properties.RedrivePolicy | Source queue type 'standard' does not match destination queue "
      "type 'FIFO'",
      "E3502 | ToStandard.Properties.RedrivePolicy | Source queue type 'FIFO' does not match destination queue "
      "type 'standard'",
      "W3045 | PublicRead.Properties.AccessControl | AccessControl property is deprecated. Use bucket policies "
      "instead",
      "W3045 | Private.Properties.AccessControl | AccessControl property is deprecated. Use bucket policies instead",
      "W3045 | EmptyRules.Properties.AccessControl | AccessControl property is deprecated. Use bucket policies "
      "instead",
      "W3045 | WithRules.Properties.AccessControl | AccessControl property is deprecated. Use bucket policies "
      "instead",
      "E3045 | PublicRead.Properties | A bucket with 'AccessControl' set should also have at least one "
      "'OwnershipControl' configured",
      "E3045 | EmptyRules.Properties | A bucket with 'AccessControl' set should also have at least one "
      "'OwnershipControl' configured",
  };
  Lines got;
  // F3006 lines are dropped before the comparison, so this test says nothing about them; findings
  // with other ids stay in and must be listed above.
  for (const auto& line : finding_lines(run_native_rule(&rx::eval_extra_resources, FIXTURE)))
    if (!line.starts_with("F3006")) got.push_back(line);
  EXPECT_EQ(got, expected);
}

}  // namespace
