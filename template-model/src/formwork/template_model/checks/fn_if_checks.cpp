/*
 * Checks the conditions named by Fn::If, pseudo parameter names written as plain strings, and
 * parameters embedded in text outside Fn::Sub. The data comes from two sources: a walk over the
 * arena's nodes, and the observations already recorded per source id, of which only those
 * belonging to outputs are used here. output_sources fixes the order of those records, and the
 * collectors and string checks all read through it. The combined run at the end appends findings
 * to the caller's list in a fixed order and returns the collected names and empty joins.
 */
#include "formwork/template_model/checks/fn_if_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::checks {
namespace {

constexpr std::array<std::string_view, 8> PSEUDO_PARAMETER_NAMES = {
    "AWS::AccountId", "AWS::NotificationARNs", "AWS::NoValue",   "AWS::Partition",
    "AWS::Region",    "AWS::StackId",          "AWS::StackName", "AWS::URLSuffix"};

constexpr std::string_view OUTPUT_PREFIX = "__output__";

bool first_component_is(const PathTable& paths, PathId path, std::string_view name) {
  // The cheap prefix test comes first, so the string with the slash is built only for paths that
  // pass it. The second test demands a full component: "Conditions" and "Conditions/A" match,
  // "ConditionsX/A" does not.
  if (!paths.starts_with(path, name)) return false;
  std::size_t len = paths.length(path);
  return len == name.size() || paths.starts_with(path, std::string(name) + "/");
}



// The span of a place in an output's value ("Outputs/U/Value.Fn::Join.1.2", the resolver's
// path), or of its nearest ancestor that has one: the span index names the same place
// "Outputs/U/Value/Fn::Join/1/2".
SourceSpan output_value_span(const SpanMap& spans, std::string_view path) {
  std::string at(path);
  // Every dot is turned into a slash, including a dot inside a key; such a path may miss its exact
  // entry and then settles on an ancestor.
  std::replace(at.begin(), at.end(), '.', '/');
  while (true) {
    // An entry that is recorded but empty counts as missing, and the climb goes on.
    if (const SourceSpan* s = spans.find(at); s != nullptr && !s->is_none()) return *s;
    const auto slash = at.rfind('/');
    // Each round cuts off the last component, so the loop ends here at the latest once no slash is
    // left.
    if (slash == std::string::npos) return SourceSpan::none();
    at.resize(slash);
  }
}

std::string pseudo_message(std::string_view value) {
  return fmt::format("Found a string '{}' that appears to be a pseudo parameter reference; use 'Ref: {}' instead",
                     value, value);
}

// The output source ids: "__output__<name>" in section order, then the others sorted.
std::vector<const model::ResourceDiagnostics*> output_sources(const FnIfCheckInputs& in) {
  // The pointers refer to entries of `in.observations`, which must stay unchanged while the result
  // is in use.
  std::vector<const model::ResourceDiagnostics*> out;
  std::unordered_set<std::string_view> taken;
  std::string output_id;
  for (const std::string& name : in.output_names) {
    output_id.assign(OUTPUT_PREFIX);
    output_id += name;
    auto it = in.observations.find(output_id);
    // Outputs without records are skipped, and a name listed twice counts once. `taken` must view
    // the map's own key, not `output_id`, because that buffer is overwritten on the next round.
    if (it == in.observations.end() || !taken.insert(std::string_view(it->first)).second) continue;
    out.push_back(&it->second);
  }
  std::vector<std::pair<std::string_view, const model::ResourceDiagnostics*>> rest;
  for (const auto& [id, records] : in.observations) {
    std::string_view sv = id;
    // "__outputs__" needs its own test: it has an "s" where the prefix has its first closing
    // underscore.
    bool is_output = sv.substr(0, OUTPUT_PREFIX.size()) == OUTPUT_PREFIX || sv == "__outputs__";
    if (!is_output || taken.count(sv) != 0) continue;
    rest.emplace_back(sv, &records);
  }
  // Sorting by id makes the order independent of how the map iterates.
  std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& r : rest) out.push_back(r.second);
  return out;
}

