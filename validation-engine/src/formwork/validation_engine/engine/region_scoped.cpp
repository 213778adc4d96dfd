/*
 * Scans a template for a string value in a fixed table of resource types and property paths. For
 * each table row, the resources of that type are looked up in the semantic model and the row's
 * path is resolved to a value, with list paths taking their own route. That value is then searched
 * through its nested lists, enums and conditionals, and the first string found ends the whole
 * scan. Nothing is modified or kept between calls.
 */
#include "formwork/validation_engine/engine/region_scoped.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::validation_engine::engine {

namespace tmm = template_model::model;
namespace rv = template_model::resolver;

namespace {

// One table row. A type with several such properties takes one row for each, as
// AWS::SageMaker::Cluster does.
struct RegionScopedProperty {
  std::string_view resource_type;
  std::string_view path;  // "{}" stands for every element of a list
};

// The size is written out, so it has to change with the rows: too many rows do not compile, while
// too few compile and leave trailing rows with an empty type and path.
constexpr std::array<RegionScopedProperty, 25> REGION_SCOPED_PROPERTIES = {{
    {"AWS::EC2::Instance", "Properties.InstanceType"},
    {"AWS::GameLift::Fleet", "Properties.EC2InstanceType"},
    {"AWS::EMR::InstanceTypeConfig", "Properties.InstanceType"},
    {"AWS::EMR::InstanceFleetConfig", "Properties.InstanceType"},
    {"AWS::ManagedBlockchain::Node", "Properties.NodeConfiguration.InstanceType"},
    {"AWS::DocDB::DBInstance", "Properties.DBInstanceClass"},
    {"AWS::AppStream::Fleet", "Properties.InstanceType"},
    {"AWS::ElastiCache::CacheCluster", "Properties.CacheNodeType"},
    {"AWS::DAX::Cluster", "Properties.NodeType"},
    {"AWS::Neptune::DBInstance", "Properties.DBInstanceClass"},
    {"AWS::Redshift::Cluster", "Properties.NodeType"},
    {"AWS::AmazonMQ::Broker", "Properties.HostInstanceType"},
    {"AWS::RDS::DBInstance", "Properties.DBInstanceClass"},
    {"AWS::RDS::DBCluster", "Properties.DBClusterInstanceClass"},
    {"AWS::SageMaker::DataQualityJobDefinition", "Properties.JobResources.ClusterConfig.InstanceType"},
    {"AWS::SageMaker::ModelBiasJobDefinition", "Properties.JobResources.ClusterConfig.InstanceType"},
    {"AWS::SageMaker::ModelExplainabilityJobDefinition", "Properties.JobResources.ClusterConfig.InstanceType"},
    {"AWS::SageMaker::ModelQualityJobDefinition", "Properties.JobResources.ClusterConfig.InstanceType"},
    {"AWS::SageMaker::MonitoringSchedule",
     "Properties.MonitoringScheduleConfig.MonitoringJobDefinition.MonitoringResources.ClusterConfig.InstanceType"},
    {"AWS::Elasticsearch::Domain", "Properties.ElasticsearchClusterConfig.InstanceType"},
    {"AWS::OpenSearchService::Domain", "Properties.ClusterConfig.InstanceType"},
    {"AWS::SageMaker::InferenceExperiment",
     "Properties.ModelVariants.{}.InfrastructureConfig.RealTimeInferenceConfig.InstanceType"},
    {"AWS::SageMaker::ModelPackage",
     "Properties.ValidationSpecification.ValidationProfiles.{}.TransformJobDefinition.TransformResources.InstanceType"},
    {"AWS::SageMaker::Cluster", "Properties.InstanceGroups.{}.InstanceType"},
    {"AWS::SageMaker::Cluster", "Properties.RestrictedInstanceGroups.{}.InstanceType"},
}};

// The value a wildcard row names: the top-level property, then the rest of the path
// applied to every list element at "{}".
rv::ResolvedValuePtr wildcard_value(const tmm::SemanticModel& model, std::string_view id, std::string_view path) {
  const auto* resource = tmm::resource(model, id);
  if (resource == nullptr) return nullptr;
  constexpr std::string_view PREFIX = "Properties.";
  // The properties are keyed by their bare names, so the prefix has to go before the lookup.
  // "Properties.InstanceGroups.{}.InstanceType" becomes "InstanceGroups.{}.InstanceType", which
  // splits at the dot at index 14 into the key "InstanceGroups" and the rest "{}.InstanceType".
  if (path.substr(0, PREFIX.size()) == PREFIX) path.remove_prefix(PREFIX.size());
  const auto dot = path.find('.');
  const auto* top = resource->properties.find(path.substr(0, dot));
  if (top == nullptr) return nullptr;
  // Without this return, npos + 1 would wrap to 0 and the whole path would be applied again below
  // the property it names.
  if (dot == std::string_view::npos) return *top;
  return template_model::resolved_value::resolved_value_at_path(*top, path.substr(dot + 1));
}

}  // namespace

bool any_concrete_string(const rv::ResolvedValue& value) {
  // An explicit stack instead of recursion, so deep nesting does not use up the call stack. The
  // pointers are borrowed from the value, which must outlive the call.
  std::vector<const rv::ResolvedValue*> pending{&value};
  while (!pending.empty()) {
    const rv::ResolvedValue* v = pending.back();
    pending.pop_back();
    // Only a Concrete that is itself a string counts; a number, or a JSON array with strings
    // inside, does not.
    if (const auto* c = v->as<rv::Concrete>()) {
      if (c->value().is_string()) return true;
    } else if (const auto* l = v->as<rv::List>()) {
      for (const auto& item : l->items) pending.push_back(item.get());
    } else if (const auto* e = v->as<rv::Enum>()) {
      for (const auto& item : e->variants) pending.push_back(item.get());
    } else if (const auto* cond = v->as<rv::Conditional>()) {
      // Both branches are searched whatever the condition, so a string in just one of them is
      // enough.
      pending.push_back(cond->if_true.get());
      pending.push_back(cond->if_false.get());
    }
  }
  return false;
}

bool template_has_region_scoped_value(const tmm::SemanticModel& model) {
  for (const auto& row : REGION_SCOPED_PROPERTIES) {
    for (const auto& id : tmm::resources_of_type(model, row.resource_type)) {
      rv::ResolvedValuePtr value;
      if (row.path.find("{}") != std::string_view::npos) {
        value = wildcard_value(model, id, row.path);
      } else {
        // The plain resolve is a fallback, tried only when the deep one gives null.
        value = tmm::resolve_deep(model, id, row.path);
        if (!value) value = tmm::resolve(model, id, row.path);
      }
      // A null value means this resource has nothing at the path, and the scan moves on to the
      // next one.
      if (value && any_concrete_string(*value)) return true;
    }
  }
  return false;
}

}  // namespace formwork::validation_engine::engine
