#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/validation_engine/cli/classification.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using Kind = AwsCliOperationKind;

const char* const SET_LOGGING =
    R"({"service":"iot","operation":"SetV2LoggingOptions","phase":"create","cfn_type":"AWS::IoT::Logging","mappings":[]})";
const char* const UPDATE_FUNCTION =
    R"({"service":"lambda","operation":"UpdateFunctionConfiguration","phase":"update","cfn_type":"AWS::Lambda::Function","mappings":[]})";
const char* const DELETE_QUEUE =
    R"({"service":"sqs","operation":"DeleteQueue","phase":"delete","cfn_type":"AWS::SQS::Queue","mappings":[]})";

TEST(OperationWords, SplitsAtCaseAndDigitBoundaries) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"CreateDBClusterParameterGroup", {"Create", "DB", "Cluster", "Parameter", "Group"}},
      {"SetV2LoggingOptions", {"Set", "V", "2", "Logging", "Options"}},
      {"", {}},
      {"createstack", {"createstack"}},
      {"ABC", {"ABC"}},
      {"HTTPServer", {"HTTP", "Server"}},
      {"Get_Thing-Two", {"Get_Thing-Two"}},
      {"S3Bucket", {"S", "3", "Bucket"}},
      {"\xC3\xA9tatX", {"\xC3\xA9tat", "X"}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const auto words = operation_words(name);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), expected);
  }
}

struct ClassifyCase {
  const char* name;
  AwsCliCommandContext command;
  Classification expected;
};

AwsCliCommandContext with(AwsCliCommandContext c, std::optional<std::string> method,
                          std::optional<bool> read_only = std::nullopt) {
  c.http_method = std::move(method);
  c.is_read_only = read_only;
  return c;
}

TEST(ClassifyCommand, FirstDecidingStepWins) {
  FakeSchemaFacts schemas;
  schemas.add("AWS::S3::Bucket", {});
  const TextRegistry catalog(catalog_text({SET_LOGGING, UPDATE_FUNCTION, DELETE_QUEUE}));
  const std::vector<ClassifyCase> cases = {
      {"special operation before the read-only flag",
       with(command("CloudFormation", "CreateStack"), std::nullopt, true),
       {Kind::CloudFormationCreate, {}}},
      {"special operations compare exactly", command("cloudformation", "createstack"),
       {Kind::UnmappedMutation, {}}},
      {"other cloudformation operations go on", command("cloudformation", "DescribeStacks"),
       {Kind::ReadOnly, {}}},
      {"read-only flag before the catalog",
       with(command("iot", "SetV2LoggingOptions"), std::nullopt, true), {Kind::ReadOnly, {}}},
      {"read-only flag false counts as absent",
       with(command("iot", "SetV2LoggingOptions"), std::nullopt, false),
       {Kind::CloudFormationCreate, {"AWS::IoT::Logging"}}},
      {"catalog wins over the verb", command("IoT", "SetV2LoggingOptions"),
       {Kind::CloudFormationCreate, {"AWS::IoT::Logging"}}},
      {"update adapter", command("lambda", "UpdateFunctionConfiguration"),
       {Kind::CloudFormationUpdate, {"AWS::Lambda::Function"}}},
      {"delete adapter", command("sqs", "DeleteQueue"),
       {Kind::CloudFormationDelete, {"AWS::SQS::Queue"}}},
      {"qualifier then data-plane verb", command("dynamodb", "BatchWriteItem"),
       {Kind::DataPlaneMutation, {}}},
      {"qualifier then create verb", command("cognito-idp", "AdminCreateUser"),
       {Kind::UnmappedMutation, {}}},
      {"lone qualifier is the verb", with(command("x", "Bulk"), "get"), {Kind::ReadOnly, {}}},
      {"Put without an adapter", command("s3", "PutObject"), {Kind::DataPlaneMutation, {}}},
      {"unknown verb with GET", with(command("x", "FetchThing"), "get"), {Kind::ReadOnly, {}}},
      {"unknown verb with HEAD", with(command("x", "FetchThing"), "HeAd"), {Kind::ReadOnly, {}}},
      {"unknown verb with DELETE", with(command("x", "FetchThing"), "DELETE"),
       {Kind::UnmappedMutation, {}}},
      {"unknown verb without a method", command("x", "FetchThing"), {Kind::UnmappedMutation, {}}},
      {"known delete verb ignores GET", with(command("x", "TerminateThing"), "GET"),
       {Kind::UnmappedMutation, {}}},
      {"empty operation with GET", with(command("x", ""), "GET"), {Kind::ReadOnly, {}}},
      {"empty operation without a method", command("x", ""), {Kind::UnmappedMutation, {}}},
      {"Cloud Control create with a known type",
       command("CloudControl", "CreateResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       {Kind::CloudFormationCreate, {"AWS::S3::Bucket"}}},
      {"Cloud Control update with a known type",
       command("cloudcontrol", "UpdateResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       {Kind::UnmappedMutation, {"AWS::S3::Bucket"}}},
      {"Cloud Control delete with a known type",
       command("cloudcontrol", "DeleteResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       {Kind::CloudFormationDelete, {"AWS::S3::Bucket"}}},
      {"Cloud Control update with a type without schema",
       command("cloudcontrol", "UpdateResource", {{"TypeName", text("AWS::No::Such")}}),
       {Kind::UnmappedMutation, {}}},
      {"Cloud Control create with the type as bytes",
       command("cloudcontrol", "CreateResource", {{"TypeName", bytes("AWS::S3::Bucket")}}),
       {Kind::UnmappedMutation, {}}},
      {"Cloud Control type name must match exactly",
       command("cloudcontrol", "CreateResource", {{"TypeName", text("aws::s3::bucket")}}),
       {Kind::UnmappedMutation, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = classify_command(c.command, schemas, catalog);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->kind, c.expected.kind);
    EXPECT_EQ(got->resource_types, c.expected.resource_types);
  }
}

TEST(ClassifyCommand, CatalogLoadFailureStopsOnlyCommandsThatReachTheCatalog) {
  const FakeSchemaFacts schemas;
  const TextRegistry broken(R"({"format_version":2,"adapters":[]})");
  const auto special = classify_command(command("cloudformation", "ValidateTemplate"), schemas, broken);
  ASSERT_TRUE(special.ok());
  EXPECT_EQ(special->kind, Kind::ReadOnly);
  const auto flagged =
      classify_command(with(command("s3", "PutObject"), std::nullopt, true), schemas, broken);
  ASSERT_TRUE(flagged.ok());
  EXPECT_EQ(flagged->kind, Kind::ReadOnly);
  for (const char* operation : {"DescribeBuckets", "PutObject"}) {
    const auto failed = classify_command(command("s3", operation), schemas, broken);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "unsupported AWS CLI operation catalog format 2");
  }
}

}  // namespace
}  // namespace formwork::validation_engine::cli
