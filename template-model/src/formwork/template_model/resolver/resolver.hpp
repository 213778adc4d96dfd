#pragma once
// The resolver: turns template nodes into ResolvedValues, recording on the way the
// reference edges, the per-resource observations the lint rules read, where each value
// came from, and which node produced each computed value.
//
// One Resolver serves one model build and is used by one thread at a time. The node walk
// recurses once per nesting level and stops at MAX_DEPTH; its frames are kept small (the
// current path is one growing string, cut back on the way out, and every intrinsic
// handler is a separate out-of-line function) so that the deepest accepted template
// resolves on a 512 KiB stack. The current path is also kept as an id of the resolver's
// path table, and the value nodes are keyed by that id, so that a deep template with long
// keys does not store the whole path text at every level.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/conditions/expr.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/template_model/model/resource_diagnostics.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"
#include "formwork/template_model/resolver/ordered_map.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/resolver/value_paths.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolver {

// The caller's parameter values, by parameter name.
using ParameterOverrides = std::map<std::string, std::string, std::less<>>;

// (item logical ID, dot-separated property path)
using ItemPath = std::pair<std::string, std::string>;
// The same pair as views into someone else's text.
using ItemPathView = std::pair<std::string_view, std::string_view>;

// Orders item paths by id, then path (as std::pair does), and lets a map of them be searched
// with an ItemPathView: a query that misses builds no key.
struct ItemPathLess {
  using is_transparent = void;
  static ItemPathView view(const ItemPath& p) noexcept { return {p.first, p.second}; }
  static ItemPathView view(const ItemPathView& p) noexcept { return p; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a) < view(b);
  }
};

// A map keyed by item path.
template <class T>
using ItemPathMap = std::map<ItemPath, T, ItemPathLess>;

// The greatest number of resolve_node calls in progress.
inline constexpr std::uint32_t MAX_DEPTH = 512;
// Caps on one enumerated answer (Fn::Join and Fn::Sub products, mapping lookups over
// enumerated keys, Fn::ForEach outputs): alternatives and the total text of their values.
inline constexpr std::size_t MAX_ENUM_COMBINATIONS = 4096;
inline constexpr std::size_t MAX_ENUM_TEXT_BYTES = std::size_t{16} << 20;
// The most text the text-making functions (Fn::Sub, Fn::Join, Fn::Base64, Fn::ToJsonString)
// build over one template, each value counted once when it is made (a value handed on as it
// is, such as a parameter's text, is shared and costs nothing). A value that would pass it is
// `total_text_cap_value()` instead, and the resolver's text flag is set.
inline constexpr std::size_t MAX_TOTAL_RESOLVED_TEXT_BYTES = std::size_t{64} << 20;
inline constexpr std::string_view TOTAL_TEXT_CAP_REASON = "resolved text of the template longer than 64 MiB";
ResolvedValuePtr total_text_cap_value();

// A condition an Fn::If with an expression argument invents: its name
// ("__inline_cond_" + the expression's node identifier) and the expression.
using InlineCondition = std::pair<std::string, conditions::ConditionExpr>;

// What the resolver reads; borrowed, never changed, and must outlive the resolver.
struct ResolverInputs {
  const Arena& ir;
  const ParameterTable& parameters;
  const MappingsTable& mappings;
  const ParameterOverrides& parameter_overrides;
  const model::PseudoParameterOverrides& pseudo_parameter_overrides;
  // The logical IDs of all resources of the template.
  std::unordered_set<std::string> resource_ids;
  // For each resource with a DefinitionSubstitutions property, that property's keys.
  std::unordered_map<std::string, std::unordered_set<std::string>> definition_substitution_keys;
  // Whether the conditions under which a value is resolved cannot hold with the parameter set
  // to its default text; empty when nothing can tell. The conditions are none where the
  // branches around the value set one condition both ways (no deployment reaches it).
  std::function<bool(std::string_view parameter, std::string_view default_text,
                     const std::optional<resolved_value::ConditionScenario>& conditions)>
      default_ruled_out;
  // The truth values of the conditions that the parameter set to `value` decides (and that
  // are not decided anyway); empty when nothing can tell, or when it decides nothing.
  std::function<resolved_value::ConditionScenario(std::string_view parameter, std::string_view value)>
      value_implies;
};

