// The resource-rule pass: the table of its checks in order, and the opening unknown-type check.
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
  // Leaves before any resource is looked at, so a single macro transform silences this check for
  // the whole template. The other checks of the pass still run.
  if (template_model::model::has_macro_transform(model.transforms())) return;
  for (const auto& [id, resource] : model.resources) {
    const std::string_view type = resource.resource_type;
    // Only the AWS namespace is judged, and the prefix test is case-sensitive: 'Custom::Thing' is
    // passed over as a type the user defines. The suffix test lets module types through, so
    // 'AWS::S3::Bucket::MODULE' is not looked up although it starts with the prefix.
    if (!type.starts_with("AWS::") || type.ends_with("::MODULE")) continue;
    // The marker every CDK-synthesised stack carries: deployable, though no schema describes it.
    if (type == "AWS::CDK::Metadata") continue;
    // An exact lookup of the whole name: 'AWS::S3::Bucket' is found if the set holds it, but
    // 'AWS::S3::Buckets' is not matched by it and gets reported. The set must be filled before the
    // pass runs, since an empty one would make nearly every AWS type in the template unknown.
    if (ctx.cached.known_resource_types.contains(type)) continue;
    // One finding per resource and not per type: three resources that share an unknown type give
    // three findings, each under its own ID.
    out.push_back(validation_engine::make_resource_diagnostic(
        "F3006", fmt::format("Unknown resource type '{}'", type), model, id, ""));
  }
}

