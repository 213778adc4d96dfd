/*
 * Checks how a command is turned into a template, or skipped with a reason, and how the resulting
 * report is trimmed. Small JSON adapters and a table of fake schema facts replace the embedded
 * data, and StubPipeline replaces the real validation, so a test controls the findings and sees
 * the bytes that were handed over. Most commands go through validate_aws_cli_command; the
 * TrimCommandReport tests call trim_command_report directly with a hand-made Synthesis. The last
 * test swaps in the embedded catalog and schemas. The stub keeps state between calls, so tests
 * that count calls create a fresh one for each command.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/cli/command_road.hpp"
#include "formwork/validation_engine/cli/resource_template.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using Kind = AwsCliOperationKind;
using Source = AwsCliTemplateSource;
using Status = AwsCliCommandValidationStatus;
using V = PropertyValueType;

// The "unrepresentable" block holds limits that CloudFormation has and the API does not enforce. A
// Bucket value outside them makes the command Skipped: "Upper_Case" is short enough for max_length
// 63 but fails the pattern on its capitals and underscore.
const char* const CREATE_BUCKET =
    R"({"service":"s3","operation":"CreateBucket","phase":"create","cfn_type":"AWS::S3::Bucket","mappings":[{"source":"Bucket","target":"BucketName","unrepresentable":{"max_length":63,"pattern":{"cloudformation":"^[a-z0-9][a-z0-9.-]*[a-z0-9]$"}}},{"source":"ObjectLockEnabledForBucket","target":"ObjectLockEnabled"}]})";
// FunctionName is listed as ignored, so it is accepted without becoming a property. An update that
// passes nothing else maps no property and is skipped, while adding Timeout 30 yields a template
// holding just Timeout.
const char* const ROAD_UPDATE_FUNCTION =
    R"({"service":"lambda","operation":"UpdateFunctionConfiguration","phase":"update","cfn_type":"AWS::Lambda::Function","ignored_inputs":["FunctionName"],"mappings":[{"source":"Timeout","target":"Timeout"},{"source":"MemorySize","target":"MemorySize"}]})";
// DisplayName has no length or pattern limit here, which lets the size test put megabytes into it
// and hit the template limit instead of a property constraint.
const char* const CREATE_TOPIC =
    R"({"service":"sns","operation":"CreateTopic","phase":"create","cfn_type":"AWS::SNS::Topic","mappings":[{"source":"Name","target":"TopicName"},{"source":"DisplayName","target":"DisplayName"}]})";
// AWS::No::Widget is absent from schema_facts(), so a command using this adapter is skipped as an
// unknown type. The mappings are empty too, but the unmapped parameter "a" is not what gets
// reported.
const char* const CREATE_UNKNOWN =
    R"({"service":"x","operation":"CreateWidget","phase":"create","cfn_type":"AWS::No::Widget","mappings":[]})";
// Maps to Arn, which schema_facts() declares as excluded on the bucket type. This is a defect of
// the catalog rather than of the request, so it ends the call with an error instead of a skip.
const char* const BROKEN_ADAPTER =
    R"({"service":"x","operation":"CreateGadget","phase":"create","cfn_type":"AWS::S3::Bucket","mappings":[{"source":"a","target":"Arn"}]})";

// The adapters above depend on these facts: each target property must be declared under its type,
// with a value type that fits the request value. Arn appears both as a property and in the list
// after it, which is what makes BROKEN_ADAPTER fail as targeting an excluded property. Removing it
// from that list would change the expected error.
FakeSchemaFacts schema_facts() {
  FakeSchemaFacts facts;
  facts.add("AWS::S3::Bucket",
            {{"Arn", {V::String}}, {"BucketName", {V::String}}, {"ObjectLockEnabled", {V::Boolean}}},
            {"Arn"}, {"BucketName"});
  facts.add("AWS::Lambda::Function",
            {{"FunctionName", {V::String}}, {"Timeout", {V::Integer}}, {"MemorySize", {V::Integer}}},
            {}, {"FunctionName"});
  facts.add("AWS::SNS::Topic", {{"TopicName", {V::String}}, {"DisplayName", {V::String}}});
  return facts;
}

// Stands in for the pipeline: records what it was given and answers with a report
// holding the findings it was set up with.
struct StubPipeline {
  // The fields down to error are set by the test before the call; calls, seen_path and seen_bytes
  // are written by the callable and read afterwards.
  std::vector<diagnostics::Diagnostic> findings;
  diagnostics::ReportStatus status = diagnostics::ReportStatus::Ok;
  std::uint32_t suppressed = 0;
  // When set, the callable returns this text as a failure and builds no report. That differs from
  // status Error, where a report does come back.
  std::optional<std::string> error;
  int calls = 0;
  std::string seen_path;
  std::vector<std::uint8_t> seen_bytes;

  // The returned function captures this, so the stub must outlive it and must not be moved while
  // it is in use. Each call copies the findings into a new report, so trimming one result does not
  // change what the next call answers.
  TemplateValidation callable() {
    return [this](const std::vector<std::uint8_t>& bytes,
                  const std::string& path) -> Result<diagnostics::ValidationReport, std::string> {
      // Counted before the error check, so a failing call is recorded as well.
      ++calls;
      seen_bytes = bytes;
      seen_path = path;
      if (error) return make_err(*error);
      // The severity counts are left at their defaults, so non-zero counts in a returned report
      // were computed after the stub answered.
      diagnostics::ValidationReport report;
      report.file_path = path;
      report.status = status;
      report.diagnostics = findings;
      report.metadata.suppressed = suppressed;
      return report;
    };
  }
};

// Message, entity and source are left at their defaults; tests that depend on them fill them in
// afterwards.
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

// One row describes a command and the complete expected result. Kind and types are checked on
// skipped rows as well, since a command can be classified and its resource type known although no
// template results.
struct RoadCase {
  const char* name;
  AwsCliCommandContext command;
  Kind kind;
  std::optional<Source> source;  // nullopt: skipped
  std::string reason;
  std::vector<std::string> types;
  // Matches what road_bytes_text() gives for absent bytes, so skipped rows can leave this out.
  std::string template_text = "<none>";
};

// Ends right after "Type":, so a row appends the quoted type name, the properties and the closing
// braces. After the brace that ends Properties, three more close Resource, Resources and the
// document. The logical name "Resource" is also the one used in the trim tests.
const std::string TEMPLATE_HEAD =
    R"({"AWSTemplateFormatVersion":"2010-09-09","Resources":{"Resource":{"Type":)";

TEST(AwsCliCommandRoad, ChoosesTheTemplateSourceOrSkips) {
  const auto facts = schema_facts();
  // Without BROKEN_ADAPTER, because here the catalog has to load and each row must end in a
  // result, not an error.
  const TextRegistry catalog(catalog_text({CREATE_BUCKET, ROAD_UPDATE_FUNCTION, CREATE_UNKNOWN}));
  const std::string s3 = R"("AWS::S3::Bucket")";
  // The rows pin precedence as well as outcome. A TemplateBody is used even for a read-only call,
  // an empty one falls through to the TemplateURL reason, and an empty DesiredState counts as
  // missing. The deeply nested state has one object around 127 lists, 128 levels in all. A wrapped
  // desired state loses its outer blanks but keeps its member order, b before a. In the catalog
  // create, the request gives the lock flag first, yet BucketName comes first in the template.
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
      {"update reusing the stack's template",
       command("cloudformation", "UpdateStack",
               {{"StackName", text("s")}, {"UsePreviousTemplate", boolean(true)}}),
       Kind::CloudFormationUpdate, std::nullopt,
       "UsePreviousTemplate reuses the stack's deployed template, which is unavailable to the "
       "offline validator",
       {}},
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
      // A create call without arguments still makes the resource; an update without any
      // changes nothing.
      {"catalog create without parameters", command("s3", "CreateBucket"),
       Kind::CloudFormationCreate, Source::SynthesizedCreate,
       "synthesized one unambiguous CloudFormation resource", {"AWS::S3::Bucket"},
       TEMPLATE_HEAD + s3 + R"(,"Properties":{}}}})"},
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
    // A new stub for each row, so that calls counts this row alone.
    StubPipeline pipeline;
    const auto got = validate_aws_cli_command(c.command, facts, pipeline.callable(), catalog);
    // Each row, skipped or not, must be a successful result; errors have their own test below.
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
    // A skip must be decided without running the pipeline at all, and a validated command must run
    // it exactly once.
    EXPECT_EQ(pipeline.calls, c.source ? 1 : 0);
    if (c.source) {
      EXPECT_EQ(pipeline.seen_bytes, *got->template_bytes);
    }
  }
}

// The service is given as "S3" while the adapter says "s3". The lookup has to match regardless of
// case, but the path must show the spelling the caller used.
TEST(AwsCliCommandRoad, ReportPathKeepsTheCallersSpelling) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET}));
  StubPipeline pipeline;
  const auto got = validate_aws_cli_command(
      command("S3", "CreateBucket", {{"Bucket", text("my-bucket")}}), facts, pipeline.callable(),
      catalog);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(pipeline.seen_path, "aws-cli://S3/CreateBucket");
  // The stub copies the path it receives into the report, so this also shows that later steps
  // leave the file path alone.
  EXPECT_EQ(got->report->file_path, "aws-cli://S3/CreateBucket");
}

TEST(AwsCliCommandRoad, ErrorsEndTheCallWithTheirText) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_BUCKET, BROKEN_ADAPTER}));
  // Constructing this registry succeeds; the unsupported format shows up as an error when a
  // command needs the catalog.
  const TextRegistry broken(R"({"format_version":2,"adapters":[]})");
  struct ErrorCase {
    const char* name;
    AwsCliCommandContext command;
    // A reference, so both registries must be declared before the cases and outlive them.
    const AdapterRegistry& registry;
    // Set just for the row where the failure comes from the pipeline. The other two rows must fail
    // even though the stub would have answered normally.
    std::optional<std::string> pipeline_error;
    std::string error;
  };
  // CreateGadget is sent without parameters, so the adapter defect is reported although no request
  // value uses the bad mapping. The bucket name "b1" fits the adapter's pattern, which needs at
  // least two characters, so that row gets as far as the pipeline and its error.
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
    // These are failed results, not Skipped ones: a skip says the command has no template to
    // check, while an error says the check itself could not be carried out.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  // Commands decided before the catalog is consulted still succeed.
  StubPipeline pipeline;
  // Uses the broken registry on purpose. A TemplateBody settles the template source, so the
  // unsupported catalog format is not noticed.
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
  // The path names BucketName, which the request sets, so it would pass the path check. It is the
  // rule id W3010 that gets it removed from a generated template.
  pipeline.findings = {finding("W3010", rules::Severity::Warn, "Properties.BucketName")};
  const auto synthesized = validate_aws_cli_command(
      command("s3", "CreateBucket", {{"Bucket", text("my-bucket")}}), facts, pipeline.callable(),
      catalog);
  ASSERT_TRUE(synthesized.ok()) << synthesized.error();
  EXPECT_TRUE(synthesized->report->diagnostics.empty());
  EXPECT_EQ(synthesized->report->metadata.suppressed, 2U);
  EXPECT_EQ(synthesized->report->metadata.counts, diagnostics::Summary{});

  // The same stub and the same finding, but now the caller wrote the template. Nothing is trimmed:
  // W3010 stays and the suppressed count remains at the pipeline's own 1.
  const auto body = validate_aws_cli_command(
      command("cloudformation", "CreateStack", {{"TemplateBody", text("{}")}}), facts,
      pipeline.callable(), catalog);
  ASSERT_TRUE(body.ok()) << body.error();
  ASSERT_EQ(body->report->diagnostics.size(), 1U);
  EXPECT_EQ(body->report->metadata.suppressed, 1U);
}

// A template one byte over the reader's limit is refused as the pipeline would refuse the
// same bytes, without being written and after measuring no more than the limit (and the
// writer's last chunk), whatever its size; one at the limit is validated.
TEST(AwsCliCommandRoad, TemplateOverTheSizeLimitIsRefusedBeforeItIsBuilt) {
  constexpr std::size_t LIMIT = template_model::model::MAX_TEMPLATE_BYTES;
  // Refusal must come while measuring, so the bytes produced may pass the limit by one chunk at
  // most. A longer writer chunk would need a larger allowance here.
  constexpr std::size_t MEASURED = LIMIT + 4096;  // the JSON writer hands its text over in chunks
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_TOPIC}));
  const std::string refused =
      "the template cannot be validated: Template exceeds maximum size of 10MB";
  // Escapes count: '"' is written as two bytes, a control character as six.
  const std::string unit = "ab\"\x01";
  constexpr std::size_t UNIT_BYTES = 10;
  // The template with an empty DisplayName already contains all fixed text, including the two
  // quotes around the value. What is left up to the limit is therefore available to the escaped
  // characters.
  const auto wrapper = resource_template("AWS::SNS::Topic", Json::object({{"DisplayName", ""}}));
  ASSERT_TRUE(wrapper.ok());
  const std::size_t room = LIMIT - wrapper->size();  // bytes the value's characters may take
  std::string at_limit;
  // Whole units first, then plain x characters of one byte each for the remainder. With a room of
  // 37, for example, three units give 30 bytes and seven x fill the rest, so the template lands
  // exactly on the limit.
  for (std::size_t i = 0; i < room / UNIT_BYTES; ++i) at_limit += unit;
  at_limit.append(room % UNIT_BYTES, 'x');
  struct SizeCase {
    const char* name;
    std::string display_name;
    bool validated;
  };
  // The first two rows differ by a single x, which pins the boundary: a size equal to the limit
  // passes. The "one byte over" value is itself far shorter than the limit before escaping, so it
  // is refused just if escapes are counted.
  const std::vector<SizeCase> cases = {
      {"at the limit", at_limit, true},
      {"one byte over", at_limit + "x", false},
      {"four times over", at_limit + at_limit + at_limit + at_limit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubPipeline pipeline;
    // The counter is shared and adds up across calls, so it is reset before each one that is
    // measured.
    template_bytes_produced = 0;
    const auto got = validate_aws_cli_command(
        command("sns", "CreateTopic", {{"DisplayName", text(c.display_name)}}), facts,
        pipeline.callable(), catalog);
    ASSERT_TRUE(got.ok()) << got.error();
    // Checked for refused templates too: the resource type stays in the result even when the
    // template is too large.
    EXPECT_EQ(got->resource_types, std::vector<std::string>{"AWS::SNS::Topic"});
    if (c.validated) {
      EXPECT_EQ(got->status, Status::Validated);
      ASSERT_TRUE(got->template_bytes.has_value());
      // Exact equality also proves the filler arithmetic above; if it were short, the next row
      // would not really be one byte over.
      EXPECT_EQ(got->template_bytes->size(), LIMIT);
      EXPECT_EQ(pipeline.calls, 1);
      continue;
    }
    EXPECT_EQ(got->status, Status::Skipped);
    EXPECT_EQ(got->reason, refused);
    EXPECT_FALSE(got->template_bytes.has_value());
    EXPECT_FALSE(got->report.has_value());
    // The refusal text is the one a reader would give, but here it must be produced without
    // calling the pipeline.
    EXPECT_EQ(pipeline.calls, 0);
    // The same bound holds for the row four times over, so the work done does not grow with the
    // size of the request.
    EXPECT_LE(template_bytes_produced, MEASURED);
  }
  // A Cloud Control desired state is measured the same way.
  StubPipeline pipeline;
  // The desired state alone is LIMIT + 18 bytes, the 18 being the braces, the key and its quotes,
  // so it is over the limit even before the template text is wrapped around it.
  template_bytes_produced = 0;
  const auto desired = validate_aws_cli_command(
      command("cloudcontrol", "CreateResource",
              {{"TypeName", text("AWS::SNS::Topic")},
               {"DesiredState", text("{\"DisplayName\":\"" + std::string(LIMIT, 'x') + "\"}")}}),
      facts, pipeline.callable(), catalog);
  ASSERT_TRUE(desired.ok()) << desired.error();
  EXPECT_EQ(desired->status, Status::Skipped);
  EXPECT_EQ(desired->reason, refused);
  EXPECT_EQ(pipeline.calls, 0);
  EXPECT_LE(template_bytes_produced, MEASURED);
}

// What the pipeline refuses to read was not validated, whatever the template's source.
TEST(AwsCliCommandRoad, TemplateThePipelineRefusesIsNeverValidated) {
  const auto facts = schema_facts();
  const TextRegistry catalog(catalog_text({CREATE_TOPIC}));
  StubPipeline pipeline;
  // A report with status Error is how the pipeline says it could not read the template. Unlike the
  // stub's error field, it leads to a Skipped result and not to a failed call.
  pipeline.status = diagnostics::ReportStatus::Error;
  pipeline.findings = {finding("F1101", rules::Severity::Fatal, std::nullopt)};
  // The message becomes the tail of the skip reason, so it has to be set by hand; finding() leaves
  // it empty.
  pipeline.findings[0].message = "Unexpected end of input at line 1";
  // One template supplied by the caller and one synthesized from the catalog, since both have to
  // treat a refusal alike.
  for (const auto& request :
       {command("cloudformation", "CreateStack", {{"TemplateBody", text("{\"a\": [")}}),
        command("sns", "CreateTopic", {{"Name", text("t")}})}) {
    SCOPED_TRACE(request.operation_name);
    const auto got = validate_aws_cli_command(request, facts, pipeline.callable(), catalog);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->status, Status::Skipped);
    EXPECT_EQ(got->reason, "the template cannot be validated: Unexpected end of input at line 1");
    // Source, report and bytes are cleared together. Leaving any of them set would break the rule
    // that they are present exactly when the status is Validated.
    EXPECT_FALSE(got->template_source.has_value());
    EXPECT_FALSE(got->report.has_value());
    EXPECT_FALSE(got->template_bytes.has_value());
  }
}

// Each row states separately whether a finding survives for a create and for an update. Built-in
// findings must name a property the request set, whereas caller findings are kept when they
// concern the resource itself, whichever way their path is written.
TEST(TrimCommandReport, KeepsFindingsAboutTheResourceInEveryPathForm) {
  using Origin = rules::RuleOrigin;
  // Schema findings get a built-in rule id and the others a caller's one. All are errors, so
  // severity plays no part in which rows are kept.
  const auto on = [](Origin origin, std::optional<std::string> path,
                     std::optional<diagnostics::Entity> entity) {
    auto d = finding(origin == Origin::Schema ? "E3012" : "CORP1", rules::Severity::Error,
                     std::move(path));
    d.source = origin;
    d.entity = std::move(entity);
    return d;
  };
  // The name matches the logical name of the one resource in a generated template; the output and
  // description entities belong to the parts around it.
  const diagnostics::Entity resource{"Resource", diagnostics::EntityType::Resource, "AWS::S3::Bucket"};
  const diagnostics::Entity output{"Out", diagnostics::EntityType::Output, std::nullopt};
  const diagnostics::Entity description{"Description", diagnostics::EntityType::Description,
                                        std::nullopt};
  struct TrimCase {
    const char* name;
    diagnostics::Diagnostic finding;
    bool kept_from_create;
    bool kept_from_update;
  };
  // EventSourceArn is there because Event is a set property: a plain prefix comparison would
  // wrongly keep it, so names must match up to a separator or the end. In contrast, Event/Rate and
  // ContainerDefinitions[0] continue after a separator and are kept.
  const std::vector<TrimCase> cases = {
      // Built-in findings: only those naming a property the request set.
      {"dotted property", on(Origin::Schema, "Properties.Environment.Variables", resource), true, true},
      {"property itself", on(Origin::Schema, "Properties.Environment", resource), true, true},
      {"list item", on(Origin::Schema, "Properties.ContainerDefinitions[0].Image", resource), true, true},
      {"path from the root", on(Origin::Schema, "/Resources/Resource/Properties/Event/Rate", std::nullopt),
       true, true},
      {"without an entity", on(Origin::Schema, "Properties.Event", std::nullopt), true, true},
      {"a longer name sharing the start", on(Origin::Schema, "Properties.EventSourceArn", resource),
       false, false},
      {"a property the request did not set", on(Origin::Schema, "Properties.Other", resource), false, false},
      {"the resource's properties as a whole", on(Origin::Schema, "Properties", resource), false, false},
      {"the resource without a path", on(Origin::Schema, std::nullopt, resource), false, false},
      // Caller rules: every path form, or none.
      {"caller, from the properties", on(Origin::Custom, "Environment", resource), true, true},
      {"caller, dotted", on(Origin::Custom, "Properties.Environment", resource), true, true},
      {"caller, slashed", on(Origin::Custom, "Properties/Environment/Variables", resource), true, true},
      {"caller, slashed from the root", on(Origin::Custom, "/Properties/Environment", resource), true, true},
      {"caller, from the template's root",
       on(Origin::Custom, "Resources/Resource/Properties/Environment", resource), true, true},
      {"caller, no path", on(Origin::Custom, std::nullopt, resource), true, true},
      {"caller, empty path", on(Origin::Custom, "", resource), true, true},
      {"guard, no path", on(Origin::Guard, std::nullopt, resource), true, true},
      {"caller, the resource's type", on(Origin::Custom, "Type", resource), true, true},
      // An unset property is absent from the created resource, unknown to an update.
      {"caller, a property the request did not set", on(Origin::Custom, "Properties/Other", resource),
       true, false},
      // The made-up template around the resource.
      {"caller, an output", on(Origin::Custom, std::nullopt, output), false, false},
      {"caller, the description", on(Origin::Custom, std::nullopt, description), false, false},
      {"caller, no entity and no path", on(Origin::Custom, std::nullopt, std::nullopt), false, false},
      {"caller, a section path", on(Origin::Custom, "Outputs/Out/Value", std::nullopt), false, false},
      {"caller, another resource", on(Origin::Custom, "Resources/Other/Properties/Environment", std::nullopt),
       false, false},
      {"caller, a template-only attribute", on(Origin::Custom, "DeletionPolicy", resource), false, false},
  };
  // The same rows run for both sources. They differ in one row, the caller finding on
  // Properties/Other, which a create keeps and an update drops.
  for (const Source source : {Source::SynthesizedCreate, Source::SynthesizedUpdate}) {
    Synthesis synthesis;
    synthesis.template_source = source;
    synthesis.explicit_properties = {{"ContainerDefinitions", "Environment", "Event"}};
    diagnostics::ValidationReport report;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
      report.diagnostics.push_back(c.finding);
      // Many rows share a rule id, so the row name goes into the message to tell which findings
      // survived.
      report.diagnostics.back().message = c.name;
      if (source == Source::SynthesizedCreate ? c.kept_from_create : c.kept_from_update) {
        expected.emplace_back(c.name);
      }
    }
    trim_command_report(report, synthesis);
    std::vector<std::string> remaining;
    for (const auto& d : report.diagnostics) remaining.push_back(d.message);
    // Vectors compare element by element, so this also requires the survivors to keep their
    // original order.
    EXPECT_EQ(remaining, expected) << (source == Source::SynthesizedCreate ? "create" : "update");
    // Of the 25 rows a create keeps 15 and suppresses 10, while an update keeps 14 and suppresses
    // 11.
    EXPECT_EQ(report.metadata.suppressed, cases.size() - expected.size());
    EXPECT_EQ(report.metadata.counts.errors, expected.size());
  }
}

TEST(TrimCommandReport, SuppressedCountStopsAtItsLargestValue) {
  Synthesis synthesis;
  synthesis.template_source = Source::SynthesizedUpdate;
  synthesis.explicit_properties = {{"Environment"}};
  diagnostics::ValidationReport report;
  // One below the largest value. Adding the three removals without a stop would wrap around to 1
  // and make the report look as if almost nothing had been suppressed.
  report.metadata.suppressed = std::numeric_limits<std::uint32_t>::max() - 1;
  // A stale number that matches no finding. Trimming has to recount from the survivors, which is
  // why the result below shows no warnings.
  report.metadata.counts.warnings = 99;
  // Just the first survives: Other was not set, the third has no path, and W9002 goes although its
  // path names the property that was set.
  report.diagnostics = {finding("E3012", rules::Severity::Error, "Properties.Environment"),
                        finding("E3012", rules::Severity::Error, "Properties.Other"),
                        finding("E3012", rules::Severity::Error, std::nullopt),
                        finding("W9002", rules::Severity::Warn, "Properties.Environment")};
  trim_command_report(report, synthesis);
  ASSERT_EQ(report.diagnostics.size(), 1U);
  // The second number counts errors, here the one E3012 left on Environment.
  EXPECT_EQ(report.metadata.counts, (diagnostics::Summary{0, 1, 0, 0, 0}));
  // Three findings removed onto a count one below the largest: it stops there.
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
  // 1001 is the first integer above the maximum of 1000. The float 3.0 is refused although its
  // value is whole, so the kind of the request value matters and not just its amount.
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
    // No registry is passed, so the default one is used instead of a TextRegistry.
    const auto got = validate_aws_cli_command(
        command("batch", "CreateJobQueue", {{"priority", c.priority}}), facts, pipeline.callable());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->resource_types, std::vector<std::string>{"AWS::Batch::JobQueue"});
    // Compares the template if there is one and the reason otherwise, so an unexpected skip shows
    // its reason in the failure output.
    EXPECT_EQ(got->template_bytes ? road_bytes_text(got->template_bytes) : got->reason, c.outcome);
  }
}

}  // namespace
}  // namespace formwork::validation_engine::cli