class Resolver {
 public:
  explicit Resolver(ResolverInputs inputs);
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // ---- the walk ----------------------------------------------------------------------
  // Resolves one node at the current path; never fails.
  [[gnu::noinline]] ResolvedValuePtr resolve_node(NodeId id);
  // Resolves one intrinsic-function call (the walk's hand-off for Intrinsic nodes).
  [[gnu::noinline]] ResolvedValuePtr resolve_intrinsic(const IntrinsicFn& fn, const SourceSpan& span);
  // What a Ref (or an Fn::Sub variable) names; null when it names nothing known.
  ResolvedValuePtr lookup_ref(std::string_view name, const SourceSpan& span);
  // One Fn::FindInMap once its arguments are resolved.
  ResolvedValuePtr lookup_mapping(std::string_view name, const ResolvedValue& first,
                                  const ResolvedValue& second,
                                  std::optional<NodeId> default_node);

  // ---- recording ---------------------------------------------------------------------
  void record_edge(std::string_view target, RefKind kind, const SourceSpan& span);
  void record_edge_at_path(std::string_view target, RefKind kind, const SourceSpan& span,
                           std::string_view source_path);
  // Notes the condition names inside a value as condition references of the current item.
  void collect_extra_condition_refs(const ResolvedValue& value);
  // Records a resolution source for (current item, current path): `replace` overwrites an
  // existing entry, otherwise an existing entry stays.
  void record_resolution_source(std::string_view source, bool replace);
  // The observation lists of the current item, or null when no item is set.
  model::ResourceDiagnostics* current_observations();
  // The current item, or "__outputs__" when none is set.
  std::string observation_key() const;
  // Appends an invalid-ref entry (kept as a count as well, for Fn::Sub).
  void record_invalid_ref(std::string name);
  // Notes an Fn::FindInMap of the current item naming `mapping`, at the current path and
  // inside the current branches.
  // `implied`: what the choice that named the mapping implies of the conditions (a parameter's
  // allowed value), kept with the branches.
  void record_mapping_use(const std::string& mapping,
                          const resolved_value::ConditionScenario& implied = resolved_value::ConditionScenario());
  // The enclosing Fn::If branches, outermost first, joined by ","; "!" marks a false branch.
  std::string condition_context() const;
  void mark_enum_expansion_curtailed() noexcept { enum_expansion_curtailed_ = true; }
  // The most text the next text a text-making function builds may hold: `cap` (the cap of one
  // value, or of one enumerated answer), or what is left of the template's total when that is
  // less. The builders stop at it, so no text past the total is ever built.
  std::size_t text_room(std::size_t cap) const noexcept;
  // Whether `room` (from text_room) was set by the template's total rather than by `cap`.
  static bool room_is_total(std::size_t room, std::size_t cap) noexcept { return room < cap; }
  // A text that would not fit `room` (from text_room(cap)): when the total set the room, the
  // total cap's value with the resolver's text flag set; else the cap of one value's, with the
  // enumeration budget marked.
  ResolvedValuePtr text_over(std::size_t room, std::size_t cap = MAX_ENUM_TEXT_BYTES);
  // Marks the budget of an enumerated answer cut off at `room` (from text_room(MAX_ENUM_TEXT_BYTES)).
  void mark_enum_text_cut(std::size_t room) noexcept;

  // The text a text-making function gives per choice of the branches conditions make among its
  // arguments (see BranchChoices): `text_of(chosen, room)` makes the text of one choice in at
  // most `room` bytes, and all choices together hold at most the enumeration's text cap. Called
  // again while choices are walked (for arguments met inside one choice), it goes on from the
  // choice it stands in. Null, with the budget marked, when the choices pass their limit or
  // their text the cap; the caller then reads the value as it does without choices.
  using ChoiceText = std::function<ResolvedValuePtr(const std::vector<ResolvedValuePtr>& chosen, std::size_t room)>;
  ResolvedValuePtr text_per_branch_choice(std::span<const ResolvedValuePtr> args, bool drop_removed,
                                          const ChoiceText& text_of);

