// Property resolution, provenance and source-location queries of the semantic model.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/export/authored_template.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::template_model::model {
namespace {

// The dot is part of the match, so a bare "Properties" is not stripped, while
// "Properties.BucketName" becomes "BucketName".
constexpr std::string_view PROPERTIES_PREFIX = "Properties.";

// The path without a leading "Properties." (what follows may be empty).
std::string_view strip_properties(std::string_view path) {
  if (path.size() >= PROPERTIES_PREFIX.size() && path.substr(0, PROPERTIES_PREFIX.size()) == PROPERTIES_PREFIX)
    return path.substr(PROPERTIES_PREFIX.size());
  return path;
}

// True only for a Concrete holding null. A Conditional whose branches are all null is not caught
// here, which is why has_property looks at its alternatives separately.
bool is_no_value(const resolver::ResolvedValue& v) {
  const auto* c = v.as<resolver::Concrete>();
  return c != nullptr && c->value().is_null();
}

// The name is matched as one whole key and never split at dots. A missing property gives a null
// pointer, which callers must test before dereferencing.
ResolvedValuePtr property(const ResolvedResource& r, std::string_view name) {
  const ResolvedValuePtr* v = r.properties.find(name);
  return v == nullptr ? nullptr : *v;
}

std::string dots_to_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '.', '/');
  return out;
}

}  // namespace

// Gives a pointer into the model's own table, or null for an unknown id; the queries below turn
// that null into their own empty answer.
const ResolvedResource* resource(const SemanticModel& m, std::string_view logical_id) {
  return m.resources.find(logical_id);
}

// Reads top-level properties only: "Properties.A.B" looks for a property literally keyed "A.B" and
// does not descend into A. Descending is the job of resolve_deep.
ResolvedValuePtr resolve(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return nullptr;
  return property(*r, strip_properties(path));
}

// Exact lookup with no fallback to a parent. The span found may itself be a "none" span, so
// callers that need a real position must test for that or use walk_up_span.
std::optional<SourceSpan> source_location(const SemanticModel& m, std::string_view path) {
  const SourceSpan* s = m.spans().find(path);
  if (s == nullptr) return std::nullopt;
  return *s;
}

// The model:: qualifier is needed: inside the member function the plain name would find the member
// itself, not the free function.
std::optional<SourceSpan> ModelSpanProvider::source_location(std::string_view path) const {
  return model::source_location(m_, path);
}

ResolvedValuePtr resolve_deep(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  return resolve_deep(m, resource(m, logical_id), logical_id, path);
}

// For callers that already hold the resource. `r` must be the resource of `logical_id`, because
// the cache key is built from the id alone and a mismatched pair would store a wrong answer for
// later queries.
ResolvedValuePtr resolve_deep(const SemanticModel& m, const ResolvedResource* r, std::string_view logical_id,
                              std::string_view path) {
  // The top property first: one property (a trailing dot included) is answered by it, and so
  // is every deeper path under a property the resource does not have, without the cache's key.
  if (r == nullptr) return nullptr;
  const std::string_view rest = strip_properties(path);
  const auto dot = rest.find('.');
  // "Properties.Tags.0.Key" splits into the top property "Tags" and the remainder "0.Key", which
  // is resolved further down. With no dot, substr takes the whole text.
  ResolvedValuePtr value = property(*r, rest.substr(0, dot));
  if (!value || dot == std::string_view::npos || dot + 1 == rest.size()) return value;
  // The lookup key reuses this thread's buffer: a query answered from the cache allocates
  // nothing. The id's length goes first, so no id and path pair spells another's key.
  thread_local std::string probe;
  // Without the length, id "ab" with path "c" and id "a" with path "bc" would both give "abc"; the
  // leading 2 and 1 keep them apart. The path goes in as given, so "A.B" and "Properties.A.B" take
  // separate entries.
  const auto id_length = static_cast<std::uint32_t>(logical_id.size());
  probe.assign(reinterpret_cast<const char*>(&id_length), sizeof id_length).append(logical_id).append(path);
  {
    // The lock covers just the lookup and is released before the value is computed. Two threads
    // may therefore compute the same entry; the later insert_or_assign simply replaces the earlier
    // one.
    std::lock_guard<std::mutex> lock(m.resolve_deep_cache.lock);
    auto it = m.resolve_deep_cache.entries.find(probe);
    // An entry holding nullopt is a remembered miss and comes back as null without a new walk,
    // unlike an absent entry, which is computed below.
    if (it != m.resolve_deep_cache.entries.end()) return it->second.value_or(nullptr);
  }
  // Copied rather than moved, so that the thread's buffer keeps its storage for the next query.
  std::string key = probe;
  ResolvedValuePtr result = resolved_value::resolved_value_at_path(value, rest.substr(dot + 1));
  std::lock_guard<std::mutex> lock(m.resolve_deep_cache.lock);
  m.resolve_deep_cache.entries.insert_or_assign(std::move(key),
                                                result ? std::optional<ResolvedValuePtr>(result) : std::nullopt);
  return result;
}

