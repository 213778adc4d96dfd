// Instance types, node types and instance classes against the values the enumeration
// documents allow in the call's region (or in any known region when the call names none).
#include <fmt/format.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/template_model/analyses/region_values.hpp"
#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_alternatives.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

namespace q = template_model::model;
namespace re = template_model::region_enums;
namespace rv = template_model::resolver;

struct FlatRow {
  std::string_view rule;
  std::string_view resource_type;
  std::string_view path;
  std::string_view data;
};

constexpr std::string_view SAGEMAKER_PROCESSING = "data/aws_sagemaker_processing_instancetype_enum";
constexpr std::string_view JOB_CLUSTER_TYPE = "Properties.JobResources.ClusterConfig.InstanceType";

constexpr FlatRow REGION_ENUM_CHECKS[] = {
    {"E3628", "AWS::EC2::Instance", "Properties.InstanceType", "data/aws_ec2_instance_instancetype_enum"},
    {"E3641", "AWS::GameLift::Fleet", "Properties.EC2InstanceType", "data/aws_gamelift_fleet_ec2instancetype_enum"},
    {"E3675", "AWS::EMR::InstanceTypeConfig", "Properties.InstanceType",
     "data/aws_emr_cluster_instancetypeconfig_instancetype_enum"},
    {"E3617", "AWS::ManagedBlockchain::Node", "Properties.NodeConfiguration.InstanceType",
     "data/aws_managedblockchain_node_nodeconfiguration_instancetype_enum"},
    {"E3620", "AWS::DocDB::DBInstance", "Properties.DBInstanceClass", "data/aws_docdb_dbinstance_dbinstanceclass_enum"},
    {"E3621", "AWS::AppStream::Fleet", "Properties.InstanceType", "data/aws_appstream_fleet_instancetype_enum"},
    {"E3647", "AWS::ElastiCache::CacheCluster", "Properties.CacheNodeType",
     "data/aws_elasticache_cachecluster_cachenodetype_enum"},
    {"E3672", "AWS::DAX::Cluster", "Properties.NodeType", "data/aws_dax_cluster_nodetype_enum"},
    {"E3635", "AWS::Neptune::DBInstance", "Properties.DBInstanceClass",
     "data/aws_neptune_dbinstance_dbinstanceclass_enum"},
    {"E3667", "AWS::Redshift::Cluster", "Properties.NodeType", "data/aws_redshift_cluster_nodetype_enum"},
    {"E3640", "AWS::SageMaker::DataQualityJobDefinition", JOB_CLUSTER_TYPE, SAGEMAKER_PROCESSING},
    {"E3640", "AWS::SageMaker::ModelBiasJobDefinition", JOB_CLUSTER_TYPE, SAGEMAKER_PROCESSING},
    {"E3640", "AWS::SageMaker::ModelExplainabilityJobDefinition", JOB_CLUSTER_TYPE, SAGEMAKER_PROCESSING},
    {"E3640", "AWS::SageMaker::ModelQualityJobDefinition", JOB_CLUSTER_TYPE, SAGEMAKER_PROCESSING},
    {"E3640", "AWS::SageMaker::MonitoringSchedule",
     "Properties.MonitoringScheduleConfig.MonitoringJobDefinition.MonitoringResources.ClusterConfig.InstanceType",
     SAGEMAKER_PROCESSING},
    {"E3652", "AWS::Elasticsearch::Domain", "Properties.ElasticsearchClusterConfig.InstanceType",
     "data/aws_elasticsearch_domain_elasticsearchclusterconfig_instancetype_enum"},
    {"E3653", "AWS::OpenSearchService::Domain", "Properties.ClusterConfig.InstanceType",
     "data/aws_opensearchservice_domain_clusterconfig_instancetype_enum"},
};

struct ListRow {
  std::string_view rule;
  std::string_view resource_type;
  std::string_view read_path;  // "{}" stands for every element of the list
  std::string_view reported_path;
  std::string_view data;
};

