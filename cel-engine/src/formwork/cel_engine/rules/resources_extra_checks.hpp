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

}  // namespace formwork::cel_engine::rules::resources_extra