// Tries three readings in order: the path as one top-level property, then as a nested path, then
// as a path into a Properties-level Fn::If. A match on the first settles the answer, even when
// that answer is false.
bool has_property(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return false;
  // A property whose value is AWS::NoValue, or whose branches that can hold all are, is not set.
  if (const ResolvedValuePtr* top = r->properties.find(strip_properties(path))) {
    if (is_no_value(**top)) return false;
    // Only a Conditional needs its alternatives enumerated; every other value that is not
    // AWS::NoValue counts as set.
    if (!(*top)->is<resolver::Conditional>()) return true;
    const auto alternatives = value_alternatives(m, logical_id, strip_properties(path));
    return std::any_of(alternatives.begin(), alternatives.end(), [](const auto& a) { return a.present(); });
  }
  if (resolve_deep(m, logical_id, path)) return true;
  return resolve_via_properties_if(m, logical_id, path) != nullptr;
}

// When the whole Properties section is a Fn::If, it is held as a property keyed "Fn::If". The path
// is then resolved inside that value, and an empty remainder ("Properties.") gives the value
// itself.
ResolvedValuePtr resolve_via_properties_if(const SemanticModel& m, std::string_view logical_id,
                                           std::string_view path) {
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr) return nullptr;
  ResolvedValuePtr whole = property(*r, "Fn::If");
  if (!whole) return nullptr;
  const std::string_view rest = strip_properties(path);
  if (rest.empty()) return whole;
  return resolved_value::resolved_value_at_path(whole, rest);
}

// Rebuilds the Properties section as a single value. Null means that the resource is unknown or
// its properties are dynamic; a resource with no properties gives an empty map instead.
ResolvedValuePtr resolved_properties_value(const SemanticModel& m, std::string_view logical_id) {
  const ResolvedResource* r = resource(m, logical_id);
  if (r == nullptr || r->properties_dynamic) return nullptr;
  // A lone Fn::If is the section's value already. Wrapping it in a map would add a "Fn::If" level
  // and hide the branches from callers that walk the value.
  if (r->properties.size() == 1 && r->properties.entries().front().first == "Fn::If")
    return r->properties.entries().front().second;
  std::vector<resolver::MapEntry> entries;
  entries.reserve(r->properties.size());
  for (const auto& [name, value] : r->properties) entries.push_back(resolver::MapEntry{name, value});
  // Sorting by key makes the map's order independent of the order in which the resource holds its
  // properties.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const resolver::MapEntry& a, const resolver::MapEntry& b) { return a.key < b.key; });
  return resolver::ResolvedValue::map(std::move(entries));
}

