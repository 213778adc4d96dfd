// The embedded policy corpus as a whole: the module table, the modules' rule identifiers and
// what the rule gates do when the call's filters suppress every rule.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "formwork/rego_engine/policy_modules.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/rules/severity.hpp"
#include "policies_golden_support.hpp"

namespace {

using namespace rego_test;

// Every module of the corpus, in table order.
constexpr std::array<std::string_view, 132> kModuleTable = {
    "best_practices/arn_and_policy", "best_practices/deletion_policy", "best_practices/deprecated_types",
    "best_practices/encryption", "best_practices/hardcoded_az", "best_practices/hardcoded_values",
    "best_practices/iam_wildcard", "best_practices/noecho_metadata", "best_practices/password_properties",
    "best_practices/previous_gen_instance", "best_practices/redundant_sub", "best_practices/sensitive_ports",
    "best_practices/snapstart_recommendation", "best_practices/tagging", "intrinsics/findinmap",
    "intrinsics/getatt", "intrinsics/intrinsic_params", "intrinsics/prefer_sub",
    "intrinsics/raw_pseudo_param", "intrinsics/ref", "intrinsics/ref_value", "intrinsics/secretsmanager_arn",
    "intrinsics/select", "intrinsics/sub", "intrinsics/sub_needed", "intrinsics/sub_unused_keys",
    "references/condition_dependencies", "references/conditional_refs", "references/depends_on_obsolete",
    "references/deps", "references/unreachable_if", "resources/apigateway/authorizer_type",
    "resources/apigateway/body_mixing", "resources/apigateway/rest_api_ids",
    "resources/apigateway/rest_api_name", "resources/apigateway/stage_method_setting_path",
    "resources/autoscaling/group_sizes", "resources/backup/cold_storage", "resources/cloudfront/aliases",
    "resources/cloudfront/target_origin_id", "resources/codebuild/s3_location",
    "resources/codebuild/service_role", "resources/codepipeline/action_config",
    "resources/codepipeline/artifact_counts", "resources/codepipeline/artifacts",
    "resources/codepipeline/first_stage_source", "resources/dynamic_ref_spaces",
    "resources/dynamodb/attribute_mismatch", "resources/dynamodb/provisioned_throughput",
    "resources/ec2/bdm_iops_ignored", "resources/ec2/bdm_mapping_choices",
    "resources/ec2/bdm_virtualname_ignored", "resources/ec2/ebs_iops",
    "resources/ec2/route_table_associations", "resources/ec2/sg_port_range",
    "resources/ec2/sg_protocol_ports", "resources/ec2/vpc_subnet_cidr", "resources/ec2/vpc_subnet_overlap",
    "resources/ecs/dynamic_ports", "resources/ecs/essential_container", "resources/ecs/fargate_cpu_memory",
    "resources/ecs/fargate_properties", "resources/ecs/fargate_scheduling", "resources/ecs/service_rules",
    "resources/ecs/task_awsvpc", "resources/elasticache/redis_failover",
    "resources/elasticache/valkey_transit_encryption", "resources/elb/alb_subnets",
    "resources/elb/listener_certificates", "resources/elb/ssl_certificate",
    "resources/events/schedule_expression", "resources/iam/action_resource", "resources/iam/ecr_policy",
    "resources/iam/identity_policy", "resources/iam/managed_policy", "resources/iam/policy_documents",
    "resources/iam/policy_statement", "resources/iam/resource_policy", "resources/iam/role_arn_pattern",
    "resources/iam/trust_policy", "resources/instance_types/rds_instance_classes",
    "resources/instance_types/region_enums", "resources/lambda/event_source_fifo_batch_size",
    "resources/lambda/event_source_sqs_timeout", "resources/lambda/events_log_group",
    "resources/lambda/image_properties", "resources/lambda/permission_source_account",
    "resources/lambda/permission_source_arn", "resources/lambda/reserved_environment",
    "resources/lambda/snapstart_supported", "resources/lambda/snapstart_version",
    "resources/lambda/zip_required", "resources/lambda/zipfile_runtime", "resources/lifecycle_retention",
    "resources/object_members", "resources/properties/conditional_properties",
    "resources/properties/creation_policy", "resources/properties/package_props",
    "resources/properties/primary_identifiers", "resources/properties/required_in_conditional",
    "resources/properties/resource_type", "resources/properties/string_length",
    "resources/properties/unique_items", "resources/properties/unique_items_info",
    "resources/rds/dbcluster_ignored", "resources/rds/dbcluster_monitoring",
    "resources/rds/dbinstance_class_engine", "resources/rds/dbinstance_cluster_engine",
    "resources/route53/alias", "resources/route53/recordset", "resources/route53/recordset_zone",
    "resources/s3/access_control_obsolete", "resources/s3/tiering_config", "resources/scenarios",
    "resources/sns/subscription_endpoint", "resources/sqs/fifo_name", "resources/sqs/fifo_queue_name",
    "resources/sqs/queue_dlq_type", "resources/ssm/document", "structure/approaching_max_length",
    "structure/deletion_policy", "structure/extended_validation", "structure/limits", "structure/mappings",
    "structure/modules", "structure/outputs", "structure/parameter_defaults", "structure/parameters",
    "structure/sections", "structure/serverless_transform", "structure/template_size_and_transforms",
    "structure/unused",
};

TEST(PolicyCorpus, ModulesPresentAreTheTableEntriesInTableOrder) {
  const auto modules = re::builtin_policy_modules();
  ASSERT_FALSE(modules.empty());
  std::size_t next = 0;
  for (const auto& module : modules) {
    while (next < kModuleTable.size() && kModuleTable[next] != module.name) ++next;
    ASSERT_LT(next, kModuleTable.size()) << module.name << " is not in the table, or out of order";
    ++next;
  }
}

TEST(PolicyCorpus, EveryModuleDeclaresItsPackageAndTheTableLoads) {
  for (const auto& module : re::builtin_policy_modules()) {
    SCOPED_TRACE(std::string(module.name));
    const std::string_view name = module.name;
    // structure/modules holds resource checks.
    const std::string package =
        name == "structure/modules" ? "resources" : std::string(name.substr(0, name.find('/')));
    const std::string text(module.text);
    EXPECT_NE(text.find("package " + package + "\n"), std::string::npos);
    EXPECT_NE(text.find("import rego.v1\n"), std::string::npos);
  }
  // Modules of one package may share helpers, so they load together, as the engine adds them.
  auto built = re::RegoEngine::new_with_schema_validator({}, validator());
  EXPECT_TRUE(static_cast<bool>(built)) << (built ? "" : built.error());
}

// Every finding names a registered rule and the severity text of its identifier's letter, and
// every rule opens with the activity gate of that same identifier.
TEST(PolicyCorpus, EveryRuleIdentifierIsRegisteredWithTheSeverityOfItsLetter) {
  static const std::regex finding(R"re(make_diag\w*\(\s*"([^"]*)",\s*"([^"]*)")re");
  static const std::regex gate(R"re(cfn_rule_active\("([^"]*)"\))re");
  std::size_t findings = 0;
  for (const auto& module : re::builtin_policy_modules()) {
    SCOPED_TRACE(std::string(module.name));
    const std::string text(module.text);
    std::set<std::string> gated;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), gate); it != std::sregex_iterator(); ++it) {
      const std::string id = (*it)[1].str();
      EXPECT_NE(formwork::rules::lookup_rule(id), nullptr) << id;
      gated.insert(id);
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), finding); it != std::sregex_iterator(); ++it) {
      ++findings;
      const std::string id = (*it)[1].str();
      const std::string severity = (*it)[2].str();
      const auto* rule = formwork::rules::lookup_rule(id);
      ASSERT_NE(rule, nullptr) << id;
      const char* expected = "";
      switch (rule->severity()) {
        case formwork::rules::Severity::Fatal: expected = "FATAL"; break;
        case formwork::rules::Severity::Error: expected = "ERROR"; break;
        case formwork::rules::Severity::Warn: expected = "WARN"; break;
        case formwork::rules::Severity::Info: expected = "INFO"; break;
        default: break;
      }
      EXPECT_EQ(severity, expected) << id;
      EXPECT_TRUE(gated.contains(id)) << id << " has no activity gate in its module";
    }
  }
  EXPECT_GT(findings, 0U);
}

