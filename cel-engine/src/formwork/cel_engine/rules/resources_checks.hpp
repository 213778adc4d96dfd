#pragma once
// The checks of the resource-rule pass, one function per check; each appends its findings.
// Declared here so that the pass lists them in order and tests can run one group alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::cel_engine::rules::resources_extra {

using Findings = std::vector<diagnostics::Diagnostic>;

// AWS:: resource types the reference data does not know.
void check_unknown_resource_types(const EvalContext& ctx, Findings& out);

// Policy documents
void push_identity_policy_findings(Findings& out, const template_model::model::SemanticModel& model,
                                   std::string_view logical_id, std::string_view document_path);
void check_identity_policies(const EvalContext& ctx, Findings& out);
void check_resource_policy_statements(const EvalContext& ctx, Findings& out);
void check_trust_policies(const EvalContext& ctx, Findings& out);
void check_repository_policies(const EvalContext& ctx, Findings& out);
void check_policy_versions(const EvalContext& ctx, Findings& out);

// Security-group rules. The protocol classes of an IpProtocol value (null when absent), and
// (from, to) when a TCP or UDP rule's FromPort is above its ToPort.
bool sg_protocol_requires_ports(const Json* protocol);
bool sg_protocol_ignores_ports(const Json* protocol);
std::optional<std::pair<std::int64_t, std::int64_t>> sg_inverted_port_range(const Json* protocol, const Json* from,
                                                                              const Json* to);
void check_sg_inverted_inline(const EvalContext& ctx, Findings& out);
void check_sg_inverted_standalone(const EvalContext& ctx, Findings& out);
void check_sg_ports_inline(const EvalContext& ctx, Findings& out);
void check_sg_ports_standalone(const EvalContext& ctx, Findings& out);

// ECS
void check_ecs_essential_containers(const EvalContext& ctx, Findings& out);
void check_ecs_fargate_daemon(const EvalContext& ctx, Findings& out);
void check_ecs_awsvpc_host_ports(const EvalContext& ctx, Findings& out);


// DynamoDB, SQS, S3
void check_dynamodb_tables(const EvalContext& ctx, Findings& out);
void check_fifo_queue_names(const EvalContext& ctx, Findings& out);
void check_dead_letter_queue_types(const EvalContext& ctx, Findings& out);
void check_bucket_access_control_deprecated(const EvalContext& ctx, Findings& out);
void check_bucket_access_control_ownership(const EvalContext& ctx, Findings& out);

// CloudFront, CodeBuild, CodePipeline, Lambda inline code
void check_cloudfront_default_origin(const EvalContext& ctx, Findings& out);
void check_codebuild_s3_location(const EvalContext& ctx, Findings& out);
void check_pipeline_first_stage(const EvalContext& ctx, Findings& out);
void check_lambda_inline_code_runtime(const EvalContext& ctx, Findings& out);

// Route-table associations and lifecycle attributes
void check_subnet_route_table_associations(const EvalContext& ctx, Findings& out);
void check_lifecycle_attribute_support(const EvalContext& ctx, Findings& out);

// Lambda permissions, subscription filters, SnapStart, SQS event sources, function
// environment and packaging
void check_lambda_permission_source_account(const EvalContext& ctx, Findings& out);
void check_log_group_subscription_filters(const EvalContext& ctx, Findings& out);
void check_snapstart_runtimes(const EvalContext& ctx, Findings& out);
void check_snapstart_regions(const EvalContext& ctx, Findings& out);
void check_snapstart_versions(const EvalContext& ctx, Findings& out);
void check_queue_visibility_timeouts(const EvalContext& ctx, Findings& out);
void check_fifo_event_source_batch_sizes(const EvalContext& ctx, Findings& out);
void check_lambda_reserved_environment(const EvalContext& ctx, Findings& out);
void check_lambda_image_properties(const EvalContext& ctx, Findings& out);

