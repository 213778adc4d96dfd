#pragma once
// The semantic model of one template: what every validator and rule engine queries.
//
// `SemanticModel::parse` reads the text (at most MAX_TEMPLATE_BYTES), expands Fn::ForEach
// under the language-extensions transform, reads the declarations, resolves every resource,
// output and Rules entry through one resolver, builds the reference graph and its indexes,
// and runs the model-level checks. Every problem short of an unreadable or oversized text
// is a defect in `defects`; the model is always built. After the build the model is read
// only; its memo caches and budget state sit behind locks.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/graph/reference_graph.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/template_model/model/resource_diagnostics.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/resolver/parameters.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::model {

// The largest template text accepted, in bytes (10 MiB).
inline constexpr std::size_t MAX_TEMPLATE_BYTES = 10 * 1048576;

using resolver::ItemPath;
using resolver::ResolvedValuePtr;

// The options of one build; consumed by it.
struct ParseOptions {
  PseudoParameterOverrides pseudo_parameter_overrides;
  resolver::ParameterOverrides parameter_overrides;
};

struct ResolvedResource {
  std::string logical_id;
  std::string resource_type;  // empty unless the first Type member is a string
  std::optional<std::string> condition;
  std::vector<std::string> depends_on;
  std::optional<ResolvedValuePtr> deletion_policy;
  std::optional<ResolvedValuePtr> update_replace_policy;
  std::optional<Json> update_policy;    // as authored
  std::optional<Json> creation_policy;  // as authored
  std::optional<Json> metadata;         // as authored
  // Property name to resolved value, in authored order; "Fn::If" or "Fn::ForEach::<name>"
  // when the whole Properties value is that function and cannot be read property by property.
  // A whole Properties chosen by Fn::If whose branches are objects is kept as one Fn::If per
  // property (see distributed_properties.hpp), and its authored value in `properties_chosen`.
  resolver::OrderedMap<ResolvedValuePtr> properties;
  ResolvedValuePtr properties_chosen;
  // The whole Properties value is a function (other than Fn::If and Fn::ForEach), so the set
  // of properties is known only at deployment.
  bool properties_dynamic = false;
  StoredDiagnostics diagnostics;
};

struct ResolvedOutput {
  // The first Value member resolved; Dynamic "missing output value" when there is none.
  ResolvedValuePtr value;
  std::optional<std::string> description;
  std::optional<std::string> condition;
  std::optional<ResolvedValuePtr> export_name;
};

struct RuleAssertion {
  Json assert_expr;  // the Assert condition function as written
  std::optional<std::string> assert_description;
};

struct TemplateRule {
  std::string name;
  std::optional<Json> condition;  // as written
  std::vector<RuleAssertion> assertions;
};

// Lifecycle answers are memoised by the model's queries; their records are defined there.
struct LifecycleAttributeStatus;
struct LifecyclePolicyScenarios;

// A map behind its own lock, empty after the build.
template <class K, class V, class Hash = std::hash<K>>
struct MemoCache {
  mutable std::mutex lock;
  mutable std::unordered_map<K, V, Hash> entries;
};

