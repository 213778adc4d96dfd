/*
 * Builds the semantic model `m_` from a parsed template through the fixed chain of steps in `run`.
 * Parameters and mappings come first because the condition model and the resolver read them;
 * resources, outputs and rules then go through one resolver, whose edges, sources and flags are
 * taken over and rewritten before the reference graph is built. Defects gather in separate lists,
 * and the order in which these are joined sets the order of the findings. Steps hand their results
 * on through members, so a step that is moved may find a member still empty or already moved from.
 */
#include "formwork/template_model/model/model_build.hpp"

#include "formwork/template_model/checks/closing.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "formwork/common/clock.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/model/build_checks.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/scenarios/value_queries.hpp"
#include "formwork/template_model/transforms/foreach_expansion.hpp"
#include "formwork/template_model/graph/edge.hpp"

namespace formwork::template_model::model {
namespace {

using resolved_value::collect_condition_refs_from_resolved;
using resolved_value::collect_conditional_nulls;

constexpr std::string_view LOG_TARGET = "template_model::model";
constexpr std::string_view FOREACH_PREFIX = "Fn::ForEach::";
// Must match the prefix `resolve_output` writes in front of an output's name, since it is how
// edges and sources of outputs are told from those of resources.
constexpr std::string_view OUTPUT_SOURCE_PREFIX = "__output__";

// Gives null both for a section that is not written and for one that is no object, so callers
// treat the two alike.
const Node::Object* object_at(const Arena& arena, NodeId id) {
  if (id == NO_NODE) return nullptr;
  return arena.node(id).as_object();
}

ParseDefect e3001(const std::string& key, std::string message, SourceSpan span) {
  return make_defect("E3001", std::move(message), span, key);
}

// The valid resource attributes, in the order the message lists them.
std::span<const std::string_view> valid_resource_attributes(bool sam) {
  // The serverless transform's two extra attributes come last.
  static constexpr std::string_view ALL[] = {"Type",          "Properties",          "DependsOn",    "Condition",
                                             "Metadata",      "DeletionPolicy",      "UpdateReplacePolicy",
                                             "UpdatePolicy",  "CreationPolicy",      "Fn::Transform", "Version",
                                             "Connectors",    "IgnoreGlobals"};
  // Without the serverless transform the span stops two entries short. The 2 has to match the
  // number of such attributes at the end of the list, or a name is wrongly allowed or refused.
  return std::span<const std::string_view>(ALL, sam ? std::size(ALL) : std::size(ALL) - 2);
}

// Paths recorded for Fn::Sub texts that spell a partition, one per list: element paths
// "P.N.Fn::Sub" of one list P collapse to the smallest N; the result in byte order. The two
// branches of an Fn::If ("P.Fn::If.1", "P.Fn::If.2") are no list: each keeps its path, so that
// each holds where its branch is chosen.
std::vector<std::string> collapse_partition_paths(const std::vector<std::string>& paths) {
  // From `P.2.Fn::Sub`, `P.0.Fn::Sub` and `Q.Fn::Sub` this gives `P.0.Fn::Sub` and `Q.Fn::Sub`:
  // the first two share the list `P`, and the third has no number before the suffix.
  constexpr std::string_view SUFFIX = ".Fn::Sub";
  std::vector<std::string> out;
  std::vector<std::string> group_order;
  std::unordered_map<std::string, std::uint64_t> smallest;
  for (const std::string& p : paths) {
    bool grouped = false;
    if (p.size() > SUFFIX.size() && p.compare(p.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0) {
      const std::string_view head(p.data(), p.size() - SUFFIX.size());
      const std::size_t dot = head.rfind('.');
      if (dot != std::string_view::npos) {
        std::string_view seg = head.substr(dot + 1);
        // `from_chars` takes no leading plus sign, so it is removed here and `+3` reads as 3.
        if (!seg.empty() && seg[0] == '+') seg.remove_prefix(1);
        std::uint64_t n = 0;
        const auto [ptr, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), n);
        const std::string_view list = head.substr(0, dot);
        const bool branch = list == "Fn::If" || list.ends_with(".Fn::If");
        // The whole segment has to be a number: `2a`, or a number too large for 64 bits, leaves
        // the path as it was written.
        if (!branch && !seg.empty() && ec == std::errc() && ptr == seg.data() + seg.size()) {
          std::string prefix(list);
          auto [it, fresh] = smallest.emplace(prefix, n);
          // The prefix is moved only when the entry is new. The map holds its own copy, so the
          // move does not touch the key.
          if (fresh) group_order.push_back(std::move(prefix));
          else it->second = std::min(it->second, n);
          grouped = true;
        }
      }
    }
    if (!grouped) out.push_back(p);
  }
  for (const auto& prefix : group_order) out.push_back(fmt::format("{}.{}.Fn::Sub", prefix, smallest[prefix]));
  std::sort(out.begin(), out.end());
  return out;
}

// The declared conditions (in declaration order) whose truth reads `parameter`: an Equals of
// theirs reads it, or a condition they name does.
std::vector<std::uint32_t> conditions_reading(const conditions::ConditionIndex& index, std::string_view parameter) {
  std::vector<std::uint32_t> out;
  // A parameter that no condition compares has no number, and the empty result spares the walk.
  const auto number = index.parameter_numbers.find(parameter);
  if (number == index.parameter_numbers.end()) return out;
  const std::size_t n = index.size();
  // 0 not known yet, 1 being looked at (a cycle reads nothing through itself), 2 no, 3 yes.
  std::vector<std::uint8_t> state(n, 0);
  // A depth-first walk on an explicit stack, so that a long chain of conditions naming each other
  // does not use up the call stack. The second number is where to go on in the list of references.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (condition, next reference)
  for (std::uint32_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    stack.emplace_back(start, index.ref_start[start]);
    state[start] = 1;
    while (!stack.empty()) {
      // These refer into the top of the stack. The `emplace_back` below may move the storage, so
      // after a descent the loop starts over without touching them again.
      auto& [c, next] = stack.back();
      // The parameters of condition `c` lie in one shared array, from `param_start[c]` up to but
      // not including `param_start[c + 1]`; `refs` is cut up the same way by `ref_start`.
      bool reads = std::find(index.params.begin() + index.param_start[c], index.params.begin() + index.param_start[c + 1],
                             number->second) != index.params.begin() + index.param_start[c + 1];
      bool descended = false;
      while (!reads && next < index.ref_start[c + 1]) {
        const std::uint32_t r = index.refs[next];
        if (r == conditions::ConditionIndex::NO_CONDITION || r >= n) {
          ++next;
          continue;
        }
        // `next` is not advanced before the descent. When the walk comes back, the same reference
        // is looked at again, now with its answer known.
        if (state[r] == 0) {
          state[r] = 1;
          stack.emplace_back(r, index.ref_start[r]);
          descended = true;
          break;
        }
        // A reference still marked 1 lies on the current path and counts as no, which is what ends
        // a cycle.
        reads = state[r] == 3;
        ++next;
      }
      if (descended) continue;
      state[c] = reads ? 3 : 2;
      stack.pop_back();
    }
  }
  for (std::uint32_t c = 0; c < n; ++c) if (state[c] == 3) out.push_back(c);
  return out;
}

}  // namespace

void ModelBuild::run(std::size_t text_bytes, const Stopwatch& clock) {
  (void)text_bytes;
  // Phase 1
  expand_foreach();
  // Runs after the loops are expanded, and its defects wait in their own list until
  // `start_defect_list` joins them.
  check_condition_shapes();
  read_parameters();
  collect_params_referenced_in_definitions();
  read_mappings();
  create_budget_tracker();
  build_condition_model();
  // Phase 2
  collect_resource_keys();
  set_up_resolver();
  resolve_resources();
  log_resolved_resources();
  resolve_outputs();
  resolve_rules_entries();
  // Phase 3
  log::info(LOG_TARGET, "Phase 3: Building reference graph from {} resolver edges", resolver_->edges().size());
  // Comes after resources, outputs and rules are resolved, as the resolver meets the inline
  // conditions while it works.
  add_inline_conditions();
  scan_find_in_map();
  take_resolver_records();
  take_resolver_flags();
  collect_edges();
  build_reference_graph();
  collect_intrinsic_paths();
  index_resources_by_type();
  start_defect_list();
  // Model-level checks and closing steps
  check_condition_function_nesting();
  check_intrinsic_arguments();
  if (transforms::has_language_extensions(m_.ir.transforms)) {
    check_language_extension_arguments();
  } else {
    check_language_extension_usage();
  }
  check_creation_policies();
  check_dynamic_references();
  check_fn_if_conditions();
  collect_output_empty_joins();
  check_pseudo_parameter_strings();
  check_embedded_parameters();
  append_resolver_defects();
  take_sam_flag();
  append_resource_cycle_findings();
  check_constant_equals();
  check_undefined_resource_conditions();
  check_undefined_output_conditions();
  check_undefined_condition_references();
  check_circular_and_equivalent_conditions();
  log_summary(clock);
  read_metadata();
  read_rules_section();
  check_rules_section();
  merge_sam_globals();
  if (sam_transform_) {
    collect_sam_implicit_resources();
    collect_globals_param_refs();
    check_sam_transform_errors();
  }
  detect_cdk();
  record_resolver_budgets();
  check_output_references();
  // Let go at the end: its records and flags were taken into members earlier, and the callbacks it
  // was given capture `this`.
  resolver_.reset();
}

// ---- Phase 1 ----------------------------------------------------------------------------

void ModelBuild::expand_foreach() {
  // Rewrites the template in place, so the later steps see the expanded members. Without the
  // transform the loops stay, and `resolve_resource` meets their keys as written.
  if (transforms::has_language_extensions(m_.ir.transforms))
    foreach_defects_ = transforms::expand_foreach_sections(m_.ir);
}

void ModelBuild::read_parameters() {
  auto extracted = resolver::extract_parameters(m_.ir);
  m_.parameters = std::move(extracted.parameters);
  parameter_defects_ = std::move(extracted.defects);
}

void ModelBuild::collect_params_referenced_in_definitions() {
  const auto* section = object_at(m_.ir.arena, m_.ir.parameters);
  if (section == nullptr) return;
  std::set<std::string, std::less<>> names;
  // Only names that `read_parameters` extracted are looked for, so that step has to come first.
  for (const auto& [name, info] : m_.parameters) names.insert(name);
  for (const auto& member : section->members)
    collect_refs_in_subtree(m_.ir.arena, member.value, names, m_.params_referenced_in_definitions);
}

void ModelBuild::read_mappings() {
  auto extracted = resolver::extract_mappings(m_.ir);
  m_.mappings = std::move(extracted.mappings);
  mapping_defects_ = std::move(extracted.defects);
}

// The condition model is handed this same tracker, so it must exist before that model is built;
// later steps record into it as well.
void ModelBuild::create_budget_tracker() { m_.budget_tracker = std::make_shared<budget::BudgetTracker>(); }

void ModelBuild::build_condition_model() {
  m_.condition_model_storage.emplace(conditions::ConditionModel::from_ir_with_tracker(
      m_.ir, m_.parameters, options_.pseudo_parameter_overrides, m_.mappings, m_.budget_tracker));
}

// ---- Phase 2 ----------------------------------------------------------------------------

void ModelBuild::collect_resource_keys() {
  if (const auto* section = object_at(m_.ir.arena, m_.ir.resources)) {
    resource_keys_.reserve(section->members.size());
    for (const auto& member : section->members) {
      // Keys and bodies are filled in step, so index `i` means the same resource in both vectors.
      resource_keys_.push_back(member.key);
      resource_bodies_.push_back(member.value);
    }
  }
  if (const auto* section = object_at(m_.ir.arena, m_.ir.outputs)) output_count_ = section->members.size();
  log::info(LOG_TARGET, "Phase 2: Resolving {} resources, {} outputs", resource_keys_.size(), output_count_);
}

void ModelBuild::set_up_resolver() {
  const Arena& arena = m_.ir.arena;
  std::unordered_set<std::string> ids(resource_keys_.begin(), resource_keys_.end());
  std::unordered_map<std::string, std::unordered_set<std::string>> substitution_keys;
  for (std::size_t i = 0; i < resource_keys_.size(); ++i) {
    const auto* body = object_at(arena, resource_bodies_[i]);
    if (body == nullptr) continue;
    const auto props_id = body->find("Properties");
    if (!props_id) continue;
    const auto* props = arena.node(*props_id).as_object();
    if (props == nullptr) continue;
    const auto subs_id = props->find("DefinitionSubstitutions");
    if (!subs_id) continue;
    const auto* subs = arena.node(*subs_id).as_object();
    if (subs == nullptr) continue;
    // The entry is made even when the substitutions object is empty, so a resource that writes an
    // empty one can be told from a resource that writes none.
    auto& keys = substitution_keys[resource_keys_[i]];
    for (const auto& member : subs->members) keys.insert(member.key);
  }
  // A default the conditions of a branch rule out: asked only for parameters the conditions
  // compare, each question once per parameter and set of conditions (the resolver keeps them).
  auto default_ruled_out = [this, compared = std::optional<std::set<std::string, std::less<>>>()](
                               std::string_view parameter, std::string_view default_text,
                               const std::optional<resolved_value::ConditionScenario>& assumptions) mutable {
    if (!m_.condition_model_storage) return false;
    const conditions::ConditionModel& cm = *m_.condition_model_storage;
    // The compared names are gathered at the first question and kept in the callback, which is why
    // it is mutable. A template that never asks does not pay for them.
    if (!compared) {
      const auto names = cm.referenced_params();
      compared.emplace(names.begin(), names.end());
    }
    if (!compared->contains(parameter)) return false;
    // Conditions set both ways hold nowhere, whatever the parameter's value.
    if (!assumptions) return true;
    // The parameter is fixed to its default and the branch's assumptions are tried against it. If
    // `IsProd` means `Env` equals `prod` and the default is `dev`, a branch under `IsProd` true
    // cannot hold with `dev`, so the default is ruled out there.
    conditions::ParamOverrides fixed;
    fixed.emplace(std::string(parameter), std::vector<std::string>{std::string(default_text)});
    return cm.satisfiability_with_param_overrides(*assumptions, fixed) == conditions::SatisfiabilityResult::Unsatisfiable;
  };
  // What one allowed value of a parameter the conditions compare decides: each declared
  // condition that reads the parameter (directly or through the conditions it names) and that
  // the value fixes to one answer, where that answer is not fixed anyway. An answer the search
  // cannot give decides nothing. The resolver asks once per parameter and value.
  auto value_implies = [this, readers = std::unordered_map<std::string, std::vector<std::uint32_t>>()](
                           std::string_view parameter, std::string_view value) mutable {
    resolved_value::ConditionScenario implied;
    if (!m_.condition_model_storage) return implied;
    const conditions::ConditionModel& cm = *m_.condition_model_storage;
    const conditions::ConditionIndex& index = cm.condition_index();
    auto known = readers.find(std::string(parameter));
    // The conditions that read a parameter do not depend on its value, so they are worked out once
    // and used again for its other allowed values.
    if (known == readers.end()) known = readers.emplace(std::string(parameter), conditions_reading(index, parameter)).first;
    for (const std::uint32_t c : known->second) {
      const std::string name(cm.conditions().at(c).first);
      // Conditions the build makes up (of rules, of inline expressions) are in no scenario.
      if (name.starts_with("__")) continue;
      const auto unsatisfiable = [&](bool holds, const conditions::ParamOverrides& fixed) {
        return cm.satisfiability_with_param_overrides({{name, holds}}, fixed) ==
               conditions::SatisfiabilityResult::Unsatisfiable;
      };
      conditions::ParamOverrides fixed;
      fixed.emplace(std::string(parameter), std::vector<std::string>{std::string(value)});
      for (const bool holds : {true, false}) {
        // Three tests let an answer through: the opposite is impossible with the value, possible
        // without it, and the answer itself is possible with it. With `Env` fixed to `prod`,
        // `IsProd` false fails, yet it can hold for other values, so `IsProd` true is implied. The
        // second test drops conditions that are constant anyway, the third a value under which
        // neither answer holds.
        if (!unsatisfiable(!holds, fixed) || unsatisfiable(!holds, {}) || unsatisfiable(holds, fixed)) continue;
        implied.set(name, holds);
      }
    }
    return implied;
  };
  resolver_ = std::make_unique<resolver::Resolver>(resolver::ResolverInputs{
      arena, m_.parameters, m_.mappings, options_.parameter_overrides, options_.pseudo_parameter_overrides,
      std::move(ids), std::move(substitution_keys), std::move(default_ruled_out), std::move(value_implies)});
  resolver_->set_computed_references(transforms::has_language_extensions(m_.ir.transforms));
}

void ModelBuild::resolve_resources() {
  // Both flags are set before the loop because `check_resource_shape` reads them to choose which
  // attributes are allowed and whether names are checked at all.
  sam_transform_ = has_sam_transform(m_.ir.transforms);
  macro_transform_ = has_macro_transform(m_.ir.transforms);
  m_.resources.reserve(resource_keys_.size());
  for (std::size_t i = 0; i < resource_keys_.size(); ++i) resolve_resource(resource_keys_[i], resource_bodies_[i]);
}

void ModelBuild::check_resource_shape(const std::string& key, NodeId body_id) {
  const Arena& arena = m_.ir.arena;
  // The spans are looked up only for a defect: a well-formed resource needs none.
  const auto resource_span = [&] {
    const SourceSpan* found = m_.ir.spans.find(std::string("Resources/").append(key));
    return found != nullptr ? *found : SourceSpan::none();
  };
  const auto span_of = [&](std::string_view member) {
    const SourceSpan* s = m_.ir.spans.find(fmt::format("Resources/{}/{}", key, member));
    return s != nullptr ? *s : resource_span();
  };
  const Node& body_node = arena.node(body_id);
  const auto* body = body_node.as_object();
  if (body == nullptr) {
    const std::string_view kind = body_node.is<Node::Float>() ? std::string_view("a number") : node_kind_name(body_node);
    resolver_defects_.push_back(
        e3001(key, fmt::format("Resource '{}' body must be an object, got {}", key, kind), resource_span()));
    // The checks below read members of the body, so a body that is no object gets this one defect
    // and nothing more.
    return;
  }
  const auto type_id = body->find("Type");
  // Null both when `Type` is missing and when it is no string; `type_id` tells the two apart, so
  // just one of the next two defects can arise.
  const std::string* type = type_id ? arena.node(*type_id).as_string() : nullptr;
  if (type_id && type == nullptr)
    resolver_defects_.push_back(
        e3001(key, fmt::format("Resource '{}' property 'Type' must be a string", key), span_of("Type")));
  if (!type_id)
    resolver_defects_.push_back(
        e3001(key, fmt::format("Resource '{}' is missing required property 'Type'", key), resource_span()));
  if (const auto cond = body->find("Condition"); cond && arena.node(*cond).as_string() == nullptr)
    resolver_defects_.push_back(
        e3001(key, fmt::format("Resource '{}' property 'Condition' must be a string", key), span_of("Condition")));
  if (const auto dep = body->find("DependsOn")) {
    const Node& d = arena.node(*dep);
    if (const auto* list = d.as_array()) {
      // One defect covers the whole list, however many elements are not strings.
      const bool bad = std::any_of(list->items.begin(), list->items.end(),
                                   [&](NodeId e) { return arena.node(e).as_string() == nullptr; });
      if (bad)
        resolver_defects_.push_back(e3001(
            key, fmt::format("Resource '{}' property 'DependsOn' list elements must be strings", key),
            span_of("DependsOn")));
    } else if (d.as_string() == nullptr) {
      resolver_defects_.push_back(
          e3001(key, fmt::format("Resource '{}' property 'DependsOn' must be a string or list of strings", key),
                span_of("DependsOn")));
    }
  }
  // Without a `Type` it cannot be told whether the resource is custom, so these attributes are
  // left alone; the missing `Type` has been noted already.
  if (type_id) {
    // A `Type` that is no string counts as not custom.
    const bool custom = type != nullptr && is_custom_resource_type(*type);
    if (const auto version = body->find("Version")) {
      const Node& v = arena.node(*version);
      if (custom && v.as_string() == nullptr && !v.is<Node::Int>()) {
        resolver_defects_.push_back(e3001(
            key, fmt::format("Resource '{}' property 'Version' must be a string or integer", key), span_of("Version")));
      } else if (!custom) {
        resolver_defects_.push_back(e3001(
            key, fmt::format("Resource '{}' property 'Version' is only valid for custom resources", key),
            span_of("Version")));
      }
    }
    for (std::string_view attr : {std::string_view("CreationPolicy"), std::string_view("UpdatePolicy")}) {
      const auto a = body->find(attr);
      if (!a) continue;
      if (custom) {
        resolver_defects_.push_back(e3001(
            key, fmt::format("Resource '{}' property '{}' is not valid for custom resources", key, attr),
            span_of(attr)));
      } else {
        const Node& v = arena.node(*a);
        // A function is let through, since what it gives is not known at this point; plain values
        // and lists are refused.
        if (v.as_object() == nullptr && v.as_intrinsic() == nullptr)
          resolver_defects_.push_back(
              e3001(key, fmt::format("Resource '{}' property '{}' must be an object", key, attr), span_of(attr)));
      }
    }
  }
  // A macro may rewrite the template, so attribute names that are not known here need not be
  // wrong.
  if (macro_transform_) return;
  const auto valid = valid_resource_attributes(sam_transform_);
  for (const auto& member : body->members) {
    if (std::find(valid.begin(), valid.end(), member.key) != valid.end()) continue;
    resolver_defects_.push_back(
        e3001(key,
              fmt::format("Resource '{}' has invalid property '{}'. Valid resource attributes: {}", key, member.key,
                          fmt::join(valid, ", ")),
              span_of(member.key)));
  }
}

void ModelBuild::resolve_resource(const std::string& key, NodeId body_id) {
  const Arena& arena = m_.ir.arena;
  resolver::Resolver& r = *resolver_;
  const auto* body = object_at(arena, body_id);
  if (body != nullptr) {
    // The nodes are kept as written, under the resource key and attribute name, so that later
    // questions can walk their branches. With a repeated key, `emplace` keeps the first node.
    for (std::string_view attr : {"CreationPolicy", "UpdatePolicy", "DeletionPolicy", "UpdateReplacePolicy"}) {
      if (const auto node = body->find(attr))
        m_.lifecycle_attribute_nodes.emplace(ItemPath{key, std::string(attr)}, *node);
    }
  }
  if (invalid_resource_condition_ref(arena, body_id)) m_.invalid_condition_resources.insert(key);
  // Keys of a transform or of a loop that was not expanded name no resource, so their shape is not
  // checked, though they are still resolved and stored below.
  if (key != "Fn::Transform" && !std::string_view(key).starts_with(FOREACH_PREFIX)) check_resource_shape(key, body_id);

  // What the resolver records while it works is filed under the current resource and path, so both
  // are set before a node is resolved.
  r.set_current_resource(key);
  r.set_current_path("");
  ResolvedResource res;
  res.logical_id = key;
  std::optional<ResolvedValuePtr> resolved_metadata;
  if (body != nullptr) {
    if (const auto t = body->find("Type"))
      if (const std::string* s = arena.node(*t).as_string()) res.resource_type = *s;
    if (const auto c = body->find("Condition"))
      if (const std::string* s = arena.node(*c).as_string()) res.condition = *s;
    // Called even when no condition is written, so that the condition of the resource before it
    // does not carry over to this one.
    r.set_current_condition(res.condition);
    if (const auto d = body->find("DependsOn")) {
      const Node& dn = arena.node(*d);
      if (const std::string* s = dn.as_string()) {
        res.depends_on.push_back(*s);
      } else if (const auto* list = dn.as_array()) {
        // Elements that are not strings are passed over here; `check_resource_shape` has already
        // noted them.
        for (NodeId e : list->items)
          if (const std::string* item = arena.node(e).as_string()) res.depends_on.push_back(*item);
      }
    }
    if (const auto n = body->find("DeletionPolicy")) {
      r.set_current_path("DeletionPolicy");
      res.deletion_policy = r.resolve_node(*n);
    }
    if (const auto n = body->find("UpdateReplacePolicy")) {
      r.set_current_path("UpdateReplacePolicy");
      res.update_replace_policy = r.resolve_node(*n);
    }
    if (const auto n = body->find("Metadata")) res.metadata = resolver::node_to_json(arena, *n);
    if (const auto n = body->find("UpdatePolicy")) res.update_policy = resolver::node_to_json(arena, *n);
    if (const auto n = body->find("CreationPolicy")) res.creation_policy = resolver::node_to_json(arena, *n);
    if (const auto n = body->find("Metadata")) {
      r.set_current_path("Metadata");
      // The resolved form is kept only to gather condition names further down; the model itself
      // stores the metadata as JSON.
      resolved_metadata = r.resolve_node(*n);
    }
    if (const auto p = body->find("Properties")) {
      const Node& pn = arena.node(*p);
      if (const auto* props = pn.as_object()) {
        constexpr std::string_view properties_prefix = "Properties.";
        std::string property_path(properties_prefix);
        res.properties.reserve(props->members.size());
        for (const auto& member : props->members) {
          // One buffer serves all the members: it is cut back to `Properties.` and the next key is
          // appended, which saves building a new string each time.
          property_path.resize(properties_prefix.size());
          property_path.append(member.key);
          r.set_current_path(property_path);
          res.properties.insert_or_assign(member.key, r.resolve_node(member.value));
        }
      } else if (const IntrinsicFn* fn = pn.as_intrinsic()) {
        if (fn->is<IntrinsicFn::If>() || fn->is<IntrinsicFn::IfInline>()) {
          r.set_current_path("Properties");
          ResolvedValuePtr whole = r.resolve_node(*p);
          // When the Fn::If can be split, each property gets its own value and the whole is kept
          // beside them in `properties_chosen`. That member is also the mark by which later steps
          // know to move authored paths to the property form.
          if (auto members = distribute_properties(whole, &arena, *p)) {
            res.properties.reserve(members->size());
            for (auto& [name, value] : *members) res.properties.insert_or_assign(name, std::move(value));
            res.properties_chosen = std::move(whole);
          } else {
            // Under this single key the undivided value can still be found, and `branch_path`
            // looks for exactly this shape.
            res.properties.insert_or_assign("Fn::If", std::move(whole));
          }
        } else if (const auto* loop = fn->get_if<IntrinsicFn::ForEach>()) {
          r.set_current_path("Properties");
          res.properties.insert_or_assign(fmt::format("Fn::ForEach::{}", loop->loop_name), r.resolve_node(*p));
        } else {
          // What another function yields is not known, so the properties are marked dynamic and
          // none are listed.
          res.properties_dynamic = true;
        }
      }
    }
  }

  // Taken after the last node of this resource is resolved; anything resolved later would be
  // missing from its diagnostics.
  ResourceDiagnostics diag = r.take_observations(key);
  for (const auto& [name, value] : res.properties) collect_conditional_nulls(*value, name, diag.conditionally_null_props);
  // Condition names come from the properties, the metadata, the two policies and the resolver's
  // own notes. The same name can come from several of them, so the list is sorted before `unique`,
  // which removes only neighbouring repeats.
  std::vector<std::string> refs;
  for (const auto& [name, value] : res.properties) collect_condition_refs_from_resolved(*value, refs);
  if (resolved_metadata) collect_condition_refs_from_resolved(**resolved_metadata, refs);
  if (res.deletion_policy) collect_condition_refs_from_resolved(**res.deletion_policy, refs);
  if (res.update_replace_policy) collect_condition_refs_from_resolved(**res.update_replace_policy, refs);
  refs.insert(refs.end(), std::make_move_iterator(diag.condition_refs.begin()),
              std::make_move_iterator(diag.condition_refs.end()));
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  diag.condition_refs = std::move(refs);
  diag.hardcoded_partition_arns = collapse_partition_paths(diag.hardcoded_partition_arns);
  res.diagnostics = std::move(diag);
  // A key that comes twice keeps the later resource.
  m_.resources.insert_or_assign(key, std::move(res));
}

void ModelBuild::log_resolved_resources() {
  // Counting the edges walks the whole list, so it is left out unless the lines are going to be
  // written.
  if (!log::enabled(log::Level::Debug)) return;
  std::unordered_map<std::string_view, std::size_t> edge_counts;
  for (const auto& e : resolver_->edges()) ++edge_counts[e.source];
  for (const auto& [id, res] : m_.resources) {
    auto it = edge_counts.find(id);
    log::debug(LOG_TARGET, "Resolved '{}' ({}): {} properties, {} edges, condition={}", id, res.resource_type,
               res.properties.size(), it == edge_counts.end() ? 0 : it->second,
               res.condition ? fmt::format("Some(\"{}\")", *res.condition) : std::string("None"));
  }
}

void ModelBuild::resolve_outputs() {
  const auto* section = object_at(m_.ir.arena, m_.ir.outputs);
  if (section == nullptr) return;
  m_.outputs.reserve(section->members.size());
  for (const auto& member : section->members) resolve_output(member.key, member.value);
}

void ModelBuild::resolve_output(const std::string& name, NodeId body_id) {
  const Arena& arena = m_.ir.arena;
  resolver::Resolver& r = *resolver_;
  r.set_current_resource("__output__" + name);
  const std::string value_path = fmt::format("Outputs/{}/Value", name);
  r.set_current_path(value_path);
  ResolvedOutput out;
  const auto* body = object_at(arena, body_id);
  std::optional<NodeId> value;
  // An empty object is handled like a body that is no object: no member is read and the value
  // falls to the placeholder below.
  if (body != nullptr && !body->members.empty()) {
    for (const auto& member : body->members) {
      if (member.key == "Value" || member.key == "Export" || member.key == "Condition" || member.key == "Description")
        continue;
      ParseDefect d;
      d.rule_id = "E6001";
      d.message = fmt::format(
          "Output '{}' has invalid property '{}'. Valid properties: Value, Description, Condition, Export", name,
          member.key);
      d.phase = DefectPhase::Parse;
      resolver_defects_.push_back(std::move(d));
    }
    value = body->find("Value");
    if (value) {
      // The check reads the node as written, before the resolver replaces functions by their
      // results.
      check_output_value_node(arena, *value, name, value_path, resolver_defects_,
                              transforms::has_language_extensions(m_.ir.transforms));
      out.value = r.resolve_node(*value);
    }
    if (const auto d = body->find("Description"))
      if (const std::string* s = arena.node(*d).as_string()) out.description = *s;
    if (const auto c = body->find("Condition"))
      if (const std::string* s = arena.node(*c).as_string()) out.condition = *s;
    if (const auto e = body->find("Export")) {
      if (const auto* ex = arena.node(*e).as_object())
        if (const auto n = ex->find("Name")) out.export_name = r.resolve_node(*n);
    }
  }
  // A dynamic value takes the place of a missing one, so readers of the output find a value to
  // look at and not an empty pointer.
  if (!value) out.value = resolver::ResolvedValue::dynamic("missing output value");
  m_.outputs.insert_or_assign(name, std::move(out));
}

// ---- Phase 3 ----------------------------------------------------------------------------

void ModelBuild::add_inline_conditions() {
  std::vector<std::pair<std::string, conditions::ConditionExpr>> inline_conditions = resolver_->inline_conditions();
  // The names are noted first, because the list is moved into the condition model afterwards.
  for (const auto& [name, expr] : inline_conditions) m_.inline_condition_names.insert(name);
  // Groups and implications are derived again even when nothing was added.
  m_.condition_model_storage->add_conditions(std::move(inline_conditions));
}

void ModelBuild::scan_find_in_map() {
  const Arena& arena = m_.ir.arena;
  // Goes through the slots of the arena and not through the sections, so a lookup is found
  // wherever in the template it stands.
  for (const SpannedNode& slot : arena.slots()) {
    const IntrinsicFn* fn = slot.node.as_intrinsic();
    if (fn == nullptr) continue;
    const auto* f = fn->get_if<IntrinsicFn::FindInMap>();
    if (f == nullptr) continue;
    if (f->map_name != NO_NODE && arena.contains(f->map_name)) {
      if (const std::string* s = arena.node(f->map_name).as_string()) {
        m_.find_in_map_names.insert(*s);
        continue;
      }
    }
    // Reached when the map name is missing or is no literal string. Once this is set, the
    // collected names may not be all the maps in use.
    m_.has_dynamic_findinmap_name = true;
  }
}

namespace {
constexpr std::string_view PROPERTIES_KEY = "Properties";
}  // namespace

void ModelBuild::take_resolver_records() {
  m_.resolution_sources = resolver_->take_resolution_sources();
  m_.value_nodes = resolver_->take_value_nodes();
  // A whole Properties chosen by Fn::If is kept property by property: the sources recorded at
  // its authored paths move to that form (the value nodes keep the authored paths, which the
  // lookups write back to).
  for (const auto& [id, res] : m_.resources) {
    if (!res.properties_chosen) continue;
    std::vector<std::pair<std::string, std::string>> moved;
    const std::string_view key(id);
    // The sources are sorted by resource and then by path, so the paths that start with
    // `Properties` lie side by side: the scan begins at the first one and ends at the first key
    // outside that run.
    for (auto it = m_.resolution_sources.lower_bound(resolver::ItemPath(id, std::string(PROPERTIES_KEY)));
         it != m_.resolution_sources.end() && it->first.first == key &&
         it->first.second.starts_with(PROPERTIES_KEY);) {
      // Another key that starts with the word ("PropertiesX") is no path under it.
      if (it->first.second.size() > PROPERTIES_KEY.size() && it->first.second[PROPERTIES_KEY.size()] != '.') {
        ++it;
        continue;
      }
      // One authored path may stand for several property paths, and each of them gets its own copy
      // of the source.
      for (PropertyFormPath& form : property_form_paths(res, it->first.second))
        moved.emplace_back(std::move(form.path), it->second);
      it = m_.resolution_sources.erase(it);
    }
    // Added back only after the scan, because the new paths begin with `Properties` too and the
    // loop would otherwise meet them again.
    for (auto& [path, source] : moved)
      m_.resolution_sources.insert_or_assign(resolver::ItemPath(id, std::move(path)), std::move(source));
  }
}

void ModelBuild::take_resolver_flags() {
  // These two flags are only kept here and reach the budget in `record_resolver_budgets`, whereas
  // the curtailments below are recorded at once.
  resolver_depth_exceeded_ = resolver_->depth_exceeded();
  enum_expansion_curtailed_ = resolver_->enum_expansion_curtailed();
  if (resolver_->resolved_text_curtailed()) m_.budget_tracker->record(budget::BudgetKind::ResolvedTextTotal);
  if (resolver_->branch_choices_curtailed()) {
    m_.budget_tracker->record(budget::BudgetKind::ScenarioCombinationsPerValue);
  }
}

void ModelBuild::collect_edges() {
  edges_ = resolver_->take_edges();
  // Counted before the DependsOn edges are added, so it stands for the resolver's own edges alone.
  resolver_edge_count_ = edges_.size();
  std::size_t dependencies = 0;
  for (const auto& [id, res] : m_.resources) dependencies += res.depends_on.size();
  edges_.reserve(edges_.size() + dependencies);
  for (const auto& [id, res] : m_.resources) {
    // A target that names no resource still gets an edge; nothing is filtered out at this point.
    for (const auto& target : res.depends_on) {
      graph::Edge e;
      e.source = id;
      e.source_path = "DependsOn";
      e.target = target;
      e.kind = resolver::RefKind::depends_on();
      edges_.push_back(std::move(e));
    }
  }
  // The graph keeps this list for the model's life: no room left over from its growth.
  if (edges_.capacity() - edges_.size() > edges_.size() / 8) edges_.shrink_to_fit();
}

void ModelBuild::build_reference_graph() {
  // Edges from inside a whole Properties chosen by Fn::If take the property-by-property paths; a
  // level whose branches write the property alike leaves the path and the edge's context, so
  // the edges of the branches become one.
  bool moved = false;
  for (auto& e : edges_) {
    if (!e.source_path.starts_with("Properties.Fn::If")) continue;
    const auto* res = m_.resources.find(e.source);
    if (res == nullptr || !res->properties_chosen) continue;
    auto forms = property_form_paths(*res, e.source_path);
    // With no form, or with several, there is no single path to move to, so the edge keeps its
    // authored one.
    if (forms.size() != 1) continue;
    e.source_path = std::move(forms.front().path);
    moved = true;
    if (forms.front().dropped.empty() || !e.condition_context) continue;
    std::string kept;
    // Writes the context again without the dropped conditions, in the form it came in: names
    // joined by commas, with `!` for false. With `A` dropped, a context of `A` true and `B` false
    // becomes `!B`.
    graph::for_each_context_choice(*e.condition_context, [&](std::string_view name, bool value) {
      const auto& dropped = forms.front().dropped;
      if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) return;
      if (!kept.empty()) kept.push_back(',');
      if (!value) kept.push_back('!');
      kept.append(name);
    });
    if (kept.empty()) {
      // No condition is left, so the edge now holds under both branches and loses its context
      // altogether.
      e.condition_context.reset();
    } else {
      e.condition_context = std::move(kept);
    }
  }
  // Edges can become equal only when a path was moved, so otherwise the list is left as it is.
  if (moved) {
    std::set<std::tuple<std::string_view, std::string_view, std::string_view, int, std::string_view, std::string_view>>
        seen;
    std::vector<graph::Edge> kept;
    kept.reserve(edges_.size());
    // The keys view the kept edges, which `kept` (reserved in full) never moves again.
    const auto key_of = [](const graph::Edge& e) {
      // The newline stands for an edge without a context, which keeps it apart from one whose
      // context is an empty text.
      return std::make_tuple(std::string_view(e.source), std::string_view(e.source_path), std::string_view(e.target),
                             static_cast<int>(e.kind.tag()), std::string_view(e.kind.attr()),
                             e.condition_context ? std::string_view(*e.condition_context) : std::string_view("\n"));
    };
    for (auto& e : edges_) {
      if (seen.contains(key_of(e))) continue;
      kept.push_back(std::move(e));
      // The key is taken from the stored edge, because the texts of `e` were moved away on the
      // line before. Of several equal edges the first one stays, and the order is kept.
      seen.insert(key_of(kept.back()));
    }
    edges_ = std::move(kept);
  }
  // The edges are moved into the graph, so later steps read them from there and not from `edges_`.
  m_.reference_graph = graph::ReferenceGraph::build(std::move(edges_), resource_keys_);
}

