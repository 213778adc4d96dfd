#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/validation_engine/cli/command_road.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using Kind = AwsCliOperationKind;
using Source = AwsCliTemplateSource;
using Status = AwsCliCommandValidationStatus;
using V = PropertyValueType;

const char* const CREATE_BUCKET =
    R"({"service":"s3","operation":"CreateBucket","phase":"create","cfn_type":"AWS::S3::Bucket","mappings":[{"source":"Bucket","target":"BucketName","unrepresentable":{"max_length":63,"pattern":{"cloudformation":"^[a-z0-9][a-z0-9.-]*[a-z0-9]$"}}},{"source":"ObjectLockEnabledForBucket","target":"ObjectLockEnabled"}]})";
const char* const ROAD_UPDATE_FUNCTION =
    R"({"service":"lambda","operation":"UpdateFunctionConfiguration","phase":"update","cfn_type":"AWS::Lambda::Function","ignored_inputs":["FunctionName"],"mappings":[{"source":"Timeout","target":"Timeout"},{"source":"MemorySize","target":"MemorySize"}]})";
const char* const CREATE_UNKNOWN =
    R"({"service":"x","operation":"CreateWidget","phase":"create","cfn_type":"AWS::No::Widget","mappings":[]})";
const char* const BROKEN_ADAPTER =
    R"({"service":"x","operation":"CreateGadget","phase":"create","cfn_type":"AWS::S3::Bucket","mappings":[{"source":"a","target":"Arn"}]})";

FakeSchemaFacts schema_facts() {
  FakeSchemaFacts facts;
  facts.add("AWS::S3::Bucket",
            {{"Arn", {V::String}}, {"BucketName", {V::String}}, {"ObjectLockEnabled", {V::Boolean}}},
            {"Arn"}, {"BucketName"});
  facts.add("AWS::Lambda::Function",
            {{"FunctionName", {V::String}}, {"Timeout", {V::Integer}}, {"MemorySize", {V::Integer}}},
            {}, {"FunctionName"});
  return facts;
}

// Stands in for the pipeline: records what it was given and answers with a report
// holding the findings it was set up with.
struct StubPipeline {
  std::vector<diagnostics::Diagnostic> findings;
  std::uint32_t suppressed = 0;
  std::optional<std::string> error;
  int calls = 0;
  std::string seen_path;
  std::vector<std::uint8_t> seen_bytes;

  TemplateValidation callable() {
    return [this](const std::vector<std::uint8_t>& bytes,
                  const std::string& path) -> Result<diagnostics::ValidationReport, std::string> {
      ++calls;
      seen_bytes = bytes;
      seen_path = path;
      if (error) return make_err(*error);
      diagnostics::ValidationReport report;
      report.file_path = path;
      report.diagnostics = findings;
      report.metadata.suppressed = suppressed;
      return report;
    };
  }
};

diagnostics::Diagnostic finding(std::string rule, rules::Severity severity,
                                std::optional<std::string> path) {
  diagnostics::Diagnostic d;
  d.rule_id = std::move(rule);
  d.severity = severity;
  d.property_path = std::move(path);
  return d;
}

std::string road_bytes_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

struct RoadCase {
  const char* name;
  AwsCliCommandContext command;
  Kind kind;
  std::optional<Source> source;  // nullopt: skipped
  std::string reason;
  std::vector<std::string> types;
  std::string template_text = "<none>";
};

const std::string TEMPLATE_HEAD =
    R"({"AWSTemplateFormatVersion":"2010-09-09","Resources":{"Resource":{"Type":)";

