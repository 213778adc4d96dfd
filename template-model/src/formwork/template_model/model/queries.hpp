#pragma once
// The questions every validator asks of a built model: resolved values at property paths,
// source locations, where a value came from, its condition scenarios under the scenario
// budget, lifecycle attributes, and value identity with primary-identifier conflicts.
//
// Every query takes the shared, read-only model and never fails: an unknown resource,
// property, path or condition answers none (a null `ResolvedValuePtr`), false, an empty list
// or the no-location span. The only state they change is the model's memo caches, the
// scenario total and the budget tracker, each behind its own lock. Lock order, outer to
// inner: a cache lock held while its entry is computed, then resolve_deep_cache (briefly),
// then scenario_budget_lock or the condition model's locks, then the tracker's lock.
//
// Property paths are dot-separated and may omit the leading "Properties."; the build's
// indexes (resolution sources, value nodes, intrinsic paths) are keyed by the full form, and
// the queries that read them take the path exactly as given. Template paths are
// '/'-separated from the root and key the span map.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/template_model/model/lifecycle.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"
#include "formwork/diagnostics/span.hpp"

namespace formwork::template_model::model {

using resolved_value::ConditionScenario;
using resolved_value::ValueScenario;
using JsonScenario = std::pair<Json, ConditionScenario>;

struct LifecyclePolicyScenarios {
  std::vector<JsonScenario> items;
};

// Scenarios collected for one value by the memoised queries.
inline constexpr std::uint64_t DEFAULT_SCENARIO_LIMIT = 262'144;
// Scenarios collected by all collections of one model together.
inline constexpr std::uint64_t SCENARIO_TOTAL_CAP = 33'554'432;
// Combinations of primary-identifier alternatives kept per resource.
inline constexpr std::size_t PRIMARY_IDENTIFIER_COMBINATION_CAP = 262'144;
// The contract version of the template_model namespace at the foreign-function boundary.
inline constexpr std::uint32_t TEMPLATE_MODEL_CONTRACT_VERSION = 30;

// ---- property lookup and source locations ------------------------------------------------

const ResolvedResource* resource(const SemanticModel& m, std::string_view logical_id);
// The top-level property named by the path after an optional "Properties." (the whole rest,
// dots included); nested paths are resolve_deep's.
ResolvedValuePtr resolve(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The span recorded for exactly this template path (the no-location span included).
std::optional<SourceSpan> source_location(const SemanticModel& m, std::string_view path);

// The model as a SpanProvider, for code that finds spans without knowing the model.
class ModelSpanProvider final : public SpanProvider {
 public:
  explicit ModelSpanProvider(const SemanticModel& m) : m_(m) {}
  std::optional<SourceSpan> source_location(std::string_view path) const override;

 private:
  const SemanticModel& m_;
};

// ---- property resolution and provenance --------------------------------------------------

// The value at a dotted path inside a resource's properties; memoised per (id, path as given)
// once the resource and its top-level property exist.
ResolvedValuePtr resolve_deep(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The value at a path: resolve_deep's, else the top-level property resolve names; the one value
// lookup the checks start with.
ResolvedValuePtr value_at(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The same two for a resource already looked up: `r` is `resource(m, logical_id)`, so a caller
// asking about many paths of one resource finds it by its id once.
ResolvedValuePtr resolve_deep(const SemanticModel& m, const ResolvedResource* r, std::string_view logical_id,
                              std::string_view path);
ResolvedValuePtr value_at(const SemanticModel& m, const ResolvedResource* r, std::string_view logical_id,
                          std::string_view path);
bool has_property(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The path looked up inside the resource's whole-Properties Fn::If value.
ResolvedValuePtr resolve_via_properties_if(const SemanticModel& m, std::string_view logical_id,
                                           std::string_view path);
// The whole Properties value: the Fn::If conditional, or a Map of the properties sorted by
// name; none for an unknown resource or a Properties block only deployment determines.
ResolvedValuePtr resolved_properties_value(const SemanticModel& m, std::string_view logical_id);
// The logical id the value at the path references, as the reference graph records it.
std::optional<std::string_view> follow_ref(const SemanticModel& m, std::string_view logical_id,
                                           std::string_view path);
bool path_from_intrinsic(const SemanticModel& m, std::string_view logical_id, std::string_view path);
bool is_from_intrinsic(const SemanticModel& m, std::string_view logical_id, std::string_view path);
std::optional<std::string_view> parameter_name_at(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view path);
bool is_from_parameter(const SemanticModel& m, std::string_view logical_id, std::string_view path);
const std::vector<std::string>& resources_of_type(const SemanticModel& m, std::string_view type);
// The type a serverless shorthand type stands for (AWS::Serverless::SimpleTable is an
// AWS::DynamoDB::Table, AWS::Serverless::Application an AWS::CloudFormation::Stack); any other
// type stands for itself.
std::string_view effective_resource_type(std::string_view type);
// The logical IDs of the resources of a module type ("...::MODULE"), in template order.
std::vector<std::string_view> module_resource_ids(const SemanticModel& m);
// Whether `name` names a resource one of these modules creates: the module's ID followed by
// the module's own logical ID, joined or after a dot ("StoreBucket", "Store.Bucket").
bool names_module_resource(const std::vector<std::string_view>& module_ids, std::string_view name);

// The span of the path or of its nearest ancestor that has a real span.
std::optional<SourceSpan> walk_up_span(const SemanticModel& m, std::string_view path);
SourceSpan resource_span(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The span a finding about (id, path) should carry; `path` is a template or property path.
std::optional<SourceSpan> diagnostic_span(const SemanticModel& m, std::string_view logical_id,
                                          std::string_view path);
// The template as written, rendered once per model.
const Json& authored_template_json(const SemanticModel& m);

// ---- scenarios and the scenario budget ---------------------------------------------------

bool has_unresolved_scenario(const SemanticModel& m, std::string_view logical_id, std::string_view path);
// The value at the path under one scenario, read without enumerating the others: each
// Conditional the scenario names takes that branch, every other one the first branch (true
// first) that can still occur with the choices made. None when the scenario cannot occur or
// the value is not fully known.
std::optional<Json> value_under_scenario(const SemanticModel& m, std::string_view logical_id, std::string_view path,
                                         const ConditionScenario& scenario);

// ---- alternatives of one path, projected -------------------------------------------------
// The alternatives of the value at a path taken apart per list element, so a check that looks
// at one element at a time (or at pairs of elements) never meets the product over the
// elements. The schema walk builds them from the value it holds.

// One alternative of the value at the path, as the Conditionals and Enums above any list
// choose it: a list (its elements follow), or a value of another kind (no elements).
struct PathBranch {
  ResolvedValuePtr value;
  ConditionScenario scenario;
  bool is_list = false;
  std::size_t element_count = 0;  // the elements as authored (absent ones included)
};
// One alternative of one element of a branch's list: its authored index, its value (a null
// Concrete when the element is absent in that alternative, as under AWS::NoValue) and the
// branch's scenario extended by the element's own conditions.
struct ElementAlternative {
  std::size_t branch = 0;
  std::size_t index = 0;
  ResolvedValuePtr value;
  ConditionScenario scenario;
};
struct PathAlternatives {
  std::vector<PathBranch> branches;
  std::vector<ElementAlternative> elements;  // by branch, then index, then enumeration order
  bool curtailed = false;                    // a per-value scenario bound left alternatives out
  bool inner_choices_kept = false;           // some element keeps its inner choices (bounded walk)
};

// Whether `holds` can hold while none of the `excluded` scenarios holds in full (each
// excluded scenario is a conjunction; excluding it asks that one of its conditions take the
// other value). Asked as at most `max_choices` memoised questions; none when that bound or
// an Unknown answer leaves it undecided. An excluded scenario that `holds` contradicts
// costs nothing.
inline constexpr std::size_t MAX_EXCLUSION_CHOICES = 4'096;
std::optional<bool> can_hold_without(const SemanticModel& m, const ConditionScenario& holds,
                                     const std::vector<const ConditionScenario*>& excluded,
                                     std::size_t max_choices = MAX_EXCLUSION_CHOICES);
// Product of the element alternatives of each branch, summed over branches, saturating at
// `cap`: how many whole values the alternatives stand for.
std::uint64_t enumerated_combinations(const PathAlternatives& alternatives, std::uint64_t cap);
std::optional<resolved_value::StringLengthBounds> estimated_string_length_bounds(const SemanticModel& m,
                                                                                 std::string_view logical_id,
                                                                                 std::string_view path);
// The authored path of the value the scenario chooses at the path.
std::optional<std::string> scenario_source_path(const SemanticModel& m, std::string_view logical_id,
                                                std::string_view path, const ConditionScenario& scenario);

std::vector<budget::BudgetKind> exhausted_budget_kinds(const SemanticModel& m);
void record_budget_exhaustion(const SemanticModel& m, budget::BudgetKind kind);
bool scenario_budget_exhausted(const SemanticModel& m);
bool budget_analysis_incomplete(const SemanticModel& m);
bool condition_is_valid_for_reachability(const SemanticModel& m, std::string_view condition);
bool resource_condition_is_valid(const SemanticModel& m, std::string_view logical_id);

// The model-wide scenario count, read under its lock; and a hook that sets it, so tests can
// put the budget at its edges without enumerating tens of millions of scenarios.
std::uint64_t scenario_total(const SemanticModel& m);
void set_scenario_total_for_testing(const SemanticModel& m, std::uint64_t total);

// ---- lifecycle attributes ------------------------------------------------------------------

LifecycleAttributeStatus lifecycle_attribute_status(const SemanticModel& m, std::string_view logical_id,
                                                    std::string_view attribute);
// The values a DeletionPolicy or UpdateReplacePolicy takes, each with its scenario (the
// resource's own Condition included); AWS::NoValue, alone or in a branch, leaves the attribute
// out and gives no value, while a null written as the whole attribute is one.
std::vector<JsonScenario> lifecycle_policy_scenarios(const SemanticModel& m, std::string_view logical_id,
                                                     std::string_view attribute);
// Every alternative of the policy, null where a branch (or AWS::NoValue) leaves it out.
std::vector<JsonScenario> lifecycle_policy_alternatives(const SemanticModel& m, std::string_view logical_id,
                                                       std::string_view attribute);
// Whether the policy is there, and is "Delete", under each scenario of its alternatives; one
// absent alternative with no scenario for a resource that does not set it.
struct PolicyPresence {
  bool present = false;
  bool is_delete = false;
  ConditionScenario scenario;
};
std::vector<PolicyPresence> lifecycle_policy_presence(const SemanticModel& m, std::string_view logical_id,
                                                      std::string_view attribute);

// ---- value identity and primary-identifier conflicts ---------------------------------------

// "value:<text of the JSON>" for a fully known value, "expr:<text of the node as written>"
// for one that depends on references or unresolved parts; none when that node is unknown or
// too deep (then "expressionFingerprintDepth" is recorded).
std::optional<std::string> resolved_value_identity(const SemanticModel& m, std::string_view logical_id,
                                                   std::string_view path, const resolver::ResolvedValue& value);
std::optional<std::string> value_identity(const SemanticModel& m, std::string_view logical_id,
                                          std::string_view path);
// "resource:<id>" when the value references a resource, else value_identity.
std::optional<std::string> referenced_resource_or_value_identity(const SemanticModel& m,
                                                                 std::string_view logical_id,
                                                                 std::string_view path);

struct PrimaryIdentifierScenario {
  std::vector<std::string> identity;
  std::vector<std::string> values;
  resolved_value::ConditionScenario scenario;
};

struct PrimaryIdentifierConflict {
  std::vector<std::string> values;
  std::set<std::string> resources;
  // Per resource of `resources`, the scenarios under which it holds the values together with
  // another member (its own Condition and the other's included); an empty scenario where it
  // always does.
  std::map<std::string, std::vector<resolved_value::ConditionScenario>> scenarios;
  friend bool operator==(const PrimaryIdentifierConflict&, const PrimaryIdentifierConflict&) = default;
};

// Groups of resources of one type whose identifier properties hold identical values in
// condition scenarios that can occur together, ordered by their identity lists. A value chosen
// by an Fn::If compares branch by branch as the branch's value written directly (a reference
// to a parameter is the same reference, whatever the parameter's default).
std::vector<PrimaryIdentifierConflict> primary_identifier_conflicts(const SemanticModel& m,
                                                                    std::string_view resource_type,
                                                                    const std::vector<std::string>& properties);

// Walks the pairs of different members of one identity group: first member, second member,
// first member's scenario, second member's scenario, each ascending.
class IdentityGroupPairCursor {
 public:
  struct Member {
    std::size_t resource;
    std::vector<std::size_t> scenarios;
  };
  struct Pair {
    std::size_t first_resource;
    std::size_t second_resource;
    std::size_t first_scenario;
    std::size_t second_scenario;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  explicit IdentityGroupPairCursor(std::vector<Member> members) : members_(std::move(members)) {}
  std::optional<Pair> next();

 private:
  std::vector<Member> members_;
  std::size_t first_ = 0;
  std::size_t second_ = 1;
  std::size_t first_scenario_ = 0;
  std::size_t second_scenario_ = 0;
};

}  // namespace formwork::template_model::model
