// The resource-rule pass: the check order and the opening unknown-type check.
#include "formwork/cel_engine/rules/resources_pass.hpp"

#include <string_view>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {

// A macro transform rewrites the template before the service reads it and may consume
// resource types of its own, so under one no type is reported as unknown.
void check_unknown_resource_types(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  if (template_model::model::has_macro_transform(model.transforms())) return;
  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = resource.resource_type;
    if (!type.starts_with("AWS::") || type.ends_with("::MODULE")) continue;
    // The marker every CDK-synthesised stack carries: deployable, though no schema describes it.
    if (type == "AWS::CDK::Metadata") continue;
    if (ctx.cached.known_resource_types.contains(type)) continue;
    out.push_back(validation_engine::make_resource_diagnostic(
        "F3006", fmt::format("Unknown resource type '{}'", type), model, id, ""));
  }
}

std::vector<diagnostics::Diagnostic> eval_extra_resources(const EvalContext& ctx) {
  // The checks in their fixed order; the comments number them. A check whose number is
  // missing here takes its numbered place when it is added.
  Findings out;
  check_unknown_resource_types(ctx, out);  // 1
  check_ecs_essential_containers(ctx, out);  // 2
  check_identity_policies(ctx, out);  // 3-11
  check_ecs_fargate_daemon(ctx, out);  // 12
  check_sg_inverted_inline(ctx, out);  // 13
  check_sg_inverted_standalone(ctx, out);  // 14-15
  check_sg_ports_inline(ctx, out);  // 16
  check_sg_ports_standalone(ctx, out);  // 17
  check_ecs_awsvpc_host_ports(ctx, out);  // 18
  check_dynamodb_tables(ctx, out);  // 19
  check_cloudfront_default_origin(ctx, out);  // 20
  check_resource_policy_statements(ctx, out);  // 21
  check_trust_policies(ctx, out);  // 22
  check_repository_policies(ctx, out);  // 23
  check_policy_versions(ctx, out);  // 24
  check_codebuild_s3_location(ctx, out);  // 25
  check_pipeline_first_stage(ctx, out);  // 26
  check_lambda_inline_code_runtime(ctx, out);  // 27
  check_fifo_queue_names(ctx, out);  // 28
  check_dead_letter_queue_types(ctx, out);  // 29
  check_subnet_route_table_associations(ctx, out);  // 30
  check_lifecycle_attribute_support(ctx, out);  // 31
  check_bucket_access_control_deprecated(ctx, out);  // 32
  check_bucket_access_control_ownership(ctx, out);  // 33
  check_lambda_permission_source_account(ctx, out);  // 34
  check_log_group_subscription_filters(ctx, out);  // 35
  check_snapstart_runtimes(ctx, out);  // 36
  check_snapstart_regions(ctx, out);  // 37
  check_cloudfront_aliases(ctx, out);  // 38
  check_codebuild_service_role_refs(ctx, out);  // 39
  check_duplicate_list_values(ctx, out);  // 41
  check_previous_generation_instances(ctx, out);  // 42
  check_ecs_service_network_configuration(ctx, out);  // 43
  check_ecs_service_fargate_compatibility(ctx, out);  // 44
  check_pipeline_artifact_names(ctx, out);  // 45
  check_pipeline_artifact_counts(ctx, out);  // 46
  check_pipeline_template_paths(ctx, out);  // 47
  check_queue_visibility_timeouts(ctx, out);  // 48
  check_ssm_document_schema_versions(ctx, out);  // 49
  check_bucket_tiering_days(ctx, out);  // 50
  check_snapstart_versions(ctx, out);  // 51
  check_iam_role_arns(ctx, out);  // 52
  check_hardcoded_arn_properties(ctx, out);  // 53
  check_redundant_subs(ctx, out);  // 54
  check_spaced_dynamic_references(ctx, out);  // 55
  check_no_echo_in_metadata(ctx, out);  // 56
  check_negative_select_indexes(ctx, out);  // 57
  check_unique_item_lists(ctx, out);  // 58
  check_parameter_default_formats(ctx, out);  // 60
  check_getatt_destination_formats(ctx, out);  // 61
  check_ref_destination_formats(ctx, out);  // 62
  check_cloudfront_default_cache_behavior(ctx, out);  // 63
  check_tag_keys(ctx, out);  // 64
  check_dynamic_port_health_checks(ctx, out);  // 65
  check_policy_action_resources(ctx, out);  // 66
  check_subnets_outside_vpc(ctx, out);  // 67
  check_primary_identifier_conflicts(ctx, out);  // 68
  check_embedded_parameters(ctx, out);  // 69
  check_estimated_string_lengths(ctx, out);  // 70
  check_fifo_event_source_batch_sizes(ctx, out);  // 71
  check_rds_instance_cluster_engines(ctx, out);  // 72
  check_method_authorizer_types(ctx, out);  // 73
  check_stage_deployment_rest_apis(ctx, out);  // 74
  check_method_authorizer_rest_apis(ctx, out);  // 75
  check_auto_scaling_sizes(ctx, out);  // 76
  check_listener_certificates(ctx, out);  // 77
  check_classic_listener_certificates(ctx, out);  // 78
  check_lambda_reserved_environment(ctx, out);  // 79
  check_lambda_image_properties(ctx, out);  // 80
  check_rest_api_names(ctx, out);  // 81
  check_block_device_iops(ctx, out);  // 82
  check_valkey_transit_encryption(ctx, out);  // 83
  check_hardcoded_availability_zones(ctx, out);  // 84
  check_region_flat_values(ctx, out);  // 85
  check_region_list_values(ctx, out);  // 86
  check_rds_instance_class_region(ctx, out);  // 87
  check_rds_cluster_instance_class_region(ctx, out);  // 88
  check_mq_broker_instance_type_region(ctx, out);  // 89
  check_emr_fleet_instance_type_region(ctx, out);  // 90
  check_application_load_balancer_subnets(ctx, out);  // 91
  check_rds_cluster_monitoring(ctx, out);  // 92
  check_stage_method_setting_paths(ctx, out);  // 93
  check_record_set_name_in_zone(ctx, out);  // 94
  check_backup_cold_storage(ctx, out);  // 95
  check_managed_policy_statement_resources(ctx, out);  // 96
  check_record_set_values(ctx, out);  // 97
  check_record_set_group_values(ctx, out);  // 98
  check_redis_automatic_failover(ctx, out);  // 99
  check_schedule_expressions(ctx, out);  // 100
  check_record_set_alias(ctx, out);  // 101
  check_rds_instance_class_engine(ctx, out);  // 102
  check_package_only_locations(ctx, out);  // 103
  check_rest_api_body_drift(ctx, out);  // 104
  check_permission_source_types(ctx, out);  // 105
  check_bdm_iops(ctx, out);  // 106
  check_rds_cluster_snapshot_username(ctx, out);  // 107
  check_rds_cluster_source_ignored(ctx, out);  // 108
  check_rds_cluster_serverless_ignored(ctx, out);  // 109
  check_subscription_endpoint_types(ctx, out);  // 110
  check_bdm_virtual_names(ctx, out);  // 111
  check_fargate_task_definitions(ctx, out);  // 112
  return out;
}

}  // namespace formwork::cel_engine::rules::resources_extra
