#pragma once
// The checks of the resource-rule pass, one function per check; each appends its findings.
// Declared here so that the pass lists them in order and tests can run one group alone.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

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

// Property counts, duplicate list values, previous-generation instance types
void check_property_counts(const EvalContext& ctx, Findings& out);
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

}  // namespace formwork::cel_engine::rules::resources_extra