// CloudFront aliases, CodeBuild service roles, pipeline artifacts
void check_cloudfront_aliases(const EvalContext& ctx, Findings& out);
void check_codebuild_service_role_refs(const EvalContext& ctx, Findings& out);
void check_pipeline_artifact_names(const EvalContext& ctx, Findings& out);
void check_pipeline_artifact_counts(const EvalContext& ctx, Findings& out);
void check_pipeline_template_paths(const EvalContext& ctx, Findings& out);

// Duplicate list values, previous-generation instance types
void check_duplicate_list_values(const EvalContext& ctx, Findings& out);
void check_previous_generation_instances(const EvalContext& ctx, Findings& out);

// ECS services against their task definitions
void check_ecs_service_network_configuration(const EvalContext& ctx, Findings& out);
void check_ecs_service_fargate_compatibility(const EvalContext& ctx, Findings& out);

// SSM documents, S3 tiering, RDS engines, Auto Scaling sizes, listener certificates
void check_ssm_document_schema_versions(const EvalContext& ctx, Findings& out);
void check_bucket_tiering_days(const EvalContext& ctx, Findings& out);
void check_rds_instance_cluster_engines(const EvalContext& ctx, Findings& out);
void check_auto_scaling_sizes(const EvalContext& ctx, Findings& out);
void check_listener_certificates(const EvalContext& ctx, Findings& out);
void check_classic_listener_certificates(const EvalContext& ctx, Findings& out);

// API Gateway. How a resource writes its RestApiId (a literal, or a Ref or GetAtt as written),
// and whether two resources name different REST APIs.
std::optional<Json> authored_ref_form(std::string_view target, const template_model::resolver::RefKind& kind);
std::optional<Json> authored_form(const template_model::model::SemanticModel& model, std::string_view logical_id);
bool rest_api_ids_conflict(const template_model::model::SemanticModel& model, std::string_view a,
                           std::string_view b);
void check_method_authorizer_types(const EvalContext& ctx, Findings& out);
void check_stage_deployment_rest_apis(const EvalContext& ctx, Findings& out);
void check_method_authorizer_rest_apis(const EvalContext& ctx, Findings& out);
void check_rest_api_names(const EvalContext& ctx, Findings& out);

// Template values, reference formats, required keys, load balancing, IAM statement resources,
// template analyses, EBS IOPS, ElastiCache and RDS cluster settings
void check_iam_role_arns(const EvalContext& ctx, Findings& out);
void check_hardcoded_arn_properties(const EvalContext& ctx, Findings& out);
void check_redundant_subs(const EvalContext& ctx, Findings& out);
void check_spaced_dynamic_references(const EvalContext& ctx, Findings& out);
void check_no_echo_in_metadata(const EvalContext& ctx, Findings& out);
void check_negative_select_indexes(const EvalContext& ctx, Findings& out);
void check_unique_item_lists(const EvalContext& ctx, Findings& out);
void check_parameter_default_formats(const EvalContext& ctx, Findings& out);
void check_getatt_destination_formats(const EvalContext& ctx, Findings& out);
void check_ref_destination_formats(const EvalContext& ctx, Findings& out);
void check_cloudfront_default_cache_behavior(const EvalContext& ctx, Findings& out);
void check_tag_keys(const EvalContext& ctx, Findings& out);
void check_dynamic_port_health_checks(const EvalContext& ctx, Findings& out);
void check_policy_action_resources(const EvalContext& ctx, Findings& out);
// Comparisons of literal resources with action formats that one pass makes at most: an action
// whose comparisons would exceed what is left is passed over. The check with another budget,
// returning the comparisons made.
inline constexpr std::uint64_t MAX_ARN_FORMAT_COMPARISONS = 16'000'000;
std::uint64_t check_policy_action_resources_within(const EvalContext& ctx, Findings& out, std::uint64_t budget);
void check_subnets_outside_vpc(const EvalContext& ctx, Findings& out);
void check_primary_identifier_conflicts(const EvalContext& ctx, Findings& out);
void check_embedded_parameters(const EvalContext& ctx, Findings& out);
void check_estimated_string_lengths(const EvalContext& ctx, Findings& out);
// At most one finding for the Ebs block of the mapping at `mapping_path`, holding under the
// scenario of the mapping's alternative the block was read from.
void check_ebs_iops(const template_model::model::SemanticModel& model, std::string_view logical_id,
                    std::string_view mapping_path, const Json& ebs,
                    const template_model::resolved_value::ConditionScenario& scenario, Findings& out);