// A reference that is the top-level value is returned directly. One found by the nested lookup
// counts only if the reference graph also has an edge from this resource to the same target.
std::optional<std::string_view> follow_ref(const SemanticModel& m, std::string_view logical_id,
                                           std::string_view path) {
  if (ResolvedValuePtr top = resolve(m, logical_id, path)) {
    if (const auto* ref = top->as<resolver::Reference>()) return std::string_view(ref->target);
  }
  ResolvedValuePtr deep = resolve_deep(m, logical_id, path);
  if (!deep) return std::nullopt;
  const auto* ref = deep->as<resolver::Reference>();
  if (ref == nullptr) return std::nullopt;
  // The result views the edge's text rather than the text in `deep`, a local pointer that is
  // released on return.
  for (const graph::Edge& e : m.reference_graph.outgoing_edges(logical_id))
    if (e.target == ref->target) return std::string_view(e.target);
  return std::nullopt;
}

namespace {

// Whether `recorded` is `path` or one of its dot-separated prefixes.
bool covers(std::string_view recorded, std::string_view path) {
  // "Tags" covers "Tags" and "Tags.0" but not "TagsExtra". The character after the prefix is read
  // only when the path is longer, because equal sizes are accepted first.
  return path.starts_with(recorded) && (path.size() == recorded.size() || path[recorded.size()] == '.');
}

// The answer for an output, which the intrinsic-path index leaves out: its references in the
// graph and its resolution sources, read directly.
bool output_path_from_intrinsic(const SemanticModel& m, std::string_view source, std::string_view path) {
  for (const graph::Edge& e : m.reference_graph.outgoing_edges(source))
    if (covers(e.source_path, path)) return true;
  // Entries are ordered by id and then path, so the empty path lands on the first entry of
  // `source`, and the walk ends at the first entry of another id.
  for (auto it = m.resolution_sources.lower_bound(resolver::ItemPathView(source, std::string_view()));
       it != m.resolution_sources.end() && it->first.first == source; ++it) {
    if (std::string_view(it->second).starts_with("Intrinsic/") && covers(it->first.second, path)) return true;
  }
  return false;
}

// Whether a recorded path is `prefix` or lies below it.
bool has_path_under(const std::set<std::string_view>& paths, std::string_view prefix) {
  // Texts sharing a prefix are contiguous in the sorted set. One that merely begins with the same
  // letters is stepped over, not treated as the end, since a covered path may follow it.
  for (auto at = paths.lower_bound(prefix); at != paths.end() && std::string_view(*at).starts_with(prefix); ++at)
    if (covers(prefix, *at)) return true;
  return false;
}

}  // namespace

bool path_from_intrinsic(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  if (logical_id.starts_with("__output__")) return output_path_from_intrinsic(m, logical_id, path);
  auto it = m.intrinsic_paths.find(logical_id);
  if (it == m.intrinsic_paths.end()) return false;
  const auto& set = it->second;
  std::string_view cur = path;
  // Looks up the path and then each shorter prefix: "Properties.A.0", "Properties.A",
  // "Properties". A recorded ancestor therefore answers for everything beneath it, with one set
  // lookup per segment instead of a scan.
  while (true) {
    if (set.find(cur) != set.end()) return true;
    const auto dot = cur.rfind('.');
    if (dot == std::string_view::npos) return false;
    cur = cur.substr(0, dot);
  }
}

// Extends path_from_intrinsic to resources whose Properties section is a Fn::If, where callers ask
// for "Properties.Name" but the recorded path includes the branch.
bool is_from_intrinsic(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  if (path_from_intrinsic(m, logical_id, path)) return true;
  if (path.size() < PROPERTIES_PREFIX.size() || path.substr(0, PROPERTIES_PREFIX.size()) != PROPERTIES_PREFIX)
    return false;
  const std::string_view rest = path.substr(PROPERTIES_PREFIX.size());
  // A path that already names its branch of the Properties-level Fn::If is answered above: the
  // other branch (an AWS::NoValue that removes the whole Properties, say) is no part of it.
  if (rest.starts_with("Fn::If.")) return false;
  const auto recorded = m.intrinsic_paths.find(logical_id);
  if (recorded == m.intrinsic_paths.end()) return false;
  // A branch path is covered only by a recorded path under a Properties-level Fn::If ("Properties"
  // itself would have covered `path` above).
  if (!has_path_under(recorded->second, "Properties.Fn::If")) return false;
  std::string branch_path;
  // Fn::If takes the condition at index 0 and the two values at 1 and 2, so "Properties.Name" is
  // tried as "Properties.Fn::If.1.Name" and then "Properties.Fn::If.2.Name".
  for (const char* branch : {"1", "2"}) {
    branch_path.assign("Properties.Fn::If.").append(branch).append(".").append(rest);
    if (path_from_intrinsic(m, logical_id, branch_path)) return true;
  }
  return false;
}