namespace {

// One check of the pass: the name it goes by and the function that appends its findings.
struct PassCheck {
  // A view and not a copy, so the text must live as long as the table. The string literals in the
  // rows below do; a name built at run time would not fit here.
  std::string_view name;
  // A plain function pointer, so a check carries no state of its own: whatever it needs must be
  // reachable from the context, and its results leave only through the list. A lambda that
  // captures something does not convert to this type. Each row has to name a function, because the
  // pass calls the pointer without testing it for null.
  void (*run)(const EvalContext& ctx, Findings& out);
};

// The checks in the order the pass runs them, which is the order of their findings. A new
// check takes its place in this list.
constexpr PassCheck PASS_CHECKS[] = {
    {"unknown_resource_types", &check_unknown_resource_types},
    {"ecs_essential_containers", &check_ecs_essential_containers},
    {"identity_policies", &check_identity_policies},
    {"ecs_fargate_daemon", &check_ecs_fargate_daemon},
    {"sg_inverted_inline", &check_sg_inverted_inline},
    {"sg_inverted_standalone", &check_sg_inverted_standalone},
    {"sg_ports_inline", &check_sg_ports_inline},
    {"sg_ports_standalone", &check_sg_ports_standalone},
    {"ecs_awsvpc_host_ports", &check_ecs_awsvpc_host_ports},
    {"dynamodb_tables", &check_dynamodb_tables},
    {"cloudfront_default_origin", &check_cloudfront_default_origin},
    {"resource_policy_statements", &check_resource_policy_statements},
    {"trust_policies", &check_trust_policies},
    {"repository_policies", &check_repository_policies},
    {"policy_versions", &check_policy_versions},
    {"codebuild_s3_location", &check_codebuild_s3_location},
    {"pipeline_first_stage", &check_pipeline_first_stage},
    {"lambda_inline_code_runtime", &check_lambda_inline_code_runtime},
    {"fifo_queue_names", &check_fifo_queue_names},
    {"dead_letter_queue_types", &check_dead_letter_queue_types},
    {"subnet_route_table_associations", &check_subnet_route_table_associations},
    {"lifecycle_attribute_support", &check_lifecycle_attribute_support},
    {"bucket_access_control_deprecated", &check_bucket_access_control_deprecated},
    {"bucket_access_control_ownership", &check_bucket_access_control_ownership},
    {"lambda_permission_source_account", &check_lambda_permission_source_account},
    {"log_group_subscription_filters", &check_log_group_subscription_filters},
    {"snapstart_runtimes", &check_snapstart_runtimes},
    {"snapstart_regions", &check_snapstart_regions},
    {"cloudfront_aliases", &check_cloudfront_aliases},
    {"codebuild_service_role_refs", &check_codebuild_service_role_refs},
    {"duplicate_list_values", &check_duplicate_list_values},
    {"previous_generation_instances", &check_previous_generation_instances},
    {"ecs_service_network_configuration", &check_ecs_service_network_configuration},
    {"ecs_service_fargate_compatibility", &check_ecs_service_fargate_compatibility},
    {"pipeline_artifact_names", &check_pipeline_artifact_names},
    {"pipeline_artifact_counts", &check_pipeline_artifact_counts},
    {"pipeline_template_paths", &check_pipeline_template_paths},
    {"queue_visibility_timeouts", &check_queue_visibility_timeouts},
    {"ssm_document_schema_versions", &check_ssm_document_schema_versions},
    {"bucket_tiering_days", &check_bucket_tiering_days},
    {"snapstart_versions", &check_snapstart_versions},
    {"iam_role_arns", &check_iam_role_arns},
    {"hardcoded_arn_properties", &check_hardcoded_arn_properties},
    {"redundant_subs", &check_redundant_subs},
    {"spaced_dynamic_references", &check_spaced_dynamic_references},
    {"no_echo_in_metadata", &check_no_echo_in_metadata},
    {"negative_select_indexes", &check_negative_select_indexes},
    {"unique_item_lists", &check_unique_item_lists},
    {"parameter_default_formats", &check_parameter_default_formats},
    {"getatt_destination_formats", &check_getatt_destination_formats},
    {"ref_destination_formats", &check_ref_destination_formats},
    {"cloudfront_default_cache_behavior", &check_cloudfront_default_cache_behavior},
    {"tag_keys", &check_tag_keys},
    {"dynamic_port_health_checks", &check_dynamic_port_health_checks},
    {"policy_action_resources", &check_policy_action_resources},
    {"subnets_outside_vpc", &check_subnets_outside_vpc},
    {"primary_identifier_conflicts", &check_primary_identifier_conflicts},
    {"embedded_parameters", &check_embedded_parameters},
    {"estimated_string_lengths", &check_estimated_string_lengths},
    {"fifo_event_source_batch_sizes", &check_fifo_event_source_batch_sizes},
    {"rds_instance_cluster_engines", &check_rds_instance_cluster_engines},
    {"method_authorizer_types", &check_method_authorizer_types},
    {"stage_deployment_rest_apis", &check_stage_deployment_rest_apis},
    {"method_authorizer_rest_apis", &check_method_authorizer_rest_apis},
    {"auto_scaling_sizes", &check_auto_scaling_sizes},
    {"listener_certificates", &check_listener_certificates},
    {"classic_listener_certificates", &check_classic_listener_certificates},
    {"lambda_reserved_environment", &check_lambda_reserved_environment},
    {"lambda_image_properties", &check_lambda_image_properties},
    {"rest_api_names", &check_rest_api_names},
    {"block_device_iops", &check_block_device_iops},
    {"valkey_transit_encryption", &check_valkey_transit_encryption},
    {"hardcoded_availability_zones", &check_hardcoded_availability_zones},
    {"region_flat_values", &check_region_flat_values},
    {"region_list_values", &check_region_list_values},
    {"rds_instance_class_region", &check_rds_instance_class_region},
    {"rds_cluster_instance_class_region", &check_rds_cluster_instance_class_region},
    {"mq_broker_instance_type_region", &check_mq_broker_instance_type_region},
    {"emr_fleet_instance_type_region", &check_emr_fleet_instance_type_region},
    {"application_load_balancer_subnets", &check_application_load_balancer_subnets},
    {"rds_cluster_monitoring", &check_rds_cluster_monitoring},
    {"stage_method_setting_paths", &check_stage_method_setting_paths},
    {"record_set_name_in_zone", &check_record_set_name_in_zone},
    {"backup_cold_storage", &check_backup_cold_storage},
    {"managed_policy_statement_resources", &check_managed_policy_statement_resources},
    {"record_set_values", &check_record_set_values},
    {"record_set_group_values", &check_record_set_group_values},
    {"redis_automatic_failover", &check_redis_automatic_failover},
    {"schedule_expressions", &check_schedule_expressions},
    {"record_set_alias", &check_record_set_alias},
    {"rds_instance_class_engine", &check_rds_instance_class_engine},
    {"package_only_locations", &check_package_only_locations},
    {"rest_api_body_drift", &check_rest_api_body_drift},
    {"permission_source_types", &check_permission_source_types},
    {"bdm_iops", &check_bdm_iops},
    {"rds_cluster_snapshot_username", &check_rds_cluster_snapshot_username},
    {"rds_cluster_source_ignored", &check_rds_cluster_source_ignored},
    {"rds_cluster_serverless_ignored", &check_rds_cluster_serverless_ignored},
    {"subscription_endpoint_types", &check_subscription_endpoint_types},
    {"bdm_virtual_names", &check_bdm_virtual_names},
    {"fargate_task_definitions", &check_fargate_task_definitions},
};

}  // namespace

// Calls each function of the table once with the same context and the same list. A check therefore
// sees what earlier ones appended and must only add at the end: clearing or reordering the list
// would disturb findings that are not its own. For example, the E1029 findings of the embedded
// parameter check precede the W3010 findings of the availability zone check, because its row comes
// first.
std::vector<diagnostics::Diagnostic> eval_extra_resources(const EvalContext& ctx) {
  // A new list for each call, so evaluating a second template does not carry over findings from
  // the first.
  Findings out;
  // A check that returns early ends only its own work: when the unknown-type check stops at a
  // macro transform, the loop goes on with the ECS container check. No status comes back from a
  // check, so the loop can't tell one that found nothing from one that did not apply. Nothing is
  // caught here either, so an exception would leave the function and the findings gathered so far
  // would be dropped.
  for (const PassCheck& check : PASS_CHECKS) check.run(ctx, out);
  // A template in which no check finds anything gives an empty vector, not an error.
  return out;
}

}  // namespace formwork::cel_engine::rules::resources_extra