void check_block_device_iops(const EvalContext& ctx, Findings& out);
void check_valkey_transit_encryption(const EvalContext& ctx, Findings& out);
void check_hardcoded_availability_zones(const EvalContext& ctx, Findings& out);
void check_application_load_balancer_subnets(const EvalContext& ctx, Findings& out);
void check_rds_cluster_monitoring(const EvalContext& ctx, Findings& out);
void check_redis_automatic_failover(const EvalContext& ctx, Findings& out);

// Region-scoped allowed values, RDS classes, stages, backup plans, schedules, Route 53,
// package-only locations, block device mappings, Fargate task definitions.
// The region map of an enumeration document ("data/<name>"): its first member when that
// is an object.
const Json* region_map_for_key(const StringMap<EnumDocument>& documents, std::string_view name);
void check_region_flat_values(const EvalContext& ctx, Findings& out);
void check_region_list_values(const EvalContext& ctx, Findings& out);
void check_rds_instance_class_region(const EvalContext& ctx, Findings& out);
void check_rds_cluster_instance_class_region(const EvalContext& ctx, Findings& out);
void check_mq_broker_instance_type_region(const EvalContext& ctx, Findings& out);
void check_emr_fleet_instance_type_region(const EvalContext& ctx, Findings& out);
void check_stage_method_setting_paths(const EvalContext& ctx, Findings& out);
void check_record_set_name_in_zone(const EvalContext& ctx, Findings& out);
void check_backup_cold_storage(const EvalContext& ctx, Findings& out);
void check_managed_policy_statement_resources(const EvalContext& ctx, Findings& out);
void check_record_set_values(const EvalContext& ctx, Findings& out);
void check_record_set_group_values(const EvalContext& ctx, Findings& out);
void check_schedule_expressions(const EvalContext& ctx, Findings& out);
void check_record_set_alias(const EvalContext& ctx, Findings& out);
void check_rds_instance_class_engine(const EvalContext& ctx, Findings& out);
void check_package_only_locations(const EvalContext& ctx, Findings& out);
void check_rest_api_body_drift(const EvalContext& ctx, Findings& out);
void check_permission_source_types(const EvalContext& ctx, Findings& out);
void check_bdm_iops(const EvalContext& ctx, Findings& out);
void check_rds_cluster_snapshot_username(const EvalContext& ctx, Findings& out);
void check_rds_cluster_source_ignored(const EvalContext& ctx, Findings& out);
void check_rds_cluster_serverless_ignored(const EvalContext& ctx, Findings& out);
void check_subscription_endpoint_types(const EvalContext& ctx, Findings& out);
void check_bdm_virtual_names(const EvalContext& ctx, Findings& out);
void check_fargate_task_definitions(const EvalContext& ctx, Findings& out);
// One block-device mapping list: Iops on a volume type that ignores it; VirtualName checks.
void check_bdm_iops_ignored(Findings& out, const template_model::model::SemanticModel& model,
                            std::string_view logical_id, const std::vector<Json>& items, std::string_view list_path,
                            const std::vector<std::string>& ignored_types);
void check_bdm_virtualname_ignored(Findings& out, const template_model::model::SemanticModel& model,
                                   std::string_view logical_id, const std::vector<Json>& items,
                                   std::string_view list_path);
// Whether a DNS record value has the form its type needs; the message when it does not.
std::optional<std::string> record_value_problem(std::string_view type, std::string_view value);

}  // namespace formwork::cel_engine::rules::resources_extra