// The path must match a recorded one exactly; parents are not tried. The returned name is a view
// into the model's table, so it must not outlive the model.
std::optional<std::string_view> parameter_name_at(const SemanticModel& m, std::string_view logical_id,
                                                  std::string_view path) {
  auto it = m.resolution_sources.find(resolver::ItemPathView(logical_id, path));
  if (it == m.resolution_sources.end()) return std::nullopt;
  const std::string_view text = it->second;
  constexpr std::string_view prefix = "Parameters/";
  if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view name = text.substr(prefix.size());
  // "Parameters/Env/x" and "Parameters/Env" both give "Env": with no further slash, find returns
  // npos and substr keeps the whole text. A bare "Parameters/" leaves an empty name, which is
  // refused next.
  name = name.substr(0, name.find('/'));
  if (name.empty()) return std::nullopt;
  return name;
}

bool is_from_parameter(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  return parameter_name_at(m, logical_id, path).has_value();
}

const std::vector<std::string>& resources_of_type(const SemanticModel& m, std::string_view type) {
  // Static, so the reference returned for a type with no resources stays valid after the call.
  static const std::vector<std::string> empty;
  const auto* ids = m.resources_by_type.find(type);
  return ids == nullptr ? empty : *ids;
}

ResolvedValuePtr value_at(const SemanticModel& m, std::string_view logical_id, std::string_view path) {
  return value_at(m, resource(m, logical_id), logical_id, path);
}

ResolvedValuePtr value_at(const SemanticModel& m, const ResolvedResource* r, std::string_view logical_id,
                          std::string_view path) {
  if (r == nullptr) return nullptr;
  if (ResolvedValuePtr deep = resolve_deep(m, r, logical_id, path)) return deep;
  // Reached when the nested lookup finds nothing. A property whose own key contains a dot, such as
  // "A.B", is missed there because only "A" is looked up, and is found here by its whole key.
  return property(*r, strip_properties(path));
}

// An unmapped type is returned as the caller's own view, so the result must not outlive the
// argument's text.
std::string_view effective_resource_type(std::string_view type) {
  if (type == "AWS::Serverless::SimpleTable") return "AWS::DynamoDB::Table";
  if (type == "AWS::Serverless::Application") return "AWS::CloudFormation::Stack";
  return type;
}

// The ids are views of the keys in m.resources and hold only while the model does. The list is
// meant to be built once and passed to names_module_resource for each name.
std::vector<std::string_view> module_resource_ids(const SemanticModel& m) {
  std::vector<std::string_view> ids;
  for (const auto& [id, resource] : m.resources) {
    if (resource.resource_type.ends_with("::MODULE")) ids.push_back(id);
  }
  return ids;
}

bool names_module_resource(const std::vector<std::string_view>& module_ids, std::string_view name) {
  for (std::string_view id : module_ids) {
    // The name must be strictly longer than the module's id: for module "Net", "NetSubnet" matches
    // and "Net" itself does not.
    if (name.size() > id.size() && name.starts_with(id)) return true;
  }
  return false;
}

// Takes a slash-separated path and drops its last segment until a real span turns up, so
// "Resources/B/Properties/X" can end at the span of "Resources". "None" spans are passed over like
// missing ones.
std::optional<SourceSpan> walk_up_span(const SemanticModel& m, std::string_view path) {
  while (true) {
    if (const SourceSpan* s = m.spans().find(path); s != nullptr && !s->is_none()) return *s;
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    path = path.substr(0, slash);
  }
}