// `field` selects which recorded list is merged. The pairs are copied and ordered by path, then
// value, across all sources; equal pairs are kept.
std::vector<model::PathValuePair> sorted_pairs(const std::vector<const model::ResourceDiagnostics*>& sources,
                                               std::vector<model::PathValuePair> model::ResourceDiagnostics::*field) {
  std::vector<model::PathValuePair> all;
  for (const auto* s : sources) all.insert(all.end(), (s->*field).begin(), (s->*field).end());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.path != b.path ? a.path < b.path : a.value < b.value;
  });
  return all;
}

// The argument nodes of an intrinsic function, appended to `out`.
void append_arguments(const IntrinsicFn& fn, std::vector<NodeId>& out) {
  // Function kinds without a branch here, such as Ref, add nothing. The order in which arguments
  // are appended does not matter to reachable_nodes, which only marks them.
  std::visit(
      [&out](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        using F = IntrinsicFn;
        const auto named = [&out](const std::vector<NamedArg>& args) {
          for (const auto& a : args) out.push_back(a.value);
        };
        if constexpr (std::is_same_v<T, F::Sub>) {
          if (f.variables) named(*f.variables);
        } else if constexpr (std::is_same_v<T, F::Join> || std::is_same_v<T, F::Select>) {
          if constexpr (std::is_same_v<T, F::Join>) out.push_back(f.delimiter);
          if constexpr (std::is_same_v<T, F::Select>) out.push_back(f.index);
          out.push_back(f.list);
        } else if constexpr (std::is_same_v<T, F::If>) {
          // This form names its condition by text, so only the two branches are nodes; IfInline
          // below has a node for the condition as well.
          out.insert(out.end(), {f.if_true, f.if_false});
        } else if constexpr (std::is_same_v<T, F::IfInline>) {
          out.insert(out.end(), {f.condition, f.if_true, f.if_false});
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          out.insert(out.end(), {f.map_name, f.top_level_key, f.second_level_key});
          if (f.default_value) out.push_back(*f.default_value);
        } else if constexpr (std::is_same_v<T, F::Split>) {
          out.insert(out.end(), {f.delimiter, f.source});
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          out.insert(out.end(), {f.ip_block, f.count, f.cidr_bits});
        } else if constexpr (std::is_same_v<T, F::Base64> || std::is_same_v<T, F::GetAZs> ||
                             std::is_same_v<T, F::ImportValue> || std::is_same_v<T, F::ToJsonString> ||
                             std::is_same_v<T, F::Length>) {
          out.push_back(f.value);
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          named(f.args);
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          named(f.parameters);
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          out.insert(out.end(), f.conditions.begin(), f.conditions.end());
        } else if constexpr (std::is_same_v<T, F::Not>) {
          out.push_back(f.condition);
        } else if constexpr (std::is_same_v<T, F::Equals> || std::is_same_v<T, F::Contains> ||
                             std::is_same_v<T, F::EachMemberEquals> || std::is_same_v<T, F::EachMemberIn>) {
          out.insert(out.end(), {f.left, f.right});
        } else if constexpr (std::is_same_v<T, F::ForEach>) {
          out.insert(out.end(), {f.collection, f.output});
        }
      },
      fn.value);
}

// The nodes the root reaches, by identifier. Iterative; each node is visited once.
std::vector<bool> reachable_nodes(const Arena& arena, NodeId root) {
  std::vector<bool> seen(arena.size(), false);
  std::vector<NodeId> stack;
  if (root != NO_NODE && arena.contains(root)) stack.push_back(root);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    // The tests run when a node is popped, as one node can be pushed by several parents and an
    // argument may be NO_NODE. Together with `seen` this also ends the walk if nodes refer back to
    // each other.
    if (id == NO_NODE || !arena.contains(id) || seen[id]) continue;
    seen[id] = true;
    const Node& node = arena.node(id);
    if (const auto* arr = node.as_array()) {
      stack.insert(stack.end(), arr->items.begin(), arr->items.end());
    } else if (const auto* obj = node.as_object()) {
      for (const auto& m : obj->members) stack.push_back(m.value);
    } else if (const IntrinsicFn* fn = node.as_intrinsic()) {
      append_arguments(*fn, stack);
    }
  }
  return seen;
}

}  // namespace