TEST(AwsCliCommandRoad, ChoosesTheTemplateSourceOrSkips) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET, ROAD_UPDATE_FUNCTION, CREATE_UNKNOWN}));
  const std::string s3 = R"("AWS::S3::Bucket")";
  const std::vector<RoadCase> cases = {
      {"read-only call with a template body",
       command("cloudformation", "ValidateTemplate", {{"TemplateBody", text("{}")}}),
       Kind::ReadOnly, Source::TemplateBody, "using exact request TemplateBody", {}, "{}"},
      {"template body as bytes is kept byte for byte",
       command("CloudFormation", "CreateStack", {{"TemplateBody", bytes("Resources: {}\n")}}),
       Kind::CloudFormationCreate, Source::TemplateBody, "using exact request TemplateBody", {},
       "Resources: {}\n"},
      {"empty body with a URL",
       command("cloudformation", "CreateStack",
               {{"TemplateBody", text("")}, {"TemplateURL", text("https://example.com/t")}}),
       Kind::CloudFormationCreate, std::nullopt,
       "TemplateURL content is unavailable to the offline validator", {}},
      {"create stack without a template",
       command("cloudformation", "CreateStack", {{"StackName", text("s")}}),
       Kind::CloudFormationCreate, std::nullopt,
       "no adapter maps this operation to a CloudFormation resource", {}},
      {"describe call", command("ec2", "DescribeInstances"), Kind::ReadOnly, std::nullopt,
       "read-only calls do not need validation", {}},
      {"desired state that is a list",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", text("[1]")}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is not a JSON object",
       {"AWS::S3::Bucket"}},
      {"desired state that does not parse",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", text("{\"a\":1} x")}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is not valid JSON",
       {"AWS::S3::Bucket"}},
      {"desired state nested past the reader's limit",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")},
                {"DesiredState", text("{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}")}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is not valid JSON",
       {"AWS::S3::Bucket"}},
      {"desired state as bytes that are not UTF-8",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", bytes("{\"a\":\"\xff\"}")}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is not valid JSON",
       {"AWS::S3::Bucket"}},
      {"empty desired state",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", text("")}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is missing", {"AWS::S3::Bucket"}},
      {"desired state of another kind",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", integer(1)}}),
       Kind::CloudFormationCreate, std::nullopt, "DesiredState is missing", {"AWS::S3::Bucket"}},
      {"desired state with an unknown type",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::No::Such")}, {"DesiredState", text("{}")}}),
       Kind::UnmappedMutation, std::nullopt, "DesiredState has no known CloudFormation TypeName",
       {}},
      {"desired state wrapped in document order",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")},
                {"DesiredState", bytes(" {\"b\":1,\"a\":[true]} ")}}),
       Kind::CloudFormationCreate, Source::CloudControlDesiredState,
       "wrapped exact Cloud Control desired state", {"AWS::S3::Bucket"},
       TEMPLATE_HEAD + s3 + R"(,"Properties":{"b":1,"a":[true]}}}})"},
      {"Cloud Control create without a desired state",
       command("cloudcontrol", "CreateResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       Kind::CloudFormationCreate, std::nullopt,
       "no adapter maps this operation to a CloudFormation resource", {"AWS::S3::Bucket"}},
      {"Cloud Control update",
       command("cloudcontrol", "UpdateResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       Kind::UnmappedMutation, std::nullopt,
       "Cloud Control UpdateResource uses PatchDocument and cannot be synthesized",
       {"AWS::S3::Bucket"}},
      {"Cloud Control delete",
       command("cloudcontrol", "DeleteResource", {{"TypeName", text("AWS::S3::Bucket")}}),
       Kind::CloudFormationDelete, std::nullopt,
       "classification has no representable resource state", {"AWS::S3::Bucket"}},
      {"data-plane call", command("s3", "PutObject", {{"Bucket", text("b")}}),
       Kind::DataPlaneMutation, std::nullopt, "classification has no representable resource state",
       {}},
      {"create call the catalog does not map", command("apigateway", "CreateRestApi", {{"name", text("api")}}),
       Kind::UnmappedMutation, std::nullopt,
       "no catalog entry maps CreateRestApi to a resource type", {}},
      {"qualified create call the catalog does not map", command("x", "BatchCreateWidgets"),
       Kind::UnmappedMutation, std::nullopt,
       "no catalog entry maps BatchCreateWidgets to a resource type", {}},
      {"change call the catalog does not map", command("x", "ModifyWidget"),
       Kind::UnmappedMutation, std::nullopt, "classification has no representable resource state",
       {}},
      {"catalog create",
       command("S3", "CreateBucket",
               {{"ObjectLockEnabledForBucket", boolean(true)}, {"Bucket", text("my-bucket")}}),
       Kind::CloudFormationCreate, Source::SynthesizedCreate,
       "synthesized one unambiguous CloudFormation resource", {"AWS::S3::Bucket"},
       TEMPLATE_HEAD + s3 + R"(,"Properties":{"BucketName":"my-bucket","ObjectLockEnabled":true}}}})"},
      {"catalog update",
       command("lambda", "UpdateFunctionConfiguration",
               {{"FunctionName", text("f")}, {"Timeout", integer(30)}}),
       Kind::CloudFormationUpdate, Source::SynthesizedUpdate,
       "synthesized explicitly updated CloudFormation properties", {"AWS::Lambda::Function"},
       TEMPLATE_HEAD + R"("AWS::Lambda::Function","Properties":{"Timeout":30}}}})"},
      {"catalog create without parameters", command("s3", "CreateBucket"),
       Kind::CloudFormationCreate, std::nullopt,
       "no request parameters map to resource properties", {"AWS::S3::Bucket"}},
      {"catalog update with only ignored parameters",
       command("lambda", "UpdateFunctionConfiguration", {{"FunctionName", text("f")}}),
       Kind::CloudFormationUpdate, std::nullopt,
       "no request parameters map to resource properties", {"AWS::Lambda::Function"}},
      {"request value without CloudFormation form",
       command("s3", "CreateBucket", {{"Bucket", text("Upper_Case")}}), Kind::CloudFormationCreate,
       std::nullopt,
       "parameter 'Bucket' value \"Upper_Case\" does not match the CloudFormation pattern "
       "'^[a-z0-9][a-z0-9.-]*[a-z0-9]$', a constraint the API does not enforce, so it has no "
       "representation as property 'BucketName' on AWS::S3::Bucket",
       {"AWS::S3::Bucket"}},
      {"catalog type without schema", command("x", "CreateWidget", {{"a", text("b")}}),
       Kind::CloudFormationCreate, std::nullopt, "CloudFormation resource type is unknown",
       {"AWS::No::Widget"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubPipeline pipeline;
    const auto got = validate_aws_cli_command(c.command, facts, pipeline.callable(), catalog);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->operation_kind, c.kind);
    EXPECT_EQ(got->template_source, c.source);
    EXPECT_EQ(got->reason, c.reason);
    EXPECT_EQ(got->resource_types, c.types);
    EXPECT_EQ(road_bytes_text(got->template_bytes), c.template_text);
    // Validated exactly when a template, a source and a report are all present, and then
    // the validated bytes are the returned ones.
    EXPECT_EQ(got->status, c.source ? Status::Validated : Status::Skipped);
    EXPECT_EQ(got->report.has_value(), c.source.has_value());
    EXPECT_EQ(pipeline.calls, c.source ? 1 : 0);
    if (c.source) {
      EXPECT_EQ(pipeline.seen_bytes, *got->template_bytes);
    }
  }
}

TEST(AwsCliCommandRoad, ReportPathKeepsTheCallersSpelling) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET}));
  StubPipeline pipeline;
  const auto got = validate_aws_cli_command(
      command("S3", "CreateBucket", {{"Bucket", text("my-bucket")}}), facts, pipeline.callable(),
      catalog);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(pipeline.seen_path, "aws-cli://S3/CreateBucket");
  EXPECT_EQ(got->report->file_path, "aws-cli://S3/CreateBucket");
}