// Modules of one package share one namespace: a helper defined in two of them would merge
// silently, so each top-level name other than `violation` belongs to one module.
TEST(PolicyCorpus, NoHelperIsDefinedInTwoModulesOfOnePackage) {
  static const std::regex package_line(R"re((^|\n)package ([a-z_.]+))re");
  static const std::regex head(R"re((^|\n)([A-Za-z_][A-Za-z0-9_]*)(\(| :=| contains | if\b|\[))re");
  std::map<std::string, std::string> owner;  // "<package>.<name>" -> module
  for (const auto& module : re::builtin_policy_modules()) {
    const std::string text(module.text);
    std::smatch pkg;
    ASSERT_TRUE(std::regex_search(text, pkg, package_line)) << module.name;
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2].str();
      if (name != "violation" && name != "package" && name != "import" && name != "default") names.insert(name);
    }
    for (const auto& name : names) {
      const auto [at, fresh] = owner.emplace(pkg[2].str() + "." + name, std::string(module.name));
      EXPECT_TRUE(fresh) << name << " is defined in " << at->second << " and " << module.name;
    }
  }
  EXPECT_FALSE(owner.empty());
}

// A template that trips rules of many modules; with every built-in rule excluded, the engine
// reports nothing at all.
TEST(PolicyCorpus, NothingIsReportedWhenEveryRuleIsSuppressed) {
  constexpr std::string_view text = R"(
AWSTemplateFormatVersion: "2011-01-01"
Bogus: 1
Parameters:
  Unused-Name:
    Type: Strnig
    Default: x
  AdminPassword:
    Type: String
Conditions:
  Never: !Equals [a, b]
Mappings:
  map_1:
    k: {a-b: 1}
Resources:
  bad-id:
    Type: AWS::S3::Bucket
    DeletionPolicy: Snap
    Properties:
      BucketName: !Ref Missing
      Tags:
        - Key: k
          Value: !Join ["", [a, !GetAtt Nowhere.Arn]]
Outputs:
  Out:
    Value: !GetAtt bad-id.Nope
)";
  const auto model = model_of(text);
  ASSERT_NE(model, nullptr);
  const auto& engine = builtin_engine();
  ve::ValidateConfig all_on;
  auto some = engine.evaluate_rules(model, all_on);
  ASSERT_TRUE(static_cast<bool>(some));
  EXPECT_GE(some->size(), 10U);

  formwork::rules::RuleFilterConfig exclude;
  for (const auto& rule : formwork::rules::RULE_REGISTRY) exclude.ids.emplace_back(rule.id);
  ve::ValidateConfig all_off;
  all_off.filter = formwork::rules::FilterConfig({}, std::move(exclude));
  auto none = engine.evaluate_rules(model, all_off);
  ASSERT_TRUE(static_cast<bool>(none));
  EXPECT_TRUE(none->empty()) << none->size() << " findings, the first " << none->front().rule_id;
}

}  // namespace
