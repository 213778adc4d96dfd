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

// Region-scoped allowed values, RDS classes, stages, backup plans, schedules, Route 53,
// package-only locations, block device mappings, Fargate task definitions.
// The region map of an enumeration document ("data/<name>"): its first member when that
// is an object.
const Json* region_map_for_key(const StringMap<Json>& documents, std::string_view name);
// The concrete strings of a value: lists item by item, enumerations candidate by candidate,
// conditions true side first.
void collect_concrete_strings(const template_model::resolver::ResolvedValue& value, std::vector<std::string>& out);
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