// The whole string must match, case included: "AWS::Region" does, "${AWS::Region}" does not.
bool is_pseudo_parameter_name(std::string_view text) {
  return std::find(PSEUDO_PARAMETER_NAMES.begin(), PSEUDO_PARAMETER_NAMES.end(), text) !=
         PSEUDO_PARAMETER_NAMES.end();
}

// Appends every condition name it meets to `names`, known or not, and reports E1028 only for
// unknown names outside the Conditions section. A null `live` means all nodes count; otherwise it
// needs one entry for each arena id, since it is indexed unchecked.
void check_fn_if_conditions(const Arena& arena, const SpanMap& spans, const conditions::ConditionMap& conditions,
                            std::vector<std::string>& names, std::vector<ParseDefect>& defects,
                            const std::vector<bool>* live) {
  const PathTable& paths = arena.paths();
  auto missing_message = [](std::string_view name) {
    return fmt::format("Fn::If condition '{}' does not exist in Conditions section", name);
  };
  for (NodeId id = 0; id < arena.size(); ++id) {
    if (live != nullptr && !(*live)[id]) continue;
    const Node& node = arena.node(id);
    if (const IntrinsicFn* fn = node.as_intrinsic()) {
      const auto* named = fn->get_if<IntrinsicFn::If>();
      if (named == nullptr) continue;
      names.push_back(named->condition);
      if (first_component_is(paths, arena.path_id(id), "Conditions") || conditions.contains(named->condition))
        continue;
      // Points at the condition argument, not the function: an If at Resources/B/Properties/P is
      // reported at Resources/B/Properties/P/Fn::If/0. If no span is recorded for that path, the
      // function's own span is used.
      std::string path = fmt::format("{}/{}/0", arena.path(id), "Fn::If");
      const SourceSpan* recorded = spans.find(path);
      defects.push_back(make_parse_defect_at("E1028", missing_message(named->condition),
                                             recorded != nullptr ? *recorded : arena.span(id), path));
    } else if (const auto* obj = node.as_object()) {
      // An Fn::If that the intermediate form keeps as plain data.
      if (obj->members.size() != 1 || obj->members[0].key != "Fn::If") continue;
      const auto* args = arena.contains(obj->members[0].value) ? arena.node(obj->members[0].value).as_array()
                                                              : nullptr;
      // Without a first argument that is a string there is no name to check, and the object is
      // passed over silently.
      if (args == nullptr || args->items.empty() || !arena.contains(args->items[0])) continue;
      const std::string* name = arena.node(args->items[0]).as_string();
      if (name == nullptr) continue;
      names.push_back(*name);
      if (first_component_is(paths, arena.path_id(id), "Conditions") || conditions.contains(*name)) continue;
      // In plain data the name is a node of its own, so its path and span can be taken directly
      // instead of being built.
      defects.push_back(make_parse_defect_at("E1028", missing_message(*name), arena.span(args->items[0]),
                                             arena.path(args->items[0])));
    }
  }
}