void ModelBuild::collect_intrinsic_paths() {
  // Outputs are left out: their few paths are found from the graph and the sources on demand
  // (see path_from_intrinsic), and a template may hold a great many of them.
  const auto indexed = [](std::string_view source) { return !source.starts_with(OUTPUT_SOURCE_PREFIX); };
  // The entries view texts the model keeps unchanged from here on (see intrinsic_paths).
  for (const auto& [item, source] : m_.resolution_sources)
    if (std::string_view(source).starts_with("Intrinsic/") && indexed(item.first))
      m_.intrinsic_paths[item.first].insert(item.second);
  // Runs after the graph is built and takes the edges from it, so these are the property-form
  // paths.
  for (const auto& e : m_.reference_graph.edges())
    if (indexed(e.source)) m_.intrinsic_paths[e.source].insert(e.source_path);
}

void ModelBuild::index_resources_by_type() {
  for (const auto& [id, res] : m_.resources) {
    // Resources without a string `Type` share the entry of the empty text.
    auto* list = m_.resources_by_type.find(res.resource_type);
    if (list == nullptr) list = &m_.resources_by_type.insert_or_assign(res.resource_type, {});
    list->push_back(id);
  }
  for (const auto& entry : m_.resources_by_type.entries()) {
    auto* list = m_.resources_by_type.find(entry.first);
    if (list->size() < 2) continue;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> keyed;
    keyed.reserve(list->size());
    // Each position is looked up once and paired with its id, which keeps the lookup out of the
    // comparisons.
    for (auto& id : *list) keyed.emplace_back(resource_position_key(m_.ir.spans, id), std::move(id));
    // Puts the ids of one type in the order of their places in the source; a stable sort keeps the
    // model's order for ids with equal positions.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) (*list)[i] = std::move(keyed[i].second);
  }
}

