#pragma once
// Instance-class and node-type values that depend on the deployment's region: the allowed
// sets of the region-keyed documents (flat: one list per region; conditional: lists chosen
// by other properties of the resource, such as the engine), the branch to report when a
// value is not allowed, the finding texts, and the template-wide test of whether any such
// value is written out. The documents are passed in; nothing here keeps state.
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json_fwd.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::region_enums {

// A resource type and the property path ("{}" for every member of a list) of a value whose
// allowed set depends on the region.
struct RegionScopedProperty {
  std::string_view resource_type;
  std::string_view path;
};

inline constexpr std::array<RegionScopedProperty, 25> REGION_SCOPED_PROPERTIES = {{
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

// ---- flat documents --------------------------------------------------------------------

// The values a flat document (region name -> {"enum": [...]}) allows. With a region: the
// string members of that region's list, present even when empty; none when the region or
// its list is missing. Without: the union over the known regions (other keys never count),
// none when it is empty. The set borrows its strings from the document.
std::optional<std::set<std::string_view>> flat_allowed_value_set(const Json& document,
                                                                 std::optional<std::string_view> region);

namespace detail {
// How many list members the sets above have read in this process, for work bounds.
std::size_t flat_list_members_read();
}  // namespace detail

// The sets above for one flat document, worked out once per region (and once for "any
// region") and kept: the union over every region is far too costly to rebuild per template.
// Safe to share between threads; the document must outlive it.
class FlatAllowedSets {
 public:
  using Set = std::optional<std::set<std::string_view>>;
  const Set& get(const Json& document, std::optional<std::string_view> region) const;

 private:
  mutable std::mutex mu_;
  mutable std::map<std::optional<std::string>, Set> sets_;
};

// "'<value>' is not valid for region '<region>'", or "... in any region" without a region.
std::string flat_invalid_message(std::string_view value, std::optional<std::string_view> region);

// ---- conditional documents ----------------------------------------------------------------

// One branch of a region's conditional document that applies to the resource.
struct ConditionalBranchEnum {
  // The properties the branch keys on with the value the resource has and the branch
  // requires, ascending by name, then value.
  std::vector<std::pair<std::string, std::string>> conditions;
  std::set<std::string> allowed;
  friend bool operator==(const ConditionalBranchEnum&, const ConditionalBranchEnum&) = default;
};

// The branch reported for a value no applying branch allows.
struct ConditionalEnumMismatch {
  std::vector<std::string> allowed;  // ascending
  std::vector<std::pair<std::string, std::string>> conditions;
  friend bool operator==(const ConditionalEnumMismatch&, const ConditionalEnumMismatch&) = default;
};

// What the resource holds for one property name: whether it has the property at all, and
// its text when the value is a string.
struct PropertyText {
  bool present = false;
  std::optional<std::string> text;
};
using PropertyLookup = std::function<PropertyText(std::string_view name)>;

// A lookup over a JSON object of property values, which must outlive the lookup: a member
// that is absent or null is not present; only a string member has a text.
PropertyLookup json_object_lookup(const Json& properties);

// The entry of `region` in a region-keyed document: the region's own object, or, where the
// document keeps one entry for the regions that share it, the entry of the region that the
// region's member names (one step; a text that names no object is no entry). None when the
// region has no object entry.
const Json* region_entry(const Json& document, std::string_view region);

// The list of values one branch of a conditional schema ({"allOf": [...]}) allows for the
// target property: the "enum" list under the branch's "then" / "properties" / target, or,
// where the schema keeps a list its branches share once, the "enum" list of the schema's
// "$defs" entry that the target's {"$ref": "#/$defs/<name>"} names (one step; any other
// reference is no list). None when there is no such list.
const Json* branch_allowed_list(const Json& schema, const Json& branch, std::string_view target);

// The branches of one region's document ({"allOf": [...]}) that apply to the resource, in
// document order. A branch applies when every name its "if" requires (other than the
// target property) has a string "const" that the resource's text equals (ASCII
// case-insensitively for "Engine" when `engine_case_insensitive`), and the resource lacks
// every property the "if" maps to false.
std::vector<ConditionalBranchEnum> conditional_branch_enums(const Json& region_document,
                                                            std::string_view target_property,
                                                            bool engine_case_insensitive,
                                                            const PropertyLookup& lookup);

// None when every branch allows the value or there are no branches; otherwise the failing
// branch with the most allowed values, the last of equals winning.
std::optional<ConditionalEnumMismatch> invalid_branch_mismatch(const std::vector<ConditionalBranchEnum>& branches,
                                                               std::string_view value);

// "'<value>' is not one of [<list>] in '<region>'" (or "in any region").
std::string conditional_invalid_message(std::string_view value, const std::vector<std::string>& allowed,
                                        std::optional<std::string_view> region);

// As conditional_invalid_message, with " when <name> is '<value>' and ..." before " in"
// when the mismatch has conditions.
std::string conditional_mismatch_message(std::string_view value, const ConditionalEnumMismatch& mismatch,
                                         std::optional<std::string_view> region);

// The mismatch to report for a value against a whole conditional document: with a region,
// that region's mismatch; without, none as soon as one known region allows the value (every
// branch applying there allows it), else the largest mismatch over the known regions in
// their order, the earliest region winning a tie.
std::optional<ConditionalEnumMismatch> conditional_document_mismatch(const Json& document,
                                                                     std::string_view target_property,
                                                                     bool engine_case_insensitive,
                                                                     const PropertyLookup& lookup,
                                                                     std::string_view value,
                                                                     std::optional<std::string_view> region);

// ---- values in a template --------------------------------------------------------------------

// The string a property holds as far as these documents read it: the value at the path
// (resolve_deep, else the top-level property), a condition on the side `chosen` sets (none
// where it leaves the condition open: neither branch is the value), an enumeration on its first
// concrete candidate. Anything but a string is none.
std::optional<std::string> resolve_enum_string(const model::SemanticModel& m, std::string_view logical_id,
                                               std::string_view path,
                                               const resolved_value::ConditionScenario& chosen = {});

// The string one value holds as these documents read it (its conditions already decided):
// a Concrete string, or an enumeration's first concrete candidate when that is a string.
std::optional<std::string> enum_string(const resolver::ResolvedValue& value);

// A lookup over a resource of the model: a property is present when the model has it, and
// its text is resolve_enum_string of "Properties.<name>" under the chosen scenario.
PropertyLookup model_property_lookup(const model::SemanticModel& m, std::string_view logical_id,
                                     const resolved_value::ConditionScenario& chosen = {});


// Whether the value holds a string: a Concrete string, a List or Enum with such a member,
// a Conditional with such a branch.
bool any_concrete_string(const resolver::ResolvedValue& value);

// The concrete strings of a value, appended to `out`: lists item by item, enumerations
// candidate by candidate, conditions true side first.
void collect_concrete_strings(const resolver::ResolvedValue& value, std::vector<std::string>& out);

// Whether some row of REGION_SCOPED_PROPERTIES gives a string for some resource of its type.
bool template_has_region_scoped_value(const model::SemanticModel& m);

}  // namespace formwork::template_model::region_enums
