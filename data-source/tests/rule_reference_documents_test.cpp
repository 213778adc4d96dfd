#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/rule_data.hpp"
#include "formwork/data_source/types.hpp"

namespace formwork::data_source {
namespace {

using namespace types;  // NOLINT

TEST(RuleReferenceDocuments, EmbeddedDocumentsReadAndHoldTellingEntries) {
  auto ports = read_sensitive_ports(embedded::SENSITIVE_PORTS_BYTES.bytes());
  ASSERT_TRUE(ports.ok()) << ports.error();
  EXPECT_EQ(ports->sensitive_ports, (std::vector<std::uint16_t>{22, 3389, 3306, 5432, 1433, 6379, 27017}));

  auto rule_data = rule_data::read_rule_data(embedded::RULE_DATA_BYTES.bytes());
  ASSERT_TRUE(rule_data.ok()) << rule_data.error();
  EXPECT_EQ(rule_data->fargate_supported_log_drivers, (std::vector<std::string>{"awslogs", "splunk", "awsfirelens"}));
  EXPECT_EQ(rule_data->lambda_image_excluded_properties, (std::vector<std::string>{"Handler", "Runtime", "Layers"}));
  EXPECT_EQ(rule_data->lambda_reserved_environment_keys.size(), 18U);

  auto known = read_known_resource_types(embedded::KNOWN_RESOURCE_TYPES_BYTES.bytes());
  ASSERT_TRUE(known.ok()) << known.error();
  EXPECT_FALSE(known->known_resource_types.empty());

  auto stateful = read_stateful_resource_types(embedded::STATEFUL_RESOURCE_TYPES_BYTES.bytes());
  ASSERT_TRUE(stateful.ok()) << stateful.error();
  EXPECT_TRUE(stateful->stateful_resource_types.count("AWS::DynamoDB::Table"));

  auto deprecated = read_deprecated_resource_types(embedded::DEPRECATED_RESOURCE_TYPES_BYTES.bytes());
  ASSERT_TRUE(deprecated.ok());
  EXPECT_EQ(deprecated->deprecated_resource_types, std::vector<std::string>{"AWS::SDB::Domain"});

  auto ids = read_primary_identifiers(embedded::PRIMARY_IDENTIFIERS_BYTES.bytes());
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_FALSE(ids->primary_identifiers.empty());

  auto arn_fields = read_secretsmanager_arn_fields(embedded::SECRETSMANAGER_ARN_FIELDS_BYTES.bytes());
  ASSERT_TRUE(arn_fields.ok());
  EXPECT_FALSE(arn_fields->secretsmanager_arn_fields.empty());

  auto iam = read_iam_action_resource_patterns(embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES.bytes());
  ASSERT_TRUE(iam.ok()) << iam.error();
  const auto& patterns = iam->iam_action_resource_patterns;
  EXPECT_GT(patterns.size(), 10000U);
  ASSERT_TRUE(patterns.count("iam:passrole"));
  EXPECT_EQ(patterns.at("iam:passrole"), std::vector<std::string>{"arn:${Partition}:iam::${Account}:role/.*"});
  for (const auto& [action, list] : patterns) {
    ASSERT_FALSE(action.empty());
    ASSERT_FALSE(list.empty()) << action;
    for (const std::string& p : list) {
      ASSERT_FALSE(p.empty()) << action;
      // Only the three ARN-field placeholders survive the transform.
      std::string rest = p;
      for (const char* keep : {"${Partition}", "${Region}", "${Account}"}) {
        for (auto at = rest.find(keep); at != std::string::npos; at = rest.find(keep)) rest.erase(at, std::string(keep).size());
      }
      ASSERT_EQ(rest.find("${"), std::string::npos) << action << " " << p;
    }
  }

  auto retention = read_retention_period_requirements(embedded::RETENTION_PERIOD_REQUIREMENTS_BYTES.bytes());
  ASSERT_TRUE(retention.ok());
  EXPECT_EQ(retention->retention_period_requirements.at("AWS::Synthetics::Canary"),
            (std::vector<std::string>{"SuccessRetentionPeriod", "FailureRetentionPeriod"}));

  auto counts = read_codepipeline_artifact_counts(embedded::CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES.bytes());
  ASSERT_TRUE(counts.ok()) << counts.error();
  // The whole table: every action kind the pipeline checks know, with its limits
  // (min_input, max_input, min_output, max_output), and no other kind.
  const std::unordered_map<std::string, ArtifactCountEntry> expected = {
      {"AWS/Approval/Manual", {0, 0, 0, 0}},
      {"AWS/Build/CodeBuild", {1, 5, 0, 5}},
      {"AWS/Deploy/CloudFormation", {0, 10, 0, 1}},
      {"AWS/Deploy/CodeDeploy", {1, 1, 0, 0}},
      {"AWS/Deploy/ECS", {1, 1, 0, 0}},
      {"AWS/Deploy/ElasticBeanstalk", {1, 1, 0, 0}},
      {"AWS/Deploy/OpsWorks", {1, 1, 0, 0}},
      {"AWS/Deploy/S3", {1, 1, 0, 0}},
      {"AWS/Deploy/ServiceCatalog", {1, 1, 0, 0}},
      {"AWS/Invoke/Lambda", {0, 5, 0, 5}},
      {"AWS/Source/CodeCommit", {0, 0, 1, 1}},
      {"AWS/Source/ECR", {0, 0, 1, 1}},
      {"AWS/Source/S3", {0, 0, 1, 1}},
      {"AWS/Test/CodeBuild", {1, 5, 0, 5}},
      {"AWS/Test/DeviceFarm", {1, 1, 0, 0}},
      {"Custom/Build/Jenkins", {0, 5, 0, 5}},
      {"Custom/Test/Jenkins", {0, 5, 0, 5}},
      {"ThirdParty/Deploy/AlexaSkillsKit", {0, 2, 0, 0}},
      {"ThirdParty/Source/GitHub", {0, 0, 1, 1}},
  };
  EXPECT_EQ(counts->codepipeline_action_artifact_counts, expected);
}

std::string ports_error(const std::string& text) {
  auto r = read_sensitive_ports(text);
  return r.ok() ? "" : r.error();
}

TEST(RuleReferenceDocuments, PortsMustBeUnsigned16BitIntegers) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"sensitive_ports":[22,70000]})", "invalid value: integer `70000`, expected u16"},
      {R"({"sensitive_ports":[-1]})", "invalid value: integer `-1`, expected u16"},
      {R"({"sensitive_ports":[22.5]})", "invalid type: floating point `22.5`, expected u16"},
      {R"({"sensitive_ports":[22.0]})", "invalid type: floating point `22.0`, expected u16"},
      {R"({"sensitive_ports":[2e1]})", "invalid type: floating point `2e1`, expected u16"},
      {R"({"sensitive_ports":["22"]})", "invalid type: string \"22\", expected u16"},
      {R"({"sensitive_ports":[null]})", "invalid type: null, expected u16"},
      {R"({"sensitive_ports":null})", "invalid type: null, expected a sequence"},
      {R"({"ports":[22]})", "missing field `sensitive_ports`"},
      {R"({"sensitive_ports":[22],"sensitive_ports":[23]})", "duplicate field `sensitive_ports`"},
      {R"([22])", "invalid type: integer `22`, expected a sequence"},
      {R"([[1],[2]])", "invalid length 2, expected struct SensitivePorts with 1 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct SensitivePorts"},
  };
  for (const Case& c : cases) EXPECT_EQ(ports_error(c.text), c.error) << c.text;

  EXPECT_EQ(ports_error(R"({"sensitive_ports":[0,65535]})"), "");
  EXPECT_EQ(ports_error(R"([[22]])"), "") << "array form";
  EXPECT_EQ(ports_error(" {\"sensitive_ports\":[],\"_note\":{\"any\":[1,null]}}\n"), "")
      << "an empty list reads; extra members and surrounding white space are ignored";
  EXPECT_NE(ports_error(R"({"sensitive_ports":[22]} x)"), "");
  EXPECT_NE(ports_error(R"({"sensitive_ports":[22]}})"), "");
}