constexpr ListRow REGION_ENUM_LIST_CHECKS[] = {
    {"E3642", "AWS::SageMaker::InferenceExperiment",
     "Properties.ModelVariants.{}.InfrastructureConfig.RealTimeInferenceConfig.InstanceType",
     "Properties.ModelVariants.InfrastructureConfig.RealTimeInferenceConfig.InstanceType",
     "data/aws_sagemaker_hosting_instancetype_enum"},
    {"E3643", "AWS::SageMaker::ModelPackage",
     "Properties.ValidationSpecification.ValidationProfiles.{}.TransformJobDefinition.TransformResources.InstanceType",
     "Properties.ValidationSpecification.ValidationProfiles.TransformJobDefinition.TransformResources.InstanceType",
     "data/aws_sagemaker_transform_instancetype_enum"},
    {"E3644", "AWS::SageMaker::Cluster", "Properties.InstanceGroups.{}.InstanceType",
     "Properties.InstanceGroups.InstanceType", "data/aws_sagemaker_cluster_instancetype_enum"},
    {"E3644", "AWS::SageMaker::Cluster", "Properties.RestrictedInstanceGroups.{}.InstanceType",
     "Properties.RestrictedInstanceGroups.InstanceType", "data/aws_sagemaker_cluster_instancetype_enum"},
};

std::optional<std::string_view> region_of(const EvalContext& ctx) {
  if (!ctx.region) return std::nullopt;
  return std::string_view(*ctx.region);
}

// The allowed set of a row, or none when the row reports nothing (no resources, no
// document, a region the document does not list).
const std::set<std::string_view>* row_allowed(const EvalContext& ctx, const std::vector<std::string>& ids,
                                              std::string_view data) {
  if (ids.empty()) return nullptr;
  const auto& documents = ctx.cached.enum_data.map();
  const auto it = documents.find(data);
  if (it == documents.end()) return nullptr;
  const auto& allowed = it->second.flat_allowed_values(region_of(ctx));
  return allowed ? &*allowed : nullptr;
}

// The texts the value at the path can take, each with the scenario of its branch. A value no
// condition chooses is read as a whole (through mappings and parameters); a branch gives its
// text, or the first allowed value of a parameter.
std::vector<std::pair<std::string, ConditionScenario>> flat_value_alternatives(const SemanticModel& model,
                                                                               std::string_view id,
                                                                               std::string_view path) {
  std::vector<std::pair<std::string, ConditionScenario>> out;
  const auto alternatives = q::value_alternatives(model, id, path);
  if (!q::chosen_by_conditions(alternatives)) {
    if (auto text = re::resolve_enum_string(model, id, path)) out.emplace_back(std::move(*text), ConditionScenario{});
    return out;
  }
  for (const auto& alternative : alternatives) {
    if (!alternative.value) continue;
    if (auto text = re::enum_string(*alternative.value)) out.emplace_back(std::move(*text), alternative.scenario);
  }
  return out;
}

void run_flat_row(const EvalContext& ctx, const FlatRow& row, Findings& out) {
  const auto& model = *ctx.model;
  const auto& ids = q::resources_of_type(model, row.resource_type);
  const auto* allowed = row_allowed(ctx, ids, row.data);
  if (allowed == nullptr) return;
  for (const std::string& id : ids) {
    for (const auto& [value, scenario] : flat_value_alternatives(model, id, row.path)) {
      if (!allowed->empty() && allowed->contains(std::string_view(value))) continue;
      out.push_back(holding_under(validation_engine::make_resource_diagnostic(
                                      row.rule, re::flat_invalid_message(value, region_of(ctx)), model, id, row.path),
                                  scenario));
    }
  }
}

// The list a list row reads and the path below each of its items: "A.{}.B" as "A" and ".B".
std::pair<std::string_view, std::string_view> list_and_item_path(std::string_view read_path) {
  const auto at = read_path.find(".{}");
  return {read_path.substr(0, at), read_path.substr(at + 3)};
}

// Each item read at its own place, with every branch that chooses the list, the item or its
// value under that branch's scenario. A value is reported once per resource and scenario.
void run_list_row(const EvalContext& ctx, const ListRow& row, Findings& out) {
  const auto& model = *ctx.model;
  const auto& ids = q::resources_of_type(model, row.resource_type);
  const auto* allowed = row_allowed(ctx, ids, row.data);
  if (allowed == nullptr) return;
  const auto [list_path, below] = list_and_item_path(row.read_path);
  for (const std::string& id : ids) {
    std::set<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> reported;
    const std::size_t positions = q::list_positions(model, id, list_path);
    for (std::size_t i = 0; i < positions; ++i) {
      const std::string path = fmt::format("{}.{}{}", list_path, i, below);
      for (const auto& alternative : q::value_alternatives(model, id, path)) {
        if (!alternative.value) continue;
        std::vector<std::string> strings;
        re::collect_concrete_strings(*alternative.value, strings);
        for (std::string& s : strings) {
          if (!allowed->empty() && allowed->contains(std::string_view(s))) continue;
          if (!reported.emplace(s, alternative.scenario.entries()).second) continue;
          out.push_back(holding_under(validation_engine::make_resource_diagnostic(
                                          row.rule, re::flat_invalid_message(s, region_of(ctx)), model, id,
                                          row.reported_path),
                                      alternative.scenario));
        }
      }
    }
  }
}

