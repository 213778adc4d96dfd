#pragma once
// The diagnostic model: the introspection record of one parsed template, and the steps
// that derive its fields from the semantic model's parts.
//
// The records are plain values: they own every string, list, map and JSON value they hold
// and never point back into the model, so a record outlives the model it came from. Maps
// keep insertion order (the order of the tables they are built from), so the record, and
// the rule-input document written from it, is the same on every run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/resource_diagnostics.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/resolver/parameters.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::template_model::graph {
struct Edge;
}  // namespace formwork::template_model::graph
namespace formwork::template_model::conditions {
class ConditionModel;
}  // namespace formwork::template_model::conditions
namespace formwork::template_model::resolver {
class RefKind;
}  // namespace formwork::template_model::resolver
namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::template_model::diagnostic {

// A string-keyed map in insertion order with unique keys (a repeated insert replaces the
// value in the key's first position).
template <class V>
using RecordMap = resolver::OrderedMap<V>;

// "Top-level template metadata."
struct DiagnosticTemplate {
  std::optional<std::string> format_version;
  std::optional<std::string> description;
  std::vector<std::string> transforms;
  // The top-level section names present in the template as written.
  std::vector<std::string> raw_top_level_keys;
};

// "A single Conditions entry with its expression and relationships to other conditions."
struct DiagnosticCondition {
  // The condition expression rendered as a readable string.
  std::optional<std::string> expression;
  // Other conditions this condition depends on: ascending, no repeats, absent when none.
  std::optional<std::vector<std::string>> deps;
  // Conditions mutually exclusive with this one; absent when none.
  std::optional<std::vector<std::string>> mutex_with;
};

// "An implication between two conditions: whenever the antecedent holds, the consequent
// also holds."
struct DiagnosticImplication {
  std::string antecedent;
  std::string consequent;
};

// "A set of conditions that are mutually exclusive because they test the same parameter
// against different values."
struct DiagnosticMutexGroup {
  std::vector<std::string> conditions;
  std::string parameter;
  std::vector<std::string> values;
};

// "A reference made to this resource by another resource."
struct IncomingRef {
  std::string source;
  std::string source_path;
  std::string kind;  // "Ref", "GetAtt", "Sub" or "DependsOn"
  std::optional<std::string> attr;
};

// "A reference a resource makes to another resource or parameter."
struct OutgoingRef {
  std::string source_path;
  std::string target;
  std::string kind;
  std::optional<std::string> attr;
  std::optional<std::string> condition_context;
};

// "An Fn::GetAtt reference to a resource attribute." (resource, attribute)
using GetAttRef = serialization::GetAttRef;

// "A property path paired with a variable name referenced there."
struct PathVariable {
  std::string path;
  std::string variable;
};

// "A property path paired with the reference target found there."
struct PathTarget {
  std::string path;
  std::string target;
};

// "A property that resolves to null in one branch of a condition."
struct ConditionalNull {
  std::string path;
  std::string condition;
  // True if the property is null in the condition's true branch.
  bool null_in_true = false;
};

// "An Fn::ForEach loop within a resource."
struct DiagnosticForEachExpansion {
  std::string path;
  std::string identifier;
  std::string collection;
};

// "A resource after intrinsic resolution, with its properties, references, and detected
// findings."
struct DiagnosticResource {
  std::string resource_type;
  std::optional<std::string> condition;
  std::vector<std::string> depends_on;
  std::optional<Json> deletion_policy;        // marker form of the resolved attribute
  std::optional<Json> update_replace_policy;  // marker form of the resolved attribute
  std::optional<Json> creation_policy;        // as written
  std::optional<Json> update_policy;          // as written
  RecordMap<Json> properties;                 // top-level property to its marker form
  std::vector<OutgoingRef> outgoing_refs;
  std::vector<IncomingRef> incoming_refs;
  std::vector<std::string> find_in_map_refs;
  std::vector<PathVariable> simple_subs;
  std::vector<std::string> redundant_subs;
  std::vector<std::string> empty_joins;
  std::vector<std::string> hardcoded_partition_arns;
  std::vector<ConditionalNull> conditionally_null_props;
  std::vector<std::string> condition_refs;
  std::vector<DiagnosticForEachExpansion> for_each_expansions;
  std::vector<PathVariable> unsubstituted_variables;
  std::vector<PathVariable> unused_sub_keys;
  std::vector<PathVariable> raw_pseudo_params;
  std::vector<std::string> secretsmanager_ref_paths;
  std::vector<PathTarget> invalid_refs;
  std::vector<model::SelectIndex> select_indexes;
};

// "A template output after intrinsic resolution, with its references."
struct DiagnosticOutput {
  Json value;  // marker form
  std::optional<std::string> description;
  std::optional<std::string> condition;
  std::optional<Json> export_name;  // marker form
  std::vector<GetAttRef> getatt_refs;
  std::vector<std::string> condition_refs;  // ascending, no repeats
};

// "A single edge in the template's reference graph, from a referencing resource to its
// target."
struct ReferenceEdge {
  std::string source;
  std::string source_path;
  std::string target;
  std::string kind;
  std::optional<std::string> attr;  // GetAtt attribute or Sub variable
  std::optional<std::string> condition_context;
};

// "A single assertion within a template rule."
struct DiagnosticRuleAssertion {
  Json assert_expr;  // as written
  std::optional<std::string> assert_description;
};

// "An entry from the template's Rules section."
struct DiagnosticRule {
  std::string name;
  std::optional<Json> condition;  // as written
  std::vector<DiagnosticRuleAssertion> assertions;
};

// "Records where a resolved resource property value came from."
struct ResolutionSource {
  std::string resource_id;
  std::string property_path;
  std::string source;
};

// "Advanced introspection view of a parsed CloudFormation template: its reference graph,
// conditions, and resolved resources and outputs."
struct DiagnosticModel {
  DiagnosticTemplate template_info;  // written as "template"
  RecordMap<Json> parameters;
  RecordMap<DiagnosticCondition> conditions;
  std::vector<std::string> condition_param_refs;
  std::vector<DiagnosticImplication> condition_implications;
  std::vector<DiagnosticMutexGroup> condition_mutex_groups;
  std::vector<std::vector<std::string>> condition_exclusions;
  RecordMap<std::string> resource_condition_map;
  Json mappings = Json::object();
  RecordMap<DiagnosticResource> resources;
  RecordMap<DiagnosticOutput> outputs;
  std::vector<ReferenceEdge> edges;
  std::vector<std::vector<std::string>> cycles;
  std::vector<std::string> output_empty_joins;
  std::vector<model::SelectIndex> output_select_indexes;
  std::vector<std::string> sam_implicit_resources;
  std::vector<std::string> globals_param_refs;
  bool is_cdk = false;
  std::vector<std::string> fn_if_conditions;
  std::vector<std::string> find_in_map_names;
  std::vector<std::string> params_referenced_in_definitions;
  bool has_dynamic_findinmap_name = false;
  bool has_parse_errors = false;
  std::vector<DiagnosticRule> parsed_rules;
  std::vector<ResolutionSource> resolution_sources;
};

// Builds the diagnostic model of a finished semantic model. Reads the model only (the
// condition model counts the satisfiability work of the exclusion scan); never fails.
DiagnosticModel to_diagnostic_json(const model::SemanticModel& model);

// Which fields an export fills. `Lean` leaves empty (or absent) the fields no built-in rule
// reads: of a resource its properties (the rules read them from the model), dependsOn,
// deletion and update-replace policies, incoming references, redundant subs, hardcoded partition ARNs, conditionally null properties,
// ForEach expansions and unsubstituted variables; of the model its cycles, resource
// condition map, parsed rules and resolution sources. Their writer leaves them out, and
// the edges too (the rules read the model's reference graph).
// `AllButProperties` fills everything `All` does except each resource's properties, which stay
// empty: for a reader that takes them from the model, where a value held by many resources
// is one value (the document would hold a copy for each).
enum class ExportFields { All, Lean, AllButProperties };

// The same without the records that grow with the template's items: `resources`, `outputs`
// and `edges` stay empty. A writer that must not hold every record at once takes those one
// at a time from the functions below (in the model's order, each made only when asked for).
DiagnosticModel diagnostic_model_without_items(const model::SemanticModel& model,
                                               ExportFields fields = ExportFields::All);
// Of those, only the fields that hold no template content (template info, conditions,
// cycles, the resource condition map, the lists and flags): `parameters`, `mappings`,
// `parsed_rules` and `resolution_sources` stay empty too, for a writer that writes them
// from the model in its own form.
// `condition_exclusions` is filled only for a document that holds it (not a lean one) and
// when `with_exclusions`: a writer that leaves the member out does not ask its questions (one
// per pair of conditions).
DiagnosticModel diagnostic_model_summary(const model::SemanticModel& model,
                                         ExportFields fields = ExportFields::All, bool with_exclusions = true);
void for_each_diagnostic_resource(const model::SemanticModel& model,
                                  const std::function<void(const std::string&, DiagnosticResource&&)>& take,
                                  ExportFields fields = ExportFields::All);
void for_each_diagnostic_output(const model::SemanticModel& model,
                                const std::function<void(const std::string&, DiagnosticOutput&&)>& take);

// --- Steps of the export, over explicit inputs -------------------------------------------

// A condition name the condition model made up (rule and inline conditions): at least two
// bytes, beginning with "__".
bool is_internal_condition_name(std::string_view name) noexcept;

// "Ref", "GetAtt", "Sub" or "DependsOn".
std::string_view ref_kind_text(const resolver::RefKind& kind) noexcept;
// The GetAtt attribute or the Sub variable; absent for Ref and DependsOn.
std::optional<std::string> ref_kind_attr(const resolver::RefKind& kind);
// The same without a copy: the kind's own text, or null for Ref and DependsOn.
const std::string* ref_kind_attr_text(const resolver::RefKind& kind) noexcept;

ReferenceEdge to_reference_edge(const graph::Edge& edge);
OutgoingRef to_outgoing_ref(const graph::Edge& edge);
IncomingRef to_incoming_ref(const graph::Edge& edge);

// Copies the thirteen observation lists of a resource into the record, entry for entry.
void copy_resource_observations(const model::ResourceDiagnostics& observations,
                                DiagnosticResource& out);

// At most this many satisfiability questions are asked for `condition_exclusions`, and at
// most this many names are listed over all `mutex_with` lists; past either limit the export
// keeps what it has and records the budget kind conditionSatIterationsTotal.
inline constexpr std::uint64_t MAX_EXCLUSION_QUESTIONS = 1'000'000;
inline constexpr std::size_t MAX_EXPORTED_MUTEX_NAMES = 1'000'000;

struct ConditionExportLimits {
  std::uint64_t max_exclusion_questions = MAX_EXCLUSION_QUESTIONS;
  std::size_t max_mutex_names = MAX_EXPORTED_MUTEX_NAMES;
  bool exclusions = true;  // false: `condition_exclusions` is left empty and no question is asked
};

// Fills `conditions`, `condition_param_refs`, `condition_implications`,
// `condition_mutex_groups` and `condition_exclusions`. Internal names are hidden. The
// exclusion scan asks one satisfiability question per pair and stops, keeping what it
// found, once the model-wide search work is spent or it asked its share of questions.
void export_conditions(const conditions::ConditionModel& model, DiagnosticModel& out,
                       const ConditionExportLimits& limits = {});

// The mappings table as one JSON object: mapping name to top-level key to second-level key
// to the stored value, each level in table order.
Json mappings_to_json(const resolver::MappingsTable& mappings);

// A parameter declaration as the eleven-key JSON object.
Json parameter_to_json(const resolver::ParameterInfo& info);

// Whether an output edge's source path names a position where the GetAtt stands for the
// value as a whole (directly, through Fn::If branches, or as an argument of a function).
bool output_getatt_position_passes(std::string_view path) noexcept;

// Output name to the GetAtt references its graph edges make at a passing position, in
// edge order.
RecordMap<std::vector<GetAttRef>> output_getatt_table(const std::vector<graph::Edge>& edges);

// Appends `refs` to `out`, skipping any pair `out` already holds.
void append_unique_getatt_refs(const std::vector<GetAttRef>& refs, std::vector<GetAttRef>& out);

// The graph's cycles; under the serverless transform, without the cycles through a
// resource whose type begins with "AWS::Serverless::". `resource_type_of` answers the type
// of a logical ID, or null for a name that is no resource.
template <class TypeOf>
std::vector<std::vector<std::string>> export_cycles(
    const std::vector<std::vector<std::string>>& cycles, const std::vector<std::string>& transforms,
    TypeOf&& resource_type_of);

// True when a defect of the Parse phase has a rule ID beginning with "F".
bool has_parse_errors(const std::vector<ParseDefect>& defects) noexcept;

// Sorted in byte order, equal neighbours removed.
std::vector<std::string> sorted_unique(std::vector<std::string> names);

// --- template definitions ----------------------------------------------------------------

inline constexpr std::string_view SERVERLESS_TRANSFORM = "AWS::Serverless-2016-10-31";

template <class TypeOf>
std::vector<std::vector<std::string>> export_cycles(
    const std::vector<std::vector<std::string>>& cycles, const std::vector<std::string>& transforms,
    TypeOf&& resource_type_of) {
  bool serverless = false;
  for (const auto& t : transforms) serverless = serverless || t == SERVERLESS_TRANSFORM;
  if (!serverless) return cycles;
  std::vector<std::vector<std::string>> kept;
  for (const auto& cycle : cycles) {
    bool drop = false;
    for (const auto& id : cycle) {
      const std::string* type = resource_type_of(id);
      if (type != nullptr && type->starts_with("AWS::Serverless::")) {
        drop = true;
        break;
      }
    }
    if (!drop) kept.push_back(cycle);
  }
  return kept;
}

}  // namespace formwork::template_model::diagnostic