  static bool is_simple_join(const Arena& arena, NodeId id);
  // For a list that is_simple_join rejects: the choices of the Fn::If among its items under
  // which it is simple, each as a condition context ("C,!D"); none when no choice makes it
  // simple, or when more than `limit` choices would.
  static std::vector<std::string> simple_join_choices(const Arena& arena, NodeId id, std::size_t limit = 64);
  // Each element of a JSON array as a Concrete value, in order.
  static std::vector<ResolvedValuePtr> concrete_elements(const Json& array);

  // ---- state the builder and the intrinsic handlers drive ----------------------------
  void set_current_resource(std::optional<std::string> id) {
    current_resource_ = std::move(id);
    item_condition_.reset();
  }
  // The condition the current resource or output is created under, if any.
  void set_current_condition(std::optional<std::string> name) { item_condition_ = std::move(name); }
  const std::optional<std::string>& current_resource() const noexcept { return current_resource_; }
  // Copied into the path buffer, which keeps its room from one item to the next.
  void set_current_path(std::string_view path) {
    current_path_.assign(path);
    path_levels_.assign(1, PathLevel{0, NO_PATH_ID});
  }
  const std::string& current_path() const noexcept { return current_path_; }
  // True when the current item is an output ("__output__" + name).
  bool current_is_output() const noexcept;

  // Under the language-extensions transform a one-member object {"Ref": x} or
  // {"Fn::GetAtt": [x, y]} whose arguments are intrinsic functions is a reference to the
  // name those arguments give.
  void set_computed_references(bool on) noexcept { computed_references_ = on; }

  // Extends the current path by a suffix for its lifetime and cuts it back afterwards.
  class PathScope {
   public:
    PathScope(Resolver& r, std::string_view suffix)
        : r_(r), saved_(r.current_path_.size()), saved_levels_(r.path_levels_.size()) {
      r.append_path(suffix);
    }
    ~PathScope() { r_.cut_path(saved_, saved_levels_); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

   private:
    Resolver& r_;
    std::size_t saved_;
    std::size_t saved_levels_;
  };
  // Extends the current path by a suffix (the caller restores it, as PathScope does).
  void append_path(std::string_view suffix) {
    path_levels_.push_back(PathLevel{current_path_.size(), NO_PATH_ID});
    current_path_.append(suffix);
  }
  // Cuts the current path back to `length` bytes and `levels` levels.
  void cut_path(std::size_t length, std::size_t levels) {
    current_path_.resize(length);
    if (levels < path_levels_.size()) path_levels_.resize(levels);
  }
  // The id of the current path in the resolver's path table. Levels are interned only when
  // asked for, each at most once while it is on the path, so a walk that records nothing
  // (a large concrete value) builds no table entries.
  ValuePathId current_path_id();

  // Fn::If branches enclosing the node being resolved, outermost first.
  void push_condition(std::string name, bool branch);
  void pop_condition();
  const std::vector<std::pair<std::string, bool>>& condition_stack() const noexcept {
    return condition_stack_;
  }

  // Loop variables of an Fn::ForEach being resolved.
  void bind_loop_variable(const std::string& name, ResolvedValuePtr value);
  void unbind_loop_variable(const std::string& name);

  // ---- inputs ------------------------------------------------------------------------
  const ResolverInputs& inputs() const noexcept { return in_; }

  // ---- results -----------------------------------------------------------------------
  std::uint32_t depth() const noexcept { return depth_; }
  bool depth_exceeded() const noexcept { return depth_exceeded_; }
  bool enum_expansion_curtailed() const noexcept { return enum_expansion_curtailed_; }
  // Whether a function over arguments conditions choose had more choices than one value may
  // give, and was read without them.
  bool branch_choices_curtailed() const noexcept { return branch_choices_curtailed_; }
  // Whether a value was left unresolved because the template's text passed
  // MAX_TOTAL_RESOLVED_TEXT_BYTES.
  bool resolved_text_curtailed() const noexcept { return resolved_text_curtailed_; }
  // Text bytes the text-making functions built so far.
  std::size_t resolved_text_bytes() const noexcept { return resolved_text_bytes_; }
  const std::vector<graph::Edge>& edges() const noexcept { return edges_; }
  std::vector<graph::Edge> take_edges() { return std::move(edges_); }
  // Observation lists by item logical ID (outputs and "__outputs__" included).
  const std::unordered_map<std::string, model::ResourceDiagnostics>& observations() const noexcept {
    return observations_;
  }
  // The observations kept under one ID; empty lists when there are none.
  model::ResourceDiagnostics observations_for(std::string_view id) const;
  // Moves the observations kept under one ID out of the resolver (empty lists when none).
  model::ResourceDiagnostics take_observations(std::string_view id);
  const ItemPathMap<std::string>& resolution_sources() const noexcept {
    return resolution_sources_;
  }
  const ValueNodeTable& value_nodes() const noexcept { return value_nodes_; }
  // Moves the records out of the resolver, for the model to keep.
  ItemPathMap<std::string> take_resolution_sources() { return std::move(resolution_sources_); }
  ValueNodeTable take_value_nodes() { return std::move(value_nodes_); }
  // Conditions invented for Fn::If with an expression argument, in resolution order.
  const std::vector<InlineCondition>& inline_conditions() const noexcept { return inline_conditions_; }
  // Entries in the invalid_refs lists of all items so far.
  std::size_t invalid_ref_count() const noexcept { return invalid_ref_count_; }

