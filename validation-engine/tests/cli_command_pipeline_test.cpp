/*
 * Sends whole AWS CLI commands through validate_aws_cli_command with a real schema validator and a
 * fake rule engine, then checks what comes back. Each test builds a command, passes it in with the
 * engine and the validator, and reads the operation kind, status, reason, template bytes or report
 * from the result. Between them the tests cover which commands get validated, which findings
 * survive when the template was generated from the command, and how a rule engine failure
 * surfaces. The schema validator is shared by the tests, while each test sets up its own engine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.hpp"
#include "engine_support.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/cli/command_pipeline.hpp"

namespace formwork::validation_engine::cli {
namespace {

using namespace test;  // NOLINT
using Kind = AwsCliOperationKind;
using Status = AwsCliCommandValidationStatus;

// The validator is built on the first call and reused by later ones. It is allocated with new and
// not deleted, so the returned reference stays valid until the process ends.
const schema_validator::SchemaValidator& default_validator() {
  static const auto* validator =
      new schema_validator::SchemaValidator(schema_validator::SchemaValidator::new_default());
  return *validator;
}

std::string bytes_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

TEST(AwsCliCommandPipeline, TemplatesGoThroughThePipelineAndSkipsDoNot) {
  const engine_test::FakeEngine engine;
  const auto& validator = default_validator();
  struct PipelineCase {
    const char* name;
    AwsCliCommandContext command;
    Kind kind;
    Status status;
    std::string reason;
    std::string template_text;
    std::vector<std::string> rules;  // findings of the report
  };
  // Kind and status are independent: ValidateTemplate and DescribeInstances are both ReadOnly, yet
  // the first is validated because it carries a TemplateBody. The oversized body is
  // MAX_TEMPLATE_BYTES + 1 spaces, the smallest size over the limit.
  const std::vector<PipelineCase> cases = {
      {"template body validated as given",
       command("cloudformation", "ValidateTemplate", {{"TemplateBody", text("{}")}}),
       Kind::ReadOnly, Status::Validated, "using exact request TemplateBody", "{}", {}},
      // The reader's refusal names why nothing was validated.
      {"unreadable template body",
       command("cloudformation", "CreateStack", {{"TemplateBody", text("{\"a\": [")}}),
       Kind::CloudFormationCreate, Status::Skipped, "the template cannot be validated: JSON parse error: EOF while parsing a value at line 1 "
       "column 8",
       "<none>", {}},
      {"template body over the size limit",
       command("cloudformation", "CreateStack",
               {{"TemplateBody", text(std::string(template_model::model::MAX_TEMPLATE_BYTES + 1, ' '))}}),
       Kind::CloudFormationCreate, Status::Skipped,
       "the template cannot be validated: Template exceeds maximum size of 10MB", "<none>", {}},
      {"describe call", command("ec2", "DescribeInstances"), Kind::ReadOnly, Status::Skipped,
       "read-only calls do not need validation", "<none>", {}},
      {"desired state that is a list",
       command("cloudcontrol", "CreateResource",
               {{"TypeName", text("AWS::S3::Bucket")}, {"DesiredState", text("[1]")}}),
       Kind::CloudFormationCreate, Status::Skipped, "DesiredState is not a JSON object", "<none>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = validate_aws_cli_command(engine, validator, c.command);
    // Skipped rows are successful results too: an unreadable template ends with a reason, not with
    // an error.
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->operation_kind, c.kind);
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->reason, c.reason);
    EXPECT_EQ(bytes_text(got->template_bytes), c.template_text);
    // The report must be absent on every skipped row, including those whose template was refused
    // by the reader.
    EXPECT_EQ(got->report.has_value(), c.status == Status::Validated);
    if (got->report) {
      std::vector<std::string> rules;
      for (const auto& d : got->report->diagnostics) rules.push_back(d.rule_id);
      EXPECT_EQ(rules, c.rules);
    }
  }
}

TEST(AwsCliCommandPipeline, GeneratedTemplateKeepsOnlyFindingsAboutTheCommand) {
  // All findings sit on the entity "Resource", so what decides their fate is the rule id, the
  // severity and the property path.
  const auto on = [](std::string rule, rules::Severity severity, std::string path) {
    auto d = engine_test::finding(std::move(rule), severity, "m", rules::RuleOrigin::Tollard);
    d.entity = engine_test::resource_entity("Resource");
    d.property_path = std::move(path);
    return d;
  };
  // A hard-coded zone (a literal the generated template cannot avoid), an Info finding
  // below the command floor, a warning on a property the request did not set, and a
  // warning on the one it set, which stays a warning (the command is not strict).
  const engine_test::FakeEngine engine({on("W3010", rules::Severity::Warn, "Properties.BucketName"),
                                        on("I3100", rules::Severity::Info, "Properties.BucketName"),
                                        on("W3045", rules::Severity::Warn, "Properties.Tags"),
                                        on("W3046", rules::Severity::Warn, "Properties.BucketName")});
  // The request sets Bucket, while the findings name BucketName. Trimming therefore has to compare
  // paths with the mapped template property, not with the request parameter.
  const auto got = validate_aws_cli_command(
      engine, default_validator(), command("S3", "CreateBucket", {{"Bucket", text("my-bucket")}}));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->status, Status::Validated);
  ASSERT_TRUE(got->report.has_value());
  EXPECT_EQ(got->report->file_path, "aws-cli://S3/CreateBucket");
  // Must be an ASSERT, because the next lines index the first element.
  ASSERT_EQ(got->report->diagnostics.size(), 1U);
  EXPECT_EQ(got->report->diagnostics[0].rule_id, "W3046");
  EXPECT_EQ(got->report->diagnostics[0].severity, rules::Severity::Warn);
  // Three of the engine's findings and the schema's create-only notice on BucketName (Info,
  // below the command floor) are suppressed.
  EXPECT_EQ(got->report->metadata.suppressed, 4U);
  // The third number counts warnings. It reflects the one surviving W3046, so the counts are those
  // of the trimmed report and not of what the engine returned.
  EXPECT_EQ(got->report->metadata.counts, (diagnostics::Summary{0, 0, 1, 0, 0}));
}

TEST(AwsCliCommandPipeline, RuleEngineFailureEndsTheCall) {
  engine_test::FakeEngine engine;
  // The same "{}" body is validated in the first test. With an engine error the call returns a
  // failed result carrying the engine's text unchanged, rather than a Skipped status.
  engine.error = engine::ValidationError::message("rules failed");
  const auto got = validate_aws_cli_command(
      engine, default_validator(),
      command("cloudformation", "ValidateTemplate", {{"TemplateBody", text("{}")}}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "rules failed");
}

}  // namespace
}  // namespace formwork::validation_engine::cli