TEST(AwsCliCommandRoad, ErrorsEndTheCallWithTheirText) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET, BROKEN_ADAPTER}));
  const TextRegistry broken(R"({"format_version":2,"adapters":[]})");
  struct ErrorCase {
    const char* name;
    AwsCliCommandContext command;
    const AdapterRegistry& registry;
    std::optional<std::string> pipeline_error;
    std::string error;
  };
  const std::vector<ErrorCase> cases = {
      {"catalog load failure", command("s3", "CreateBucket"), broken, std::nullopt,
       "unsupported AWS CLI operation catalog format 2"},
      {"catalog defect", command("x", "CreateGadget"), catalog, std::nullopt,
       "adapter x:CreateGadget targets excluded property 'Arn' on AWS::S3::Bucket"},
      {"rule engine failure", command("s3", "CreateBucket", {{"Bucket", text("b1")}}), catalog,
       "engine failed", "engine failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubPipeline pipeline;
    pipeline.error = c.pipeline_error;
    const auto got = validate_aws_cli_command(c.command, facts, pipeline.callable(), c.registry);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  // Commands decided before the catalog is consulted still succeed.
  StubPipeline pipeline;
  const auto body = validate_aws_cli_command(
      command("cloudformation", "ValidateTemplate", {{"TemplateBody", text("{}")}}), facts,
      pipeline.callable(), broken);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body->status, Status::Validated);
}

