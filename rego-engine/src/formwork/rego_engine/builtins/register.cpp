#include "formwork/rego_engine/builtins/register.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <utility>

#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/types.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"
#include "formwork/rego_engine/builtins/arn_network.hpp"
#include "formwork/rego_engine/builtins/findings.hpp"
#include "formwork/rego_engine/builtins/iam.hpp"
#include "formwork/rego_engine/builtins/patterns.hpp"
#include "formwork/rego_engine/builtins/regions.hpp"
#include "formwork/rego_engine/builtins/schema.hpp"
#include "formwork/rego_engine/builtins/values.hpp"

namespace formwork::rego_engine::builtins {

namespace {

// What a row needs before it can be registered.
enum class Needs : std::uint8_t {
  Nothing,
  ArtifactCounts,  // the artifact-count document is read just before this row
};

struct Row {
  std::string_view name;
  std::size_t arity;
  BuiltinFn fn;  // null: not built yet, not registered
  Needs needs = Needs::Nothing;
};

// The registration table, in registration order. A builtin is added by naming its function
// in its row.
constexpr std::array<Row, 88> TABLE{{
    {"cfn_rule_active", 1, &cfn_rule_active},
    {"regex.match", 2, &regex_match},
    {"resolve", 2, nullptr},
    {"resolve_preserving_conditionals", 2, nullptr},
    {"resolve_all", 2, nullptr},
    {"is_dynamic", 2, nullptr},
    {"is_from_parameter", 2, nullptr},
    {"is_from_intrinsic", 2, nullptr},
    {"lifecycle_attribute_status", 2, nullptr},
    {"lifecycle_policy_scenarios", 2, nullptr},
    {"value_identity", 2, nullptr},
    {"referenced_resource_or_value_identity", 2, nullptr},
    {"follow_ref", 2, nullptr},
    {"authored_form", 2, nullptr},
    {"resources_of_type", 1, nullptr},
    {"effective_resource_type", 1, &effective_resource_type},
    {"duplicate_subnet_route_table_associations", 0, &duplicate_subnet_route_table_associations},
    {"subnets_outside_vpc_findings", 0, &subnets_outside_vpc_findings},
    {"overlapping_subnet_findings", 0, &overlapping_subnet_findings},
    {"hardcoded_azs", 2, &hardcoded_azs},
    {"ref_targets", 1, nullptr},
    {"ref_sources", 1, nullptr},
    {"depends_on", 2, nullptr},
    {"conditions_compatible", 2, nullptr},
    {"condition_implies", 2, nullptr},
    {"conjunction_implies", 3, nullptr},
    {"resource_condition", 1, nullptr},
    {"primary_identifier_conflicts", 2, nullptr},
    {"has_property", 2, nullptr},
    {"property_can_be_absent", 2, nullptr},
    {"param_allowed_values", 1, &param_allowed_values},
    {"param_type", 1, nullptr},
    {"mapping_value", 3, nullptr},
    {"has_transform", 1, nullptr},
    {"make_diag", 4, &make_diag},
    {"make_diag_at", 5, &make_diag_at},
    {"make_diag_at_source", 6, nullptr},
    {"make_diag_full", 7, &make_diag_full},
    {"make_diag_related", 6, &make_diag_related},
    {"make_diag_conditional", 6, nullptr},
    {"resolve_scenarios", 2, nullptr},
    {"has_unresolved_scenario", 2, nullptr},
    {"scenario_source_path", 3, nullptr},
    {"properties_scenarios", 2, nullptr},
    {"dynamodb_scenario_analysis", 1, nullptr},
    {"is_satisfiable", 1, nullptr},
    {"get_resource", 1, nullptr},
    {"resolve_ref_target", 2, nullptr},
    {"matching_property_paths", 2, &matching_property_paths},
    {"flatten_list", 2, nullptr},
    {"pipeline_artifacts", 1, nullptr},
    {"pipeline_artifact_count_issues", 1, nullptr, Needs::ArtifactCounts},
    {"resolve_type", 2, nullptr},
    {"schema_properties", 1, &schema_properties},
    {"schema_required", 1, &schema_required},
    {"schema_type", 2, &schema_type},
    {"schema_enum", 2, &schema_enum},
    {"attribute_type", 2, &attribute_type},
    {"getatt_return_type", 2, &getatt_return_type},
    {"edges_from", 1, nullptr},
    {"edges_to", 1, nullptr},
    {"arn_matches", 2, &arn_matches},
    {"arn_matches_format", 2, &arn_matches_format},
    {"ip_overlaps", 2, &ip_overlaps},
    {"ip_subnet_of", 2, &ip_subnet_of},
    {"is_valid_cidr_strict", 1, &is_valid_cidr_strict},
    {"ensure_list", 1, &ensure_list},
    {"input_region", 0, &input_region},
    {"is_valid_region", 1, &is_valid_region},
    {"region_flat_invalid", 2, &region_flat_invalid},
    {"region_conditional_invalid", 5, &region_conditional_invalid},
    {"render_list", 1, &render_list},
    {"render_value", 1, &render_value},
    {"coerce_to_number", 1, &coerce_to_number},
    {"coerce_to_integer", 1, &coerce_to_integer},
    {"coerce_to_string", 1, &coerce_to_string},
    {"coerce_port_to_string", 1, &coerce_port_to_string},
    {"coerce_to_bool", 1, &coerce_to_bool},
    {"fargate_cpu_is_offered", 1, nullptr},
    {"fargate_task_size_is_offered", 2, nullptr},
    {"cfn_type_compatible", 2, &cfn_type_compatible},
    {"estimated_string_length_bounds", 2, &estimated_string_length_bounds},
    {"schema_string_length", 2, &schema_string_length},
    {"schema_requires_unique_items", 2, &schema_requires_unique_items},
    {"unreachable_if_branches", 1, nullptr},
    {"iam_identity_policy_findings", 2, &iam_identity_policy_findings},
    {"iam_inline_policy_document_paths", 2, &iam_inline_policy_document_paths},
    {"iam_policy_has_allow_not_action", 2, &iam_policy_has_allow_not_action},
}};

Result<std::shared_ptr<const data_source::types::CodepipelineArtifactCounts>, std::string> read_artifact_counts(
    std::string_view text) {
  if (text.empty()) text = data_source::embedded::CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES.bytes();
  auto read = data_source::types::read_codepipeline_artifact_counts(text);
  if (!read) {
    return make_err(fmt::format("Failed to parse embedded codepipeline_action_artifact_counts data: {}", read.error()));
  }
  if (read->codepipeline_action_artifact_counts.empty()) {
    return make_err(std::string("Embedded codepipeline_action_artifact_counts data must not be empty"));
  }
  return std::make_shared<const data_source::types::CodepipelineArtifactCounts>(std::move(read).value());
}

}  // namespace

std::size_t table_size() noexcept { return TABLE.size(); }

Result<std::size_t, std::string> register_all(rego::Interpreter& interpreter, const CapturedData& data) {
  auto captured = std::make_shared<Captured>();
  captured->schema_metadata = data.schema_metadata;
  captured->getatt = data.getatt;
  std::shared_ptr<const Captured> shared = captured;
  std::size_t registered = 0;
  for (const Row& row : TABLE) {
    if (row.needs == Needs::ArtifactCounts) {
      auto counts = read_artifact_counts(data.artifact_counts_document);
      if (!counts) return make_err(std::move(counts).error());
      auto next = std::make_shared<Captured>(*shared);
      next->artifact_counts = std::move(counts).value();
      shared = std::move(next);
    }
    if (row.fn == nullptr) continue;
    auto status = interpreter.register_function(
        std::string(row.name), row.arity,
        [fn = row.fn, shared](const std::vector<rego::Value>& args) { return fn(*shared, args); });
    if (!status) return make_err(status.error().message());
    ++registered;
  }
  return registered;
}

}  // namespace formwork::rego_engine::builtins