// What one alternative of a setting holds for the documents: set (a value, not a null written
// out), and its text.
re::PropertyText alternative_text(const rv::ResolvedValuePtr& value) {
  re::PropertyText out;
  if (!value) return out;
  if (const auto* c = value->as<rv::Concrete>(); c != nullptr && c->value().is_null()) return out;
  out.present = true;
  out.text = re::enum_string(*value);
  return out;
}

// The RDS classes: the branches of the region's conditional document that apply to the
// resource decide; without a region, one known region allowing the class is enough. The class
// and the settings the documents key on (Engine, LicenseModel) are read together, one
// combination of their branches at a time, and a finding holds under its combination.
void run_conditional_class(const EvalContext& ctx, std::string_view rule, std::string_view resource_type,
                           std::string_view property, std::string_view data, bool engine_case_insensitive,
                           Findings& out) {
  const auto& model = *ctx.model;
  const auto& ids = q::resources_of_type(model, resource_type);
  if (ids.empty()) return;  // the document is read only for a template that needs it
  const Json* map = region_map_for_key(ctx.cached.enum_data.map(), data);
  if (map == nullptr) return;
  const std::string path = "Properties." + std::string(property);
  for (const std::string& id : ids) {
    const std::array<q::PathRead, 3> reads{
        {{id, path}, {id, "Properties.Engine"}, {id, "Properties.LicenseModel"}}};
    for (const auto& c : q::combined_alternatives(model, reads)) {
      const auto value = alternative_text(c.values[0]).text;
      if (!value) continue;
      // Any other setting a document keys on is read under this combination's scenario.
      const auto others = re::model_property_lookup(model, id, c.scenario);
      const re::PropertyLookup lookup = [&](std::string_view name) {
        if (name == "Engine") return alternative_text(c.values[1]);
        if (name == "LicenseModel") return alternative_text(c.values[2]);
        return others(name);
      };
      const auto mismatch = re::conditional_document_mismatch(*map, property, engine_case_insensitive, lookup, *value,
                                                              region_of(ctx));
      if (!mismatch) continue;
      out.push_back(holding_under(
          validation_engine::make_resource_diagnostic(
              rule, re::conditional_mismatch_message(*value, *mismatch, region_of(ctx)), model, id, path),
          c.scenario));
    }
  }
}

}  // namespace

const Json* region_map_for_key(const StringMap<EnumDocument>& documents, std::string_view name) {
  const auto it = documents.find(name);
  if (it == documents.end()) return nullptr;
  const Json& document = it->second.get();
  if (!document.is_object() || document.empty()) return nullptr;
  const Json& first = *document.begin();
  return first.is_object() ? &first : nullptr;
}

void check_region_flat_values(const EvalContext& ctx, Findings& out) {
  for (const FlatRow& row : REGION_ENUM_CHECKS) run_flat_row(ctx, row, out);
}

void check_region_list_values(const EvalContext& ctx, Findings& out) {
  for (const ListRow& row : REGION_ENUM_LIST_CHECKS) run_list_row(ctx, row, out);
}

void check_rds_instance_class_region(const EvalContext& ctx, Findings& out) {
  run_conditional_class(ctx, "E3025", "AWS::RDS::DBInstance", "DBInstanceClass",
                        "data/aws_rds_dbinstance_dbinstanceclass_enum", true, out);
}

void check_rds_cluster_instance_class_region(const EvalContext& ctx, Findings& out) {
  run_conditional_class(ctx, "E3694", "AWS::RDS::DBCluster", "DBClusterInstanceClass",
                        "data/aws_rds_dbcluster_dbclusterinstanceclass_enum", false, out);
}

void check_mq_broker_instance_type_region(const EvalContext& ctx, Findings& out) {
  run_flat_row(ctx,
               {"E3670", "AWS::AmazonMQ::Broker", "Properties.HostInstanceType",
                "data/aws_amazonmq_broker_instancetype_enum"},
               out);
}

void check_emr_fleet_instance_type_region(const EvalContext& ctx, Findings& out) {
  run_flat_row(ctx,
               {"E3675", "AWS::EMR::InstanceFleetConfig", "Properties.InstanceType",
                "data/aws_emr_cluster_instancetypeconfig_instancetype_enum"},
               out);
}

}  // namespace formwork::cel_engine::rules::resources_extra
