/*
 * Walks the node arena and appends a defect wherever an intrinsic function has an argument, a
 * nesting or a position that the tables below do not accept. `run_intrinsic_checks` is the entry:
 * it finds out once whether the language-extensions transform is declared, and that answer widens
 * some tables and picks which of two passes runs. Most passes sweep the nodes by ascending id and
 * look only at a function's direct arguments, because a nested function is a node of its own and
 * gets its own turn. The arena is only read; the passes share nothing but the `defects` list,
 * whose order follows the order of the calls.
 */
#include "formwork/template_model/checks/intrinsic_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>

#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/checks/language_extensions.hpp"
#include "formwork/template_model/conditions/model.hpp"

namespace formwork::template_model::checks {
namespace {

using F = IntrinsicFn;
using Names = std::span<const std::string_view>;

constexpr std::string_view LANGUAGE_EXTENSIONS = "AWS::LanguageExtensions";

// The nesting check looks only at these names; another function inside Fn::And, Fn::Or or Fn::Not
// gets no E9101.
constexpr std::array<std::string_view, 8> CONDITION_FUNCTION_NAMES = {
    "Condition",       "Fn::Equals",           "Fn::And",         "Fn::Or",
    "Fn::Not",         "Fn::Contains",         "Fn::EachMemberEquals", "Fn::EachMemberIn"};
// Applies outside the Rules section. Compared with the list above it lacks Fn::Contains,
// Fn::EachMemberEquals and Fn::EachMemberIn, so those three are what gets reported there.
constexpr std::array<std::string_view, 5> CONDITION_NESTING_ALLOWED = {
    "Condition", "Fn::Equals", "Fn::And", "Fn::Or", "Fn::Not"};
// Applies under Rules. It holds every name of CONDITION_FUNCTION_NAMES; a name added there but not
// here would start to be reported inside rules.
constexpr std::array<std::string_view, 11> RULE_NESTING_ALLOWED = {
    "Condition",   "Fn::Equals",           "Fn::And",          "Fn::Or",
    "Fn::Not",     "Fn::Contains",         "Fn::EachMemberEquals", "Fn::EachMemberIn",
    "Fn::RefAll",  "Fn::ValueOf",          "Fn::ValueOfAll"};

// Allowed argument functions of the argument table, one list per row.
constexpr std::string_view SUB_VARIABLE_ALLOWED[] = {"Fn::Base64", "Fn::FindInMap", "Fn::GetAtt", "Fn::GetAZs",
                                        "Fn::GetStackOutput", "Fn::If", "Fn::ImportValue", "Fn::Join",
                                        "Fn::Select", "Fn::Sub", "Fn::ToJsonString", "Ref",
                                        "Fn::Transform"};
// An empty list rejects every intrinsic function, so only a literal passes. It serves the Fn::Join
// delimiter.
constexpr Names NONE_ALLOWED{};
// For the list argument as a whole, when a function stands in place of the array; the elements of
// a written-out array go by the next table.
constexpr std::string_view JOIN_LIST_ALLOWED[] = {"Fn::Cidr", "Fn::FindInMap", "Fn::GetAtt", "Fn::GetAZs", "Fn::If",
                                                  "Fn::Split", "Ref"};
constexpr std::string_view JOIN_ELEMENT_ALLOWED[] = {"Fn::Base64", "Fn::FindInMap", "Fn::GetAtt", "Fn::GetStackOutput",
                                        "Fn::If", "Fn::ImportValue", "Fn::Join", "Fn::Select",
                                        "Fn::Sub", "Fn::Transform", "Ref"};
constexpr std::string_view SELECT_INDEX_ALLOWED[] = {"Ref", "Fn::FindInMap"};
// The `_EXT` tables replace the plain ones when the transform is declared. They repeat the plain
// names, so a name added to one usually belongs in both.
constexpr std::string_view SELECT_INDEX_ALLOWED_EXT[] = {"Ref", "Fn::FindInMap", "Fn::Length"};
constexpr std::string_view SELECT_LIST_ALLOWED[] = {"Fn::FindInMap", "Fn::GetAtt", "Fn::GetAZs", "Fn::If",
                                       "Fn::Split", "Fn::Cidr", "Ref"};
constexpr std::string_view FIND_IN_MAP_KEY_ALLOWED[] = {"Ref", "Fn::FindInMap"};
constexpr std::string_view FIND_IN_MAP_KEY_ALLOWED_EXT[] = {"Ref", "Fn::FindInMap", "Fn::Join", "Fn::Sub",
                                               "Fn::If", "Fn::Select", "Fn::Length", "Fn::ToJsonString"};
constexpr std::string_view SPLIT_SOURCE_ALLOWED[] = {"Fn::Base64", "Fn::FindInMap", "Fn::GetAtt", "Fn::GetAZs",
                                        "Fn::If", "Fn::ImportValue", "Fn::Join", "Fn::Select",
                                        "Fn::Sub", "Ref"};
constexpr std::string_view BASE64_ALLOWED[] = {"Ref", "Fn::Base64", "Fn::Cidr", "Fn::Contains", "Fn::FindInMap",
                                  "Fn::ForEach", "Fn::GetAtt", "Fn::GetStackOutput", "Fn::If",
                                  "Fn::ImportValue", "Fn::Join", "Fn::Length", "Fn::Select",
                                  "Fn::Sub", "Fn::ToJsonString", "Fn::Transform"};
constexpr std::string_view CIDR_ALLOWED[] = {"Fn::FindInMap", "Fn::GetAtt", "Fn::If", "Fn::ImportValue",
                                "Fn::Select", "Fn::Sub", "Ref"};

// Accepted arguments of Fn::ToJsonString and Fn::Length with the transform, in message order.
constexpr std::array<std::string_view, 7> TO_JSON_STRING_ACCEPTED = {
    "Fn::FindInMap", "Fn::GetAtt", "Fn::GetAZs", "Fn::If", "Fn::Select", "Fn::Split", "Ref"};
// The order shows in the E1030 text, which prints the list as it stands here.
constexpr std::array<std::string_view, 5> LENGTH_ACCEPTED = {"Ref", "Fn::FindInMap", "Fn::Split",
                                                             "Fn::If", "Fn::GetAZs"};

// A template so that it takes both the std::array tables and the `Names` spans. The match is exact
// and case-sensitive.
template <class C>
bool contains(const C& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The function name of an intrinsic node; none for a literal node (ids outside the arena
// read as the Null placeholder and so are literal).
std::optional<std::string_view> function_name(const Arena& arena, NodeId id) {
  const IntrinsicFn* fn = arena.node(id).as_intrinsic();
  if (fn == nullptr) return std::nullopt;
  return cfn_function_name(*fn);
}

// Takes span and path from the same node. The checks that point at the function but name the
// argument's path build their defect themselves.
ParseDefect defect_at(const Arena& arena, NodeId id, std::string_view rule, std::string message) {
  return make_parse_defect_at(rule, std::move(message), arena.span(id), arena.path(id));
}

// One argument check of the table: literals pass, intrinsic functions must be allowed.
void check_argument(const Arena& arena, NodeId arg, std::string_view function, std::string_view rule,
                    Names allowed, std::vector<ParseDefect>& defects) {
  // The defect sits on the argument, not on the function around it. For example, Fn::GetAZs as an
  // element of an Fn::Join list is missing from JOIN_ELEMENT_ALLOWED and gives E1022 at that
  // element.
  auto name = function_name(arena, arg);
  if (!name || contains(allowed, *name)) return;
  defects.push_back(defect_at(arena, arg, rule,
                              fmt::format("'{}' is not supported as an argument to '{}'", *name, function)));
}

void check_region(const Arena& arena, NodeId arg, std::vector<ParseDefect>& defects) {
  auto text = arena.node(arg).as_string();
  // Only a non-empty literal string can be judged. A function's result is not known here, and the
  // empty string stands for the current region, so both pass.
  if (text == nullptr || text->empty() || regions::is_known_region(*text)) return;
  std::string path = arena.path(arg);
  // The search covers the whole path, so an Fn::GetAZs at any depth below an Fn::Select is
  // reported under the rule of Fn::Select, and E1015 is left for the rest.
  std::string_view rule = path.find("Fn::Select") != std::string::npos ? "E1017" : "E1015";
  defects.push_back(make_parse_defect_at(
      rule, fmt::format("'{}' is not a valid region for Fn::GetAZs (use '' for the current region)", *text),
      arena.span(arg), path));
}

// A node holds one function, so at most one branch runs, and a function without a branch passes.
// `ext` matters only for the Fn::Select index and the Fn::FindInMap keys.
void check_argument_kinds(const Arena& arena, const IntrinsicFn& fn, bool ext,
                          std::vector<ParseDefect>& defects) {
  if (const auto* sub = fn.get_if<F::Sub>()) {
    if (sub->variables)
      for (const NamedArg& v : *sub->variables)
        check_argument(arena, v.value, "Fn::Sub", "E1019", SUB_VARIABLE_ALLOWED, defects);
  } else if (const auto* join = fn.get_if<F::Join>()) {
    check_argument(arena, join->delimiter, "Fn::Join", "E1022", NONE_ALLOWED, defects);
    check_argument(arena, join->list, "Fn::Join", "E1022", JOIN_LIST_ALLOWED, defects);
    // Elements exist only when the list is written out as an array. With a function such as
    // Fn::Split in its place, the check above has already judged it and there is nothing to loop
    // over.
    if (arena.contains(join->list))
      if (const auto* items = arena.node(join->list).as_array())
        for (NodeId e : items->items)
          check_argument(arena, e, "Fn::Join", "E1022", JOIN_ELEMENT_ALLOWED, defects);
  } else if (const auto* sel = fn.get_if<F::Select>()) {
    check_argument(arena, sel->index, "Fn::Select", "E1017",
                   ext ? Names(SELECT_INDEX_ALLOWED_EXT) : Names(SELECT_INDEX_ALLOWED), defects);
    // Only the list itself is checked; the elements of a literal array are not looked at here,
    // unlike those of Fn::Join.
    check_argument(arena, sel->list, "Fn::Select", "E1017", SELECT_LIST_ALLOWED, defects);
  } else if (const auto* fim = fn.get_if<F::FindInMap>()) {
    // One list serves the map name and both keys. A default value is not checked here; without the
    // transform its mere presence is reported by `check_transform_required`.
    Names allowed = ext ? Names(FIND_IN_MAP_KEY_ALLOWED_EXT) : Names(FIND_IN_MAP_KEY_ALLOWED);
    check_argument(arena, fim->map_name, "Fn::FindInMap", "E1011", allowed, defects);
    check_argument(arena, fim->top_level_key, "Fn::FindInMap", "E1011", allowed, defects);
    check_argument(arena, fim->second_level_key, "Fn::FindInMap", "E1011", allowed, defects);
  } else if (const auto* split = fn.get_if<F::Split>()) {
    check_argument(arena, split->source, "Fn::Split", "E1018", SPLIT_SOURCE_ALLOWED, defects);
  } else if (const auto* b64 = fn.get_if<F::Base64>()) {
    check_argument(arena, b64->value, "Fn::Base64", "E1021", BASE64_ALLOWED, defects);
  } else if (const auto* cidr = fn.get_if<F::Cidr>()) {
    check_argument(arena, cidr->ip_block, "Fn::Cidr", "E1024", CIDR_ALLOWED, defects);
    check_argument(arena, cidr->count, "Fn::Cidr", "E1024", CIDR_ALLOWED, defects);
    check_argument(arena, cidr->cidr_bits, "Fn::Cidr", "E1024", CIDR_ALLOWED, defects);
  }
}

// Puts ", " between names and none at the ends: "Ref" and "Fn::Split" give "Ref, Fn::Split", and
// `n` of 0 gives an empty string.
std::string join_names(const std::string_view* first, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += first[i];
  }
  return out;
}

void check_to_json_string(const Arena& arena, NodeId fn_id, NodeId arg, std::vector<ParseDefect>& defects) {
  const Node& node = arena.node(arg);
  std::string message;
  // An empty array does not return here. It is no intrinsic either, so it ends in the literal
  // message below, as do an empty object and a scalar.
  if (const auto* arr = node.as_array(); arr != nullptr && !arr->items.empty()) return;
  if (const auto* obj = node.as_object(); obj != nullptr && !obj->members.empty()) return;
  if (const IntrinsicFn* fn = node.as_intrinsic()) {
    std::string_view name = cfn_function_name(*fn);
    if (contains(TO_JSON_STRING_ACCEPTED, name)) return;
    message = fmt::format(
        "'{}' is not supported as an argument to 'Fn::ToJsonString' - must be a non-empty array/object "
        "or one of {}",
        name, join_names(TO_JSON_STRING_ACCEPTED.data(), TO_JSON_STRING_ACCEPTED.size()));
  } else {
    message = "Fn::ToJsonString argument must be a non-empty array or object, or a supported intrinsic";
  }
  // The span is that of the Fn::ToJsonString node while the path is the argument's, so
  // `defect_at`, which takes both from one node, does not fit.
  defects.push_back(make_parse_defect_at("E1031", std::move(message), arena.span(fn_id), arena.path(arg)));
}

void check_length(const Arena& arena, NodeId fn_id, NodeId arg, std::vector<ParseDefect>& defects) {
  const Node& node = arena.node(arg);
  std::string message;
  // An empty array is accepted, unlike in `check_to_json_string`. An object is not, and falls
  // through to the literal message.
  if (node.as_array() != nullptr) return;
  if (const IntrinsicFn* fn = node.as_intrinsic()) {
    std::string_view name = cfn_function_name(*fn);
    if (contains(LENGTH_ACCEPTED, name)) return;
    message = fmt::format(
        "'{}' is not supported as an argument to 'Fn::Length' - must be an array or one of {}", name,
        join_names(LENGTH_ACCEPTED.data(), LENGTH_ACCEPTED.size()));
  } else {
    message = "Fn::Length argument must be an array or a list-producing intrinsic";
  }
  defects.push_back(make_parse_defect_at("E1030", std::move(message), arena.span(fn_id), arena.path(arg)));
}

// A loop key "Fn::ForEach::<letters and digits>" (at least one character after the prefix).
bool is_foreach_loop_key(std::string_view key) {
  constexpr std::string_view prefix = "Fn::ForEach::";
  // The prefix has 13 characters, so a key needs at least 14. "Fn::ForEach::A1" passes, while a
  // bare "Fn::ForEach::" fails on its size and "Fn::ForEach::a-b" on the dash.
  if (key.size() < prefix.size() + 1 || key.substr(0, prefix.size()) != prefix) return false;
  for (char c : key.substr(prefix.size())) {
    // Written as ASCII ranges, so the result does not depend on the locale and a byte of a
    // non-ASCII letter fails.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// True when the path names a value of a section where the transform's functions may be
// written, and no component of it lies under an intrinsic function or a loop key.
// `parts` is the caller's list, reused across calls.
bool is_top_level_value_position(const PathTable& paths, PathId path, std::vector<std::string_view>& parts) {
  paths.components(path, parts);
  // Drops functions nested in other functions, so that a visit starts only from the outer one:
  // "Resources/Bucket/Properties/Name" can pass, "Resources/Bucket/Properties/Name/Fn::Join/1"
  // cannot.
  for (std::string_view part : parts)
    if (part.substr(0, 4) == "Fn::") return false;
  std::string_view first = parts[0];
  // These two sections count at any depth. The others need the third component, after section and
  // logical name, which is why the size test follows this line and guards `parts[2]`.
  if (first == "Rules" || first == "Conditions") return true;
  if (parts.size() < 3) return false;
  if (first == "Outputs") return parts[2] == "Value";
  if (first == "Resources") return parts[2] == "Metadata" || parts[2] == "Properties";
  return false;
}

// Looks at the keys of every object in the arena, whatever its section or depth, since a loop key
// is an ordinary member key and not an intrinsic node.
void check_foreach_keys(const Arena& arena, std::vector<ParseDefect>& defects) {
  for (NodeId id = 0; id < arena.size(); ++id) {
    const auto* obj = arena.node(id).as_object();
    if (obj == nullptr) continue;
    for (const auto& m : obj->members) {
      if (!is_foreach_loop_key(m.key)) continue;
      std::string message = fmt::format(
          "Fn::ForEach requires the AWS::LanguageExtensions transform, but it is not declared. Add "
          "'Transform: AWS::LanguageExtensions' to use '{}'",
          m.key);
      std::string path = arena.path(m.value);
      // A loop written directly under Resources is reported with its key alone, such as
      // "Fn::ForEach::Buckets"; a loop anywhere else is reported with its full path.
      if (path == "Resources/" + m.key) {
        defects.push_back(make_defect("F1032", std::move(message), arena.span(m.value), m.key));
      } else {
        defects.push_back(make_parse_defect_at("F1032", std::move(message), arena.span(m.value), path));
      }
    }
  }
}

}  // namespace

bool declares_language_extensions(const std::vector<std::string>& transforms) {
  return std::find(transforms.begin(), transforms.end(), LANGUAGE_EXTENSIONS) != transforms.end();
}

void check_condition_nesting(const Arena& arena, std::vector<ParseDefect>& defects) {
  auto check = [&](NodeId fn_id, std::string_view fn_name, NodeId arg) {
    auto name = function_name(arena, arg);
    if (!name || !contains(CONDITION_FUNCTION_NAMES, *name)) return;
    // The section comes from the path of the enclosing function. The trailing slash keeps a
    // section whose name merely starts with "Rules" from matching.
    bool in_rules = arena.paths().starts_with(arena.path_id(fn_id), "Rules/");
    // For example, Fn::Contains inside Fn::And gives E9101 under Conditions and passes under
    // Rules.
    if (in_rules ? contains(RULE_NESTING_ALLOWED, *name) : contains(CONDITION_NESTING_ALLOWED, *name)) return;
    defects.push_back(
        defect_at(arena, arg, "E9101", fmt::format("'{}' is not allowed inside '{}'", *name, fn_name)));
  };
  for (NodeId id = 0; id < arena.size(); ++id) {
    const IntrinsicFn* fn = arena.node(id).as_intrinsic();
    if (fn == nullptr) continue;
    if (const auto* a = fn->get_if<F::And>()) {
      for (NodeId c : a->conditions) check(id, "Fn::And", c);
    } else if (const auto* o = fn->get_if<F::Or>()) {
      for (NodeId c : o->conditions) check(id, "Fn::Or", c);
    } else if (const auto* n = fn->get_if<F::Not>()) {
      check(id, "Fn::Not", n->condition);
    }
  }
}

void check_regions_and_argument_kinds(const Arena& arena, bool language_extensions,
                                      std::vector<ParseDefect>& defects) {
  for (NodeId id = 0; id < arena.size(); ++id) {
    const IntrinsicFn* fn = arena.node(id).as_intrinsic();
    if (fn == nullptr) continue;
    // Fn::GetAZs has its literal region checked instead of its argument's kind, and has no branch
    // in `check_argument_kinds`.
    if (const auto* azs = fn->get_if<F::GetAZs>()) {
      check_region(arena, azs->value, defects);
      continue;
    }
    check_argument_kinds(arena, *fn, language_extensions, defects);
  }
}

// Runs only with the transform declared; without it `check_transform_required` takes its place.
void check_json_string_and_length_arguments(const Arena& arena, std::vector<ParseDefect>& defects) {
  for (NodeId id = 0; id < arena.size(); ++id) {
    const IntrinsicFn* fn = arena.node(id).as_intrinsic();
    if (fn == nullptr) continue;
    if (const auto* tj = fn->get_if<F::ToJsonString>()) {
      check_to_json_string(arena, id, tj->value, defects);
    } else if (const auto* len = fn->get_if<F::Length>()) {
      check_length(arena, id, len->value, defects);
    }
  }
}

void check_transform_required(const Arena& arena, std::vector<ParseDefect>& defects) {
  check_foreach_keys(arena, defects);
  std::vector<std::string_view> parts;
  for (NodeId id = 0; id < arena.size(); ++id) {
    const IntrinsicFn* fn = arena.node(id).as_intrinsic();
    // The null test comes first, so paths are split into components only for intrinsic nodes.
    if (fn == nullptr || !is_top_level_value_position(arena.paths(), arena.path_id(id), parts)) continue;
    language_extensions::visit_value(arena, id, *fn, true, true, defects);
  }
  // A sweep of its own, because a default value is reported on every Fn::FindInMap, also one
  // nested in another function, which the position test above would skip. It also keeps these
  // defects after those of the first sweep.
  for (NodeId id = 0; id < arena.size(); ++id) {
    const IntrinsicFn* fn = arena.node(id).as_intrinsic();
    if (fn == nullptr) continue;
    const auto* fim = fn->get_if<F::FindInMap>();
    if (fim == nullptr || !fim->default_value) continue;
    defects.push_back(defect_at(
        arena, id, "F1101",
        fmt::format("{}: the 'DefaultValue' element requires the AWS::LanguageExtensions transform; "
                    "without it Fn::FindInMap accepts at most 3 elements",
                    "Fn::FindInMap")));
  }
}

void check_creation_policies(const IntrinsicCheckInputs& in, std::vector<ParseDefect>& defects) {
  // The views point into `in`, so the map must not outlive it. `emplace` keeps the first entry if
  // an id occurs twice.
  std::unordered_map<std::string_view, std::string_view> condition_of;
  for (const auto& [id, cond] : in.resource_conditions) condition_of.emplace(id, cond);

  std::vector<const LifecycleAttributeNode*> entries;
  for (const auto& e : in.lifecycle_attribute_nodes)
    if (e.attribute == "CreationPolicy") entries.push_back(&e);
  // Orders the defects by node id instead of by the order of the input list; entries with the same
  // node keep their input order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->node < b->node; });

  const Arena& arena = in.arena;
  for (const LifecycleAttributeNode* e : entries) {
    // Starts from what holds whenever the resource exists: its own condition is true. For a
    // resource without a condition the scenario stays empty.
    resolved_value::ConditionScenario scenario;
    if (auto it = condition_of.find(e->logical_id); it != condition_of.end())
      scenario.set(std::string(it->second), true);
    // A literal is left to the resource-shape checks; no satisfiability question is needed.
    const IntrinsicFn* fn = arena.node(e->node).as_intrinsic();
    if (fn == nullptr) continue;
    // A resource whose condition can never be true is never created, so its policy is not judged.
    // Only a definite Unsatisfiable skips; any other result goes on to the checks.
    if (in.conditions.satisfiability_with_param_overrides(scenario, {}) ==
        conditions::SatisfiabilityResult::Unsatisfiable)
      continue;
    // A named condition is handed over together with both branches. An inline condition has no
    // name to pass, so each of its branches is validated under the unchanged scenario.
    if (const auto* named = fn->get_if<F::If>()) {
      language_extensions::validate_creation_policy_if(arena, in.conditions, &named->condition,
                                                       named->if_true, named->if_false, scenario, defects);
    } else if (const auto* inl = fn->get_if<F::IfInline>()) {
      language_extensions::validate_creation_policy_branch(arena, in.conditions, inl->if_true, scenario,
                                                           defects);
      language_extensions::validate_creation_policy_branch(arena, in.conditions, inl->if_false, scenario,
                                                           defects);
    } else {
      // Any function other than Fn::If ends here, whatever it might return: a Ref as the whole
      // CreationPolicy gives F1101.
      std::string_view name = cfn_function_name(*fn);
      defects.push_back(defect_at(
          arena, e->node, "F1101",
          fmt::format("{} is not supported as a top-level {} value; {} must be an object or {} returning an "
                      "object",
                      name, "CreationPolicy", "CreationPolicy", "Fn::If")));
    }
  }
}

void run_intrinsic_checks(const IntrinsicCheckInputs& in, std::vector<ParseDefect>& defects) {
  bool ext = declares_language_extensions(in.transforms);
  check_condition_nesting(in.arena, defects);
  check_regions_and_argument_kinds(in.arena, ext, defects);
  // Exactly one side runs. With the transform its functions are legal and their arguments are
  // checked; without it their use is itself the defect.
  if (ext) {
    check_json_string_and_length_arguments(in.arena, defects);
  } else {
    check_transform_required(in.arena, defects);
  }
  check_creation_policies(in, defects);
}

}  // namespace formwork::template_model::checks