struct ItemPathHash {
  std::size_t operator()(const ItemPath& p) const noexcept {
    const std::size_t a = std::hash<std::string>{}(p.first);
    return a ^ (std::hash<std::string>{}(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

class SemanticModel {
 public:
  // Builds the model of one template. Fails only for a text over MAX_TEMPLATE_BYTES
  // ("Template exceeds maximum size of 10MB") and for a text the parser cannot read.
  static Result<std::shared_ptr<const SemanticModel>, ParseError> parse(std::string_view text,
                                                                        ParseOptions options = {});

  SemanticModel() = default;
  SemanticModel(const SemanticModel&) = delete;
  SemanticModel& operator=(const SemanticModel&) = delete;

  // ---- the template as read ------------------------------------------------------------
  // The intermediate form after Fn::ForEach expansion: arena, spans, section ids, format
  // version, description, transforms, top-level keys and root node. Its own defect list is
  // moved into `defects` by the build.
  TemplateIR ir;
  const Arena& arena() const noexcept { return ir.arena; }
  const SpanMap& spans() const noexcept { return ir.spans; }
  const std::vector<std::string>& transforms() const noexcept { return ir.transforms; }
  const std::vector<std::string>& raw_top_level_keys() const noexcept { return ir.top_level_keys; }
  const std::optional<std::string>& format_version() const noexcept { return ir.format_version; }
  const std::optional<std::string>& description() const noexcept { return ir.description; }
  NodeId root_node() const noexcept { return ir.root; }

  // ---- declarations ----------------------------------------------------------------------
  std::optional<Json> metadata_json;
  std::optional<Json> rules_json;
  std::vector<TemplateRule> template_rules;
  resolver::ParameterTable parameters;
  resolver::MappingsTable mappings;
  std::optional<conditions::ConditionModel> condition_model_storage;
  const conditions::ConditionModel& condition_model() const { return *condition_model_storage; }

  // ---- resolved items --------------------------------------------------------------------
  // Logical id / output name to record, in section order (a repeated key keeps its first
  // position and the later record).
  resolver::OrderedMap<ResolvedResource> resources;
  resolver::OrderedMap<ResolvedOutput> outputs;
  graph::ReferenceGraph reference_graph;
  // Resource type to logical ids, types in first-seen order, ids in source-text order.
  resolver::OrderedMap<std::vector<std::string>> resources_by_type;

  // Every defect of the build, in build order.
  std::vector<ParseDefect> defects;

  // ---- indexes and collections -----------------------------------------------------------
  std::vector<std::string> output_empty_joins;
  std::vector<PathValuePair> output_chosen_empty_joins;
  std::vector<SelectIndex> output_select_indexes;
  resolver::OrderedMap<resolver::OrderedMap<Json>> sam_globals;
  std::set<std::string> sam_implicit_resources;
  std::vector<std::string> globals_param_refs;
  std::vector<std::string> fn_if_conditions;
  std::set<std::string> find_in_map_names;
  std::set<std::string> params_referenced_in_definitions;
  resolver::ItemPathMap<std::string> resolution_sources;
  // Resource logical id to the value paths an intrinsic function gave. The texts are views of
  // the ids and paths kept in `resolution_sources` and in the reference graph's edges, which
  // the model owns and never changes after the build.
  std::map<std::string_view, std::set<std::string_view>> intrinsic_paths;
  resolver::ValueNodeTable value_nodes;
  resolver::ItemPathMap<NodeId> lifecycle_attribute_nodes;
  std::set<std::string> invalid_condition_resources;
  std::set<std::string> inline_condition_names;

  // ---- memo caches (empty after the build) and budget state -------------------------------
  MemoCache<ItemPath, std::shared_ptr<const LifecycleAttributeStatus>, ItemPathHash> lifecycle_status_cache;
  // Keyed by one text: the logical id's byte length (four bytes), the id, then the path.
  MemoCache<std::string, std::optional<ResolvedValuePtr>> resolve_deep_cache;
  MemoCache<ItemPath, std::shared_ptr<const LifecyclePolicyScenarios>, ItemPathHash> lifecycle_policy_cache;
  std::shared_ptr<budget::BudgetTracker> budget_tracker;
  mutable std::uint64_t scenario_total = 0;
  mutable std::mutex scenario_budget_lock;
  // The template as written, rendered once on first request (authored_template_json).
  mutable std::once_flag authored_template_once;
  mutable Json authored_template;

  bool is_cdk = false;
  bool has_dynamic_findinmap_name = false;
  double parse_duration_ms = 0.0;
  // Length of the template text in bytes, as handed to `parse`.
  std::uint64_t body_size = 0;

  // Whether any defect's rule id begins with "F" (the model is incomplete).
  bool is_incomplete() const;
};

// Whether a GetAtt of `attribute` from `target` (an Fn::Sub "${MyApi.Stage}" reads as one)
// reads a resource the serverless transform makes and lets the template reference by name:
// `<target>.<first segment of attribute>` is one of `m.sam_implicit_resources`.
bool reads_sam_referenceable_property(const SemanticModel& m, std::string_view target, std::string_view attribute);

// True when the transform list names the SAM transform exactly.
bool has_sam_transform(const std::vector<std::string>& transforms);

// True when the list names a macro transform: a transform whose name is not in the "AWS::"
// namespace, which only AWS's own transforms use (the serverless, language-extension, secret
// rotation, blue/green deployment and include transforms). A macro rewrites the template before
// the service reads it, and may add, consume or rename what the template is written with; an
// AWS-owned transform, or a misspelt name in AWS's namespace, relaxes nothing.
bool has_macro_transform(const std::vector<std::string>& transforms);

}  // namespace formwork::template_model::model