// Always returns a span, with SourceSpan::none() when even the ancestors have none. Without an id,
// `given_path` is read as a slash-separated template path; with one, as a dotted path within the
// resource.
SourceSpan resource_span(const SemanticModel& m, std::string_view logical_id, std::string_view given_path) {
  if (logical_id.empty()) return walk_up_span(m, given_path).value_or(SourceSpan::none());
  const std::string authored = authored_property_path(m, logical_id, given_path);
  const std::string_view path = authored;
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos) {
    const std::string_view parent = path.substr(0, dot);
    const std::string_view last = path.substr(dot + 1);
    // Handles a path ending in the function's own name, such as "Properties.Name.Fn::Sub". If the
    // node at "Properties.Name" is that intrinsic, the search starts at the node's own template
    // path plus "/Fn::Sub", not at a path rebuilt from the id.
    if (const NodeId* node = m.value_nodes.find(logical_id, parent)) {
      const IntrinsicFn* fn = m.arena().node(*node).as_intrinsic();
      if (fn != nullptr && cfn_function_name(*fn) == last) {
        std::string member = m.arena().path(*node);
        member.append("/").append(last);
        if (auto s = walk_up_span(m, member)) return *s;
      }
    }
  }
  // "Resources/<id>" and, for a path, "/<path>" with its dots written as slashes.
  std::string tpath("Resources/");
  tpath.append(logical_id);
  if (!path.empty()) {
    // Only the text after the id is rewritten, so the id itself stays as written. For "Bucket",
    // "Resources/Bucket" has 16 characters, the joining slash sits at 16 and replacement starts at
    // 17.
    const std::size_t start = tpath.size() + 1;
    tpath.append("/").append(path);
    std::replace(tpath.begin() + static_cast<std::ptrdiff_t>(start), tpath.end(), '.', '/');
  }
  return walk_up_span(m, tpath).value_or(SourceSpan::none());
}

// Unlike resource_span, accepts either path form alongside an id and reports a missing position as
// nullopt instead of a "none" span.
std::optional<SourceSpan> diagnostic_span(const SemanticModel& m, std::string_view logical_id,
                                          std::string_view path) {
  // The resource's own entry, with no walk to its parents; a "none" span is treated as missing.
  auto resource_own = [&]() -> std::optional<SourceSpan> {
    auto s = source_location(m, fmt::format("Resources/{}", logical_id));
    if (!s || s->is_none()) return std::nullopt;
    return s;
  };
  // A slash marks a full template path, which is searched as it stands. This test has to come
  // before the dotted handling, which would put "Resources/<id>/" in front of it.
  if (path.find('/') != std::string_view::npos) {
    if (auto s = walk_up_span(m, path)) return s;
    if (logical_id.empty()) return std::nullopt;
    return resource_own();
  }
  if (path.empty()) {
    if (logical_id.empty()) return std::nullopt;
    if (auto s = walk_up_span(m, fmt::format("Resources/{}", logical_id))) return s;
    return resource_own();
  }
  if (logical_id.empty()) return walk_up_span(m, path);
  const std::string authored = authored_property_path(m, logical_id, path);
  // Dots are converted in the property path alone, before it is joined to the id, so the id is
  // left untouched.
  if (auto s = walk_up_span(m, fmt::format("Resources/{}/{}", logical_id, dots_to_slashes(authored)))) return s;
  return resource_own();
}

const Json& authored_template_json(const SemanticModel& m) {
  // The template is rendered on the first request, and concurrent callers wait for that one
  // rendering. If rendering throws, the flag stays unset and the next call tries again. The
  // returned reference is to the model's own member and lives as long as the model.
  std::call_once(m.authored_template_once, [&m] {
    m.authored_template = authored_template::render_authored_json(m.arena(), m.root_node());
  });
  return m.authored_template;
}

}  // namespace formwork::template_model::model