void ModelBuild::start_defect_list() {
  auto& d = m_.defects;
  // This assignment replaces the list, so a defect added to it by an earlier step would be lost.
  // That is why the early steps keep lists of their own.
  d = std::move(m_.ir.defects);
  m_.ir.defects.clear();
  if (m_.ir.finding_bound_reached) m_.budget_tracker->record(budget::BudgetKind::FindingsPerRule);
  // The order of this array is the order of the findings: loops, condition shapes, mappings, then
  // parameters, all after those the parser left.
  for (auto* part : {&foreach_defects_, &condition_shape_defects_, &mapping_defects_, &parameter_defects_}) {
    d.insert(d.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
    part->clear();
  }
}

// ---- closing steps of this component -----------------------------------------------------

void ModelBuild::append_resolver_defects() {
  // Holds the shape defects of resources and outputs as well, which were noted during phase 2 but
  // come after the findings of the model-level checks that ran before this step.
  m_.defects.insert(m_.defects.end(), std::make_move_iterator(resolver_defects_.begin()),
                    std::make_move_iterator(resolver_defects_.end()));
  resolver_defects_.clear();
}

void ModelBuild::take_sam_flag() { sam_transform_ = has_sam_transform(m_.ir.transforms); }

void ModelBuild::append_resource_cycle_findings() {
  // The findings are worked out in full before the list grows, because the function reads the
  // model that owns the list.
  auto findings = checks::resource_cycle_findings(m_, sam_transform_);
  m_.defects.insert(m_.defects.end(), std::make_move_iterator(findings.begin()),
                    std::make_move_iterator(findings.end()));
}

void ModelBuild::log_summary(const Stopwatch& clock) {
  // Taken here, so the time leaves out the steps `run` still has to do, and the counts logged
  // below leave out defects those steps may add.
  m_.parse_duration_ms = clock.elapsed_ms();
  if (!m_.defects.empty()) log::warn(LOG_TARGET, "{} parse-time diagnostics", m_.defects.size());
  if (!log::enabled(log::Level::Info)) return;
  std::size_t total_properties = 0;
  for (const auto& [id, res] : m_.resources) total_properties += res.properties.size();
  log::info(LOG_TARGET,
            "Semantic model: {} resources ({} types, {} total properties), {} outputs, {} edges, {} conditions, {} "
            "diagnostics",
            m_.resources.size(), m_.resources_by_type.size(), total_properties, m_.outputs.size(),
            m_.reference_graph.edges().size(), m_.condition_model().conditions().size(), m_.defects.size());
}

void ModelBuild::record_resolver_budgets() {
  // Reads the copies made by `take_resolver_flags`, not the resolver itself.
  if (resolver_depth_exceeded_) m_.budget_tracker->record(budget::BudgetKind::ResolverDepth);
  if (enum_expansion_curtailed_) m_.budget_tracker->record(budget::BudgetKind::EnumExpansion);
}

}  // namespace formwork::template_model::model