 private:
  // Pieces of the walk, out of line so that resolve_node's own frame stays small.
  [[gnu::noinline]] ResolvedValuePtr resolve_array(const Node::Array& array);
  [[gnu::noinline]] ResolvedValuePtr resolve_object(const Node::Object& object);
  // The value of a child that resolve_node would make a Concrete value from the node alone (a
  // scalar that is no dynamic reference, within the depth limit), made as plain JSON into
  // `out` with the string observations resolve_node makes; false, with nothing done, for
  // any other child.
  bool plain_scalar(NodeId id, Json& out);
  // A one-member Ref or Fn::GetAtt object with intrinsic arguments; none for any other object.
  ResolvedValuePtr resolve_computed_reference(const Node::Object& object);
  [[gnu::noinline]] void scan_string(const std::string& s);
  [[gnu::noinline]] void record_value_node(NodeId id);
  // The entry steps every form shares: the debug record and the resolution source.
  [[gnu::noinline]] void enter_intrinsic(const IntrinsicFn& fn);
  // Charges the text a text-making function just built to the template's total; past it,
  // answers the total cap's value instead.
  [[gnu::noinline]] ResolvedValuePtr charge_resolved_text(ResolvedValuePtr made);

  // One handler per intrinsic form (see the dispatch in intrinsics.cpp).
  [[gnu::noinline]] ResolvedValuePtr resolve_ref(const IntrinsicFn::Ref& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_get_att(const IntrinsicFn::GetAtt& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_sub(const IntrinsicFn::Sub& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_join(const IntrinsicFn::Join& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_select(const IntrinsicFn::Select& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_if(const IntrinsicFn::If& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_if_expr(const IntrinsicFn::IfInline& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_find_in_map(const IntrinsicFn::FindInMap& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_split(const IntrinsicFn::Split& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_base64(const IntrinsicFn::Base64& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_cidr(const IntrinsicFn::Cidr& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_get_azs(const IntrinsicFn::GetAZs& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_import_value(const IntrinsicFn::ImportValue& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_get_stack_output(const IntrinsicFn::GetStackOutput& f,
                                            const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_transform(const IntrinsicFn::Transform& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_and(const IntrinsicFn::And& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_or(const IntrinsicFn::Or& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_not(const IntrinsicFn::Not& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_equals(const IntrinsicFn::Equals& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_to_json_string(const IntrinsicFn::ToJsonString& f,
                                          const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_length(const IntrinsicFn::Length& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_for_each(const IntrinsicFn::ForEach& f, const SourceSpan& span);
  [[gnu::noinline]] ResolvedValuePtr resolve_rules_only(const IntrinsicFn& fn, const SourceSpan& span);

  // Mapping lookups over enumerated keys.
  ResolvedValuePtr lookup_mapping_step(std::string_view name, const ResolvedValue& first,
                                       const ResolvedValue& second,
                                       std::optional<NodeId> default_node);
  void lookup_second_enum(std::string_view name, std::string_view k1, const Enum& second,
                          std::vector<ResolvedValuePtr>& out);
  bool enum_budget_left();
  void count_enum_element(const ResolvedValue& v);
  ResolvedValuePtr leaf_or_missing(std::string_view name, std::string_view k1,
                                   std::string_view k2);
  [[gnu::noinline]] ResolvedValuePtr resolve_default(std::optional<NodeId> default_node, ResolvedValuePtr fallback);

  ResolvedValuePtr parameter_value(const std::string& name, const ParameterInfo& info,
                                   const std::string* override_text);
  // The allowed values of a parameter as an enumeration, each with the scenario its choice
  // implies (`keep[i]` false leaves the i-th out; all kept when empty).
  ResolvedValuePtr allowed_values_enum(const std::string& name, const std::vector<std::string>& allowed,
                                       const std::vector<bool>& keep);
  // What setting the parameter to `value` implies of the conditions, asked once per pair.
  const resolved_value::ConditionScenario& implied_by_value(const std::string& name, const std::string& value);

  ResolverInputs in_;
  // Room for the text of a resolution source while it is recorded.
  std::string source_text_;
  std::optional<std::string> current_resource_;
  std::string current_path_;
  std::vector<std::pair<std::string, bool>> condition_stack_;
  std::optional<std::string> item_condition_;
  // Answers of default_ruled_out by parameter, text and conditions.
  std::unordered_map<std::string, bool> ruled_out_defaults_;
  // Whether the parameter cannot have `default_text` (its default, or one of its allowed
  // values) as its value where the walk stands.
  bool default_ruled_out_here(const std::string& name, const std::string& default_text);
  std::uint32_t depth_ = 0;
  bool depth_exceeded_ = false;
  bool computed_references_ = false;
  bool enum_expansion_curtailed_ = false;
  bool branch_choices_curtailed_ = false;
  bool resolved_text_curtailed_ = false;
  // The walk of branch choices in progress, if any (see text_per_branch_choice).
  struct ChoiceWalk;
  ChoiceWalk* choice_walk_ = nullptr;
  std::size_t resolved_text_bytes_ = 0;
  std::unordered_map<std::string, ResolvedValuePtr> loop_bindings_;
  std::vector<graph::Edge> edges_;
  std::unordered_map<std::string, model::ResourceDiagnostics> observations_;
  std::size_t invalid_ref_count_ = 0;
  ItemPathMap<std::string> resolution_sources_;
  // Paths of the current walk and of the value nodes, as (parent, segment) entries.
  std::shared_ptr<ValuePathTable> paths_ = std::make_shared<ValuePathTable>();
  static constexpr ValuePathId NO_PATH_ID = 0xFFFFFFFFu;
  // One level per suffix appended to the current path: where its text begins, and its id
  // once interned.
  struct PathLevel {
    std::size_t begin;
    ValuePathId id;
  };
  std::vector<PathLevel> path_levels_{PathLevel{0, NO_PATH_ID}};
  ValueNodeTable value_nodes_{paths_};
  // Elements produced by the outermost mapping lookup in progress, against the caps.
  struct LookupBudget {
    std::uint32_t nesting = 0;
    std::size_t produced = 0;
    std::size_t text_bytes = 0;
  } lookup_;
  std::vector<InlineCondition> inline_conditions_;
  // Loop outputs produced by the outermost Fn::ForEach in progress, nested loops included,
  // against the enumeration caps.
  struct LoopBudget {
    std::uint32_t nesting = 0;
    std::size_t produced = 0;
    std::size_t text_bytes = 0;
  } loop_;
  // The value of each declared parameter never changes during a build; answered once.
  std::unordered_map<std::string, ResolvedValuePtr> parameter_values_;
  // The allowed values a branch keeps, by parameter and kept set: every place in branches that
  // keep the same values shares one value, so all its places take one variant together.
  std::unordered_map<std::string, ResolvedValuePtr> narrowed_values_;
  // Answers of value_implies by parameter and value.
  std::unordered_map<std::string, resolved_value::ConditionScenario> implied_values_;
  // The value of a plain Ref to each resource, made once and shared (values never change).
  OrderedMap<ResolvedValuePtr> resource_refs_;
};

// A node rendered as plain JSON, as written: an intrinsic becomes {"__intrinsic": name}
// with its arguments dropped; a non-finite float becomes null. Iterative.
Json node_to_json(const Arena& arena, NodeId id);

// The form name of an intrinsic as listed in IntrinsicFn ("Ref", "GetAtt", "IfExpr", ...).
std::string_view intrinsic_form_name(const IntrinsicFn& fn) noexcept;

}  // namespace formwork::template_model::resolver