TEST(RuleReferenceDocuments, ArtifactCountEntries) {
  auto error_of = [](const std::string& entry) {
    auto r = read_codepipeline_artifact_counts(R"({"codepipeline_action_artifact_counts":{"AWS/Build/CodeBuild":)" +
                                               entry + "}}");
    return r.ok() ? std::string() : r.error();
  };
  EXPECT_EQ(error_of(R"({"min_input":1,"max_input":5,"min_output":0})"), "missing field `max_output`");
  EXPECT_EQ(error_of(R"({"min_input":1.5,"max_input":5,"min_output":0,"max_output":5})"),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(error_of(R"({"min_input":-1,"max_input":5,"min_output":0,"max_output":5})"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of(R"({"min_input":1,"min_input":1,"max_input":5,"min_output":0,"max_output":5})"),
            "duplicate field `min_input`");
  EXPECT_EQ(error_of(R"([1,5,0,5])"), "");
  EXPECT_EQ(error_of(R"({"min_input":9,"max_input":1,"min_output":0,"max_output":18446744073709551615,"note":"x"})"), "")
      << "no order between minimum and maximum; full u64 range; extra keys skipped";

  auto later = read_codepipeline_artifact_counts(
      R"({"codepipeline_action_artifact_counts":{"K":[1,1,1,1],"K":[2,2,2,2]}})");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->codepipeline_action_artifact_counts.at("K"), (ArtifactCountEntry{2, 2, 2, 2}))
      << "a repeated key keeps its later value";
}

TEST(RuleReferenceDocuments, SetsCollapseAndMissingMembersAreNamed) {
  auto stateful = read_stateful_resource_types(R"({"stateful_resource_types":["AWS::S3::Bucket","AWS::S3::Bucket"]})");
  ASSERT_TRUE(stateful.ok());
  EXPECT_EQ(stateful->stateful_resource_types.size(), 1U);

  auto known = read_known_resource_types(R"({"other":[]})");
  ASSERT_FALSE(known.ok());
  EXPECT_EQ(known.error(), "missing field `known_resource_types`");

  auto rule_data = rule_data::read_rule_data(R"({"classic_load_balancer_certificate_protocols":["HTTPS"]})");
  ASSERT_FALSE(rule_data.ok());
  EXPECT_EQ(rule_data.error(), "missing field `fargate_supported_log_drivers`");

  auto map_type = read_primary_identifiers(R"({"primary_identifiers":[]})");
  ASSERT_FALSE(map_type.ok());
  EXPECT_EQ(map_type.error(), "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace formwork::data_source