std::vector<std::string> check_fn_if_conditions(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  std::vector<std::string> names;
  std::vector<bool> live;
  // Only an expanded template is limited to nodes reachable from the root, so nodes in the arena
  // that the root no longer reaches yield neither names nor findings.
  if (in.expanded) live = reachable_nodes(in.arena, in.root);
  check_fn_if_conditions(in.arena, in.spans, in.conditions, names, defects, in.expanded ? &live : nullptr);
  std::sort(names.begin(), names.end());
  // unique removes only neighbouring repeats, so it relies on the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Joins the recorded lists in the order of output_sources; repeats are not removed.
std::vector<std::string> collect_output_empty_joins(const FnIfCheckInputs& in) {
  std::vector<std::string> out;
  for (const auto* s : output_sources(in)) out.insert(out.end(), s->empty_joins.begin(), s->empty_joins.end());
  return out;
}

std::vector<model::PathValuePair> collect_output_chosen_empty_joins(const FnIfCheckInputs& in) {
  std::vector<model::PathValuePair> out;
  for (const auto* s : output_sources(in))
    out.insert(out.end(), s->chosen_empty_joins.begin(), s->chosen_empty_joins.end());
  return out;
}

// The combined run below does not gather these, nor the chosen empty joins above, so a caller that
// wants them has to ask separately.
std::vector<model::SelectIndex> collect_output_select_indexes(const FnIfCheckInputs& in) {
  std::vector<model::SelectIndex> out;
  for (const auto* s : output_sources(in)) out.insert(out.end(), s->select_indexes.begin(), s->select_indexes.end());
  return out;
}

// Reports in three groups: strings recorded in outputs, then parameter defaults by name, then
// strings of the two sections in node order. Only the first group carries a property path.
void check_pseudo_parameter_strings(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  // Strings recorded in the outputs.
  for (const auto& pair : sorted_pairs(output_sources(in), &model::ResourceDiagnostics::raw_pseudo_params))
    defects.push_back(make_defect("W1054", pseudo_message(pair.value), output_value_span(in.spans, pair.path),
                                  std::nullopt, pair.path));

  // Parameter defaults, by parameter name.
  std::vector<const std::pair<std::string, resolver::ParameterInfo>*> params;
  // Pointers are sorted rather than the entries, which avoids copying them and leaves
  // `in.parameters` as it was.
  for (const auto& entry : in.parameters) params.push_back(&entry);
  std::sort(params.begin(), params.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* p : params) {
    const auto& def = p->second.default_value;
    // A parameter without a default is skipped, and a default that merely contains a pseudo
    // parameter name is not reported.
    if (!def || !is_pseudo_parameter_name(*def)) continue;
    defects.push_back(make_defect("W1054", pseudo_message(*def),
                                    span_at(in.spans, fmt::format("Parameters/{}/Default", p->first))));
  }

  // Strings of the Mappings and Conditions sections, except members named Ref.
  const Arena& arena = in.arena;
  const PathTable& paths = arena.paths();
  for (NodeId id = 0; id < arena.size(); ++id) {
    const std::string* text = arena.node(id).as_string();
    if (text == nullptr || !is_pseudo_parameter_name(*text)) continue;
    PathId path = arena.path_id(id);
    if (!first_component_is(paths, path, "Mappings") && !first_component_is(paths, path, "Conditions")) continue;
    // In {"Ref": "AWS::Region"} held as plain data the string is the proper use of the name, not a
    // mistake.
    if (paths.last_component(path) == "Ref") continue;
    // These findings carry no property path, so the pipeline cannot place them later: take
    // the location the reader recorded for the string's path (the node's own span otherwise).
    const SourceSpan* recorded = in.spans.find(path);
    defects.push_back(make_defect("W1054", pseudo_message(*text), recorded != nullptr ? *recorded : arena.span(id)));
  }
}

// Reports what was recorded for outputs only, ordered by path and then by parameter. The path is
// printed as recorded, with its dots; only the span lookup rewrites it.
void check_embedded_parameters(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects) {
  for (const auto& pair : sorted_pairs(output_sources(in), &model::ResourceDiagnostics::unsubstituted_variables))
    defects.push_back(make_defect(
        "E1029", fmt::format("Found an embedded parameter '{}' outside of an 'Fn::Sub' at {}", pair.value, pair.path),
        output_value_span(in.spans, pair.path), std::nullopt, pair.path));
}

// The order of the calls is the order of the findings: E1028, then W1054, then E1029. Collecting
// the empty joins adds no finding.
FnIfCheckResult run_fn_if_and_pseudo_parameter_checks(const FnIfCheckInputs& in,
                                                      std::vector<ParseDefect>& defects) {
  FnIfCheckResult result;
  result.fn_if_conditions = check_fn_if_conditions(in, defects);
  result.output_empty_joins = collect_output_empty_joins(in);
  check_pseudo_parameter_strings(in, defects);
  check_embedded_parameters(in, defects);
  return result;
}

}  // namespace formwork::template_model::checks