TEST(AwsCliCommandRoad, LiteralValueFindingsOfGeneratedTemplatesAreSuppressed) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET}));
  StubPipeline pipeline;
  // The pipeline already dropped one Info finding below the command floor.
  pipeline.suppressed = 1;
  pipeline.findings = {finding("W3010", rules::Severity::Warn, "Properties.BucketName")};
  const auto synthesized = validate_aws_cli_command(
      command("s3", "CreateBucket", {{"Bucket", text("my-bucket")}}), facts, pipeline.callable(),
      catalog);
  ASSERT_TRUE(synthesized.ok()) << synthesized.error();
  EXPECT_TRUE(synthesized->report->diagnostics.empty());
  EXPECT_EQ(synthesized->report->metadata.suppressed, 2U);
  EXPECT_EQ(synthesized->report->metadata.counts, diagnostics::Summary{});

  const auto body = validate_aws_cli_command(
      command("cloudformation", "CreateStack", {{"TemplateBody", text("{}")}}), facts,
      pipeline.callable(), catalog);
  ASSERT_TRUE(body.ok()) << body.error();
  ASSERT_EQ(body->report->diagnostics.size(), 1U);
  EXPECT_EQ(body->report->metadata.suppressed, 1U);
}

TEST(TrimCommandReport, KeepsOnlyFindingsOnTheExplicitProperties) {
  Synthesis synthesis;
  synthesis.template_source = Source::SynthesizedUpdate;
  synthesis.explicit_properties = {{"ContainerDefinitions", "Environment", "Event"}};
  diagnostics::ValidationReport report;
  report.metadata.suppressed = std::numeric_limits<std::uint32_t>::max() - 1;
  report.metadata.counts.warnings = 99;
  const std::vector<std::pair<std::optional<std::string>, bool>> paths = {
      {"Properties.Environment.Variables", true},
      {"Properties.Environment", true},
      {"Properties.ContainerDefinitions[0].Image", true},
      {"/Resources/Resource/Properties/Event/Rate", true},
      {"Properties.EventSourceArn", false},
      {"Properties.Other", false},
      {std::nullopt, false},
  };
  for (const auto& [path, kept] : paths) {
    report.diagnostics.push_back(finding("E3012", rules::Severity::Error, path));
  }
  report.diagnostics.push_back(finding("W9002", rules::Severity::Warn, "Properties.Environment"));
  trim_command_report(report, synthesis);

  std::vector<std::optional<std::string>> remaining;
  for (const auto& d : report.diagnostics) remaining.push_back(d.property_path);
  std::vector<std::optional<std::string>> expected;
  for (const auto& [path, kept] : paths) {
    if (kept) expected.push_back(path);
  }
  EXPECT_EQ(remaining, expected);
  EXPECT_EQ(report.metadata.counts, (diagnostics::Summary{0, 4, 0, 0, 0}));
  // Four findings removed onto a count one below the largest: it stops there.
  EXPECT_EQ(report.metadata.suppressed, std::numeric_limits<std::uint32_t>::max());
}

// The embedded catalog against the embedded schemas.
TEST(AwsCliCommandRoad, EmbeddedCatalogAndSchemasSynthesizeTheJobQueue) {
  const StoreSchemaFacts facts(schema_validator::CompiledSchemaStore::embedded());
  struct EmbeddedCase {
    const char* name;
    AwsCliValue priority;
    std::string outcome;  // the template, or the skip reason
  };
  const std::vector<EmbeddedCase> cases = {
      {"priority in range", integer(10),
       TEMPLATE_HEAD + R"("AWS::Batch::JobQueue","Properties":{"Priority":10}}}})"},
      {"priority above the schema's maximum", integer(1001),
       "parameter 'priority' value 1001 is above the CloudFormation maximum 1000, a constraint "
       "the API does not enforce, so it has no representation as property 'Priority' on "
       "AWS::Batch::JobQueue"},
      {"priority as a float", number(3.0),
       "parameter 'priority' cannot be represented as property 'Priority' on "
       "AWS::Batch::JobQueue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubPipeline pipeline;
    const auto got = validate_aws_cli_command(
        command("batch", "CreateJobQueue", {{"priority", c.priority}}), facts, pipeline.callable());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->resource_types, std::vector<std::string>{"AWS::Batch::JobQueue"});
    EXPECT_EQ(got->template_bytes ? road_bytes_text(got->template_bytes) : got->reason, c.outcome);
  }
}

}  // namespace
}  // namespace formwork::validation_engine::cli
