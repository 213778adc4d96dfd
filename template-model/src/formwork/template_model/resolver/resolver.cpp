/*
 * Turns template nodes into ResolvedValues and notes facts about the current item on the way.
 * resolve_node is the hub: it sends arrays and objects to their own methods, which come back to it
 * for the children plain_scalar turns down, and hands intrinsic functions to resolve_intrinsic.
 * The steps share the current path, its levels, the depth count and the current item, so whatever
 * extends the path must cut it back. The item and path are set before the walk; without a current
 * item nothing is recorded. The helpers near the end work from the arena alone.
 */
#include "formwork/template_model/resolver/resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view LOG_TARGET = "template_model::resolver";
constexpr std::string_view OUTPUT_PREFIX = "__output__";

bool is_concrete(const ResolvedValuePtr& v) { return v->is<Concrete>(); }

// Accepts ASCII letters, digits, '.', ':' and '_', so "AWS::Region" and "Bucket.Arn" pass, while
// an empty name or "my-var" does not.
bool well_formed_variable(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Resolver::Resolver(ResolverInputs inputs) : in_(std::move(inputs)) {}

bool Resolver::current_is_output() const noexcept {
  // compare looks at no more than the prefix's length, so an id shorter than the prefix is simply
  // unequal and needs no length check.
  return current_resource_ && current_resource_->compare(0, OUTPUT_PREFIX.size(), OUTPUT_PREFIX) == 0;
}

// ---- the walk ------------------------------------------------------------------------

namespace {

// Out of line so that resolve_node's frame holds only what the recursion needs.
[[gnu::noinline, gnu::cold]] void warn_null_ref(const std::string& path) {
  log::warn(LOG_TARGET, "Attempted to resolve NULL_REF node at path '{}'", path);
}

[[gnu::noinline, gnu::cold]] void warn_depth(const std::string& path) {
  log::warn(LOG_TARGET, "Recursion depth limit ({}) exceeded at path '{}'", MAX_DEPTH, path);
}

// The JSON of a scalar node; a number with no JSON form (NaN, an infinity) is null.
Json scalar_json(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Bool:
      return Json(node.get_if<Node::Bool>()->value);
    case Node::Kind::Int:
      return Json(node.get_if<Node::Int>()->value);
    case Node::Kind::Float: {
      const double f = node.get_if<Node::Float>()->value;
      return std::isfinite(f) ? Json(f) : Json(nullptr);
    }
    case Node::Kind::String:
      return Json(node.get_if<Node::String>()->value);
    default:
      return Json(nullptr);
  }
}

[[gnu::noinline]] ResolvedValuePtr scalar_value(const Node& node) { return ResolvedValue::concrete(scalar_json(node)); }

// The text of a concrete string that holds a dynamic reference; null for any other value.
const std::string* dynamic_reference_text(const ResolvedValue& value) {
  // The pointer handed back points into the value's own JSON, so it holds only as long as the
  // value does.
  const auto* c = value.as<Concrete>();
  if (c == nullptr || !c->value().is_string()) return nullptr;
  const auto& text = c->value().get_ref<const std::string&>();
  return text.find("{{resolve:") != std::string::npos ? &text : nullptr;
}

// A text that holds a dynamic reference is resolved at deployment, whatever function made it:
// a literal, or every text an Fn::Sub or Fn::Join gives over a parameter's allowed values.
[[gnu::noinline]] ResolvedValuePtr mark_dynamic_reference(ResolvedValuePtr result) {
  if (const std::string* text = dynamic_reference_text(*result)) {
    return ResolvedValue::typed_dynamic("dynamic reference: " + *text, "String");
  }
  // An empty enumeration is left out because the code below reads its first variant.
  if (const auto* e = result->as<Enum>(); e != nullptr && !e->variants.empty()) {
    for (const auto& variant : e->variants) {
      // One variant without a reference keeps the whole enumeration: "{{resolve:ssm:a}}" beside
      // "plain" stays an Enum.
      if (dynamic_reference_text(*variant) == nullptr) return result;
    }
    return ResolvedValue::typed_dynamic("dynamic reference: " + *dynamic_reference_text(*e->variants.front()),
                                        "String");
  }
  return result;
}

// Appends "." and a decimal index to a path.
[[gnu::noinline]] void append_index(std::string& path, std::size_t i) {
  // The largest 64-bit index has 20 digits, so the buffer always suffices and the error code can
  // be ignored.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, i);
  (void)ec;
  path.push_back('.');
  path.append(buf, p);
}

// One child of a list or map while its container is resolved: a resolved value, or (for a
// plain scalar) its JSON alone, made into a value only if the container stays mixed.
struct ChildSlot {
  ResolvedValuePtr value;  // null for a plain scalar
  Json scalar;
};

Json take_child_json(ChildSlot& slot) {
  // Empties the slot, so it may be read once. The collapse functions call it only when the whole
  // container is concrete.
  return slot.value ? ResolvedValue::take_json(std::move(slot.value)) : std::move(slot.scalar);
}

ResolvedValuePtr take_child_value(ChildSlot& slot) {
  return slot.value ? std::move(slot.value) : ResolvedValue::concrete(std::move(slot.scalar));
}

// A list or map of Concrete children becomes one Concrete value. The children's JSON is
// moved into it when nothing else holds them (the usual case: they were just made), so a
// deep concrete subtree is never copied once per level above it.
[[gnu::noinline]] ResolvedValuePtr collapse_list(std::vector<ChildSlot>&& items, bool all_concrete) {
  // A single child that is not Concrete keeps the container a list, and the scalars held as bare
  // JSON are wrapped into values at this point.
  if (!all_concrete) {
    std::vector<ResolvedValuePtr> values;
    values.reserve(items.size());
    for (auto& slot : items) values.push_back(take_child_value(slot));
    return ResolvedValue::list(std::move(values));
  }
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(items.size());
  for (auto& slot : items) out.push_back(take_child_json(slot));
  return ResolvedValue::concrete(std::move(out));
}

struct MapChildSlot {
  std::string key;
  ChildSlot child;
};

[[gnu::noinline]] ResolvedValuePtr collapse_map(std::vector<MapChildSlot>&& entries, bool all_concrete) {
  if (!all_concrete) {
    std::vector<MapEntry> values;
    values.reserve(entries.size());
    for (auto& e : entries) values.push_back(MapEntry{std::move(e.key), take_child_value(e.child)});
    return ResolvedValue::map(std::move(values));
  }
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(entries.size());
  // A repeated key ends up as one entry holding the last value, whereas the mixed case above
  // passes every entry on to ResolvedValue::map.
  for (auto& e : entries) out[std::move(e.key)] = take_child_json(e.child);
  return ResolvedValue::concrete(std::move(out));
}

}  // namespace

ResolvedValuePtr Resolver::resolve_node(NodeId id) {
  // This exit and the next one return before depth_ is raised, so the single decrement further
  // down stays balanced.
  if (id == NO_NODE) {
    warn_null_ref(current_path_);
    return ResolvedValue::dynamic("null reference");
  }
  // depth_ counts the calls already in progress, so with 512 of them running the next one is
  // refused. The flag outlives the walk and tells the caller that part of the template was not
  // resolved.
  if (depth_ >= MAX_DEPTH) {
    warn_depth(current_path_);
    depth_exceeded_ = true;
    return ResolvedValue::dynamic("recursion limit exceeded");
  }
  ++depth_;
  const SpannedNode& slot = in_.ir.get(id);
  const Node& node = slot.node;
  ResolvedValuePtr result;
  switch (node.kind()) {
    case Node::Kind::Array:
      result = resolve_array(*node.get_if<Node::Array>());
      break;
    case Node::Kind::Object:
      result = resolve_object(*node.get_if<Node::Object>());
      break;
    case Node::Kind::Intrinsic:
      result = resolve_intrinsic(*node.get_if<Node::Intrinsic>()->fn, slot.span);
      break;
    case Node::Kind::String:
      // scan_string dereferences the current item, so it may run only when one is set.
      if (current_resource_) scan_string(node.get_if<Node::String>()->value);
      result = scalar_value(node);
      break;
    default:
      result = scalar_value(node);
      break;
  }
  --depth_;

  // mark_dynamic_reference returns every other kind of value unchanged, so the call is spared for
  // them.
  if (result->is<Concrete>() || result->is<Enum>()) result = mark_dynamic_reference(std::move(result));
  // This tests the value after marking: a literal "{{resolve:ssm:x}}" is no longer Concrete and is
  // recorded, a plain literal is not. An intrinsic is recorded even when it gave a Concrete value.
  // The children have cut their suffixes off by now, so the path is this node's own.
  if (current_resource_ && (node.kind() == Node::Kind::Intrinsic || !result->is<Concrete>())) {
    record_value_node(id);
  }
  return result;
}

ValuePathId Resolver::current_path_id() {
  // Levels get their ids from the outside in, so those with an id come first. The backward scan
  // finds the innermost one, and interning goes on from there.
  std::size_t known = path_levels_.size();
  while (known > 0 && path_levels_[known - 1].id == NO_PATH_ID) --known;
  ValuePathId id = known == 0 ? ValuePathTable::EMPTY : path_levels_[known - 1].id;
  const std::string_view text(current_path_);
  for (std::size_t i = known; i < path_levels_.size(); ++i) {
    // A level's text runs to the start of the next level, or to the end of the path. With
    // "Properties" set as the start, "Properties.Tags.0" has levels at 0, 10 and 15, giving the
    // segments "Properties", ".Tags" and ".0". Changing the path text without keeping path_levels_
    // in step would intern wrong segments.
    const std::size_t end = i + 1 < path_levels_.size() ? path_levels_[i + 1].begin : text.size();
    id = paths_->extend(id, text.substr(path_levels_[i].begin, end - path_levels_[i].begin));
    path_levels_[i].id = id;
  }
  return id;
}

void Resolver::record_value_node(NodeId id) {
  // The caller makes sure that a current item is set. A second node recorded at the same path
  // replaces the first.
  value_nodes_.insert_or_assign(*current_resource_, current_path_id(), id);
}

bool Resolver::plain_scalar(NodeId id, Json& out) {
  // Both cases go back to resolve_node, which gives the warning and the dynamic value for them.
  if (id == NO_NODE || depth_ >= MAX_DEPTH) return false;
  const Node& node = in_.ir.get(id).node;
  switch (node.kind()) {
    case Node::Kind::Array:
    case Node::Kind::Object:
    case Node::Kind::Intrinsic:
      return false;
    case Node::Kind::String: {
      const std::string& text = node.get_if<Node::String>()->value;
      // resolve_node turns such a text into a typed dynamic value, so it cannot be plain JSON.
      // This test must come before scan_string: the child is then resolved by resolve_node, which
      // scans it again, and its observations would be doubled.
      if (text.find("{{resolve:") != std::string::npos) return false;
      if (current_resource_) scan_string(text);
      break;
    }
    default:
      break;
  }
  out = scalar_json(node);
  return true;
}

ResolvedValuePtr Resolver::resolve_array(const Node::Array& array) {
  // Sized once up front, so the reference to a slot stays valid while its child is resolved.
  std::vector<ChildSlot> items(array.items.size());
  bool all_concrete = true;
  const std::size_t saved = current_path_.size();
  const std::size_t saved_levels = path_levels_.size();
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    // The level begins at the '.' that append_index is about to add, hence the length before the
    // append. Below "Properties.Tags" (15 bytes), item 2 gets a level at 15 with the text ".2",
    // and cut_path then goes back to 15 bytes.
    path_levels_.push_back(PathLevel{saved, NO_PATH_ID});
    append_index(current_path_, i);
    ChildSlot& slot = items[i];
    // A plain scalar is Concrete by nature, so all_concrete needs an update only for children that
    // went through resolve_node.
    if (!plain_scalar(array.items[i], slot.scalar)) {
      slot.value = resolve_node(array.items[i]);
      all_concrete = all_concrete && is_concrete(slot.value);
    }
    cut_path(saved, saved_levels);
  }
  return collapse_list(std::move(items), all_concrete);
}

ResolvedValuePtr Resolver::resolve_computed_reference(const Node::Object& object) {
  // A null result means that the object is no computed reference and resolve_object goes on to
  // treat it as an ordinary map.
  if (!computed_references_ || object.members.size() != 1) return nullptr;
  const Node::Member& m = object.members[0];
  const auto text_of = [](const ResolvedValuePtr& v) -> const std::string* {
    const auto* c = v->as<Concrete>();
    return c != nullptr && c->value().is_string() ? &c->value().get_ref<const std::string&>() : nullptr;
  };
  if (m.key == "Ref") {
    const SourceSpan span = in_.ir.span(m.value);
    ResolvedValuePtr target;
    {
      // The scope closes before resolve_ref is called, so the target is resolved under ".Ref" but
      // the reference itself at the object's own path.
      PathScope scope(*this, ".Ref");
      target = resolve_node(m.value);
    }
    // A target that resolved to anything but one known string, such as an enumeration, names no
    // single resource and gives a dynamic value.
    if (const std::string* name = text_of(target)) return resolve_ref(IntrinsicFn::Ref{*name}, span);
    return ResolvedValue::dynamic("Ref with a computed target");
  }
  if (m.key == "Fn::GetAtt") {
    const Node::Array* args = in_.ir.node(m.value).as_array();
    // Arguments of another shape leave the object an ordinary map, unlike two arguments that fail
    // to resolve to text, which end in the dynamic value below.
    if (args == nullptr || args->items.size() != 2) return nullptr;
    const SourceSpan span = in_.ir.span(m.value);
    ResolvedValuePtr parts[2];
    for (std::size_t i = 0; i < 2; ++i) {
      PathScope scope(*this, i == 0 ? ".Fn::GetAtt.0" : ".Fn::GetAtt.1");
      parts[i] = resolve_node(args->items[i]);
    }
    const std::string* resource = text_of(parts[0]);
    const std::string* attribute = text_of(parts[1]);
    if (resource != nullptr && attribute != nullptr)
      return resolve_get_att(IntrinsicFn::GetAtt{*resource, *attribute}, span);
    return ResolvedValue::dynamic("Fn::GetAtt with a computed target");
  }
  return nullptr;
}

ResolvedValuePtr Resolver::resolve_object(const Node::Object& object) {
  // This comes first because a computed reference replaces the map altogether; resolving the
  // members beforehand would walk the arguments twice.
  if (auto reference = resolve_computed_reference(object)) return reference;
  std::vector<MapChildSlot> entries(object.members.size());
  bool all_concrete = true;
  const std::size_t saved = current_path_.size();
  const std::size_t saved_levels = path_levels_.size();
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    const auto& member = object.members[i];
    path_levels_.push_back(PathLevel{saved, NO_PATH_ID});
    current_path_.push_back('.');
    current_path_.append(member.key);
    MapChildSlot& entry = entries[i];
    entry.key = member.key;
    if (!plain_scalar(member.value, entry.child.scalar)) {
      entry.child.value = resolve_node(member.value);
      all_concrete = all_concrete && is_concrete(entry.child.value);
    }
    cut_path(saved, saved_levels);
  }
  return collapse_map(std::move(entries), all_concrete);
}

void Resolver::scan_string(const std::string& s) {
  // Indexing creates the item's entry when it has none, so even a string with nothing to note
  // leaves an empty entry behind.
  model::ResourceDiagnostics& obs = observations_[*current_resource_];

  // Placeholders outside an Fn::Sub that will reach deployment unsubstituted.
  if (s.find("${") != std::string::npos &&
      current_path_.find("TemplateBody") == std::string::npos) {
    // A plain substring test on the path, so "Properties.DefinitionString" counts as well as
    // "Properties.Definition.States".
    const bool in_definition = current_path_.find("Definition") != std::string::npos;
    const std::unordered_set<std::string>* definition_keys = nullptr;
    if (in_definition) {
      auto it = in_.definition_substitution_keys.find(*current_resource_);
      if (it != in_.definition_substitution_keys.end()) definition_keys = &it->second;
    }
    std::size_t p = 0;
    while (p + 1 < s.size()) {
      if (s[p] != '$' || s[p + 1] != '{') {
        ++p;
        continue;
      }
      // "${!Name}" is the escape by which Fn::Sub writes a literal "${Name}", so it is no
      // placeholder.
      if (p + 2 < s.size() && s[p + 2] == '!') {
        p += 3;
        continue;
      }
      const std::size_t q = s.find('}', p + 2);
      // Without a closing brace no later placeholder can be complete either, so the scan ends.
      if (q == std::string::npos) break;
      const std::string_view name =
          utf8::trim_white_space(std::string_view(s).substr(p + 2, q - (p + 2)));
      p = q + 1;
      // "${stageVariables.name}" is API Gateway's own syntax, not a template variable. 15 is the
      // length of the prefix with its dot.
      if (name.size() >= 15 && name.substr(0, 15) == "stageVariables.") continue;
      const std::string key(name);
      // A key of the item's DefinitionSubstitutions is filled in from that property, so its
      // placeholder is not left over.
      if (definition_keys != nullptr && definition_keys->count(key) != 0) continue;
      if (!well_formed_variable(name)) continue;
      bool known = in_.resource_ids.count(key) != 0 || in_.parameters.contains(name) ||
                   model::is_pseudo_parameter(name);
      if (!known) {
        // An attribute reference is known by the part before its first dot: "Db.Endpoint.Address"
        // is looked up as "Db".
        const auto dot = name.find('.');
        known = dot != std::string_view::npos &&
                in_.resource_ids.count(std::string(name.substr(0, dot))) != 0;
      }
      // Outside a definition a name must match something in the template, so "${HOME}" in a shell
      // script is passed over while "${MyBucket}" is noted if MyBucket is a resource. Inside a
      // definition every well-formed name that got this far is noted, "${HOME}" included.
      if (known || in_definition) {
        // The name is written back trimmed, so "${ MyBucket }" is noted as "${MyBucket}".
        obs.unsubstituted_variables.push_back({current_path_, "${" + key + "}"});
      }
    }
  }
  // Matches only when the whole string is the parameter's name, as in a literal "AWS::Region".
  if (model::is_pseudo_parameter(s)) obs.raw_pseudo_params.push_back({current_path_, s});
  if (s.find("{{resolve:secretsmanager:") != std::string::npos &&
      (current_path_ == "Properties" || current_path_.rfind("Properties.", 0) == 0)) {
    obs.secretsmanager_ref_paths.push_back(current_path_);
  }
}

// ---- recording -----------------------------------------------------------------------

void Resolver::record_edge(std::string_view target, RefKind kind, const SourceSpan& span) {
  record_edge_at_path(target, std::move(kind), span, current_path_);
}

void Resolver::record_edge_at_path(std::string_view target, RefKind kind, const SourceSpan& span,
                                   std::string_view source_path) {
  if (!current_resource_) return;
  graph::Edge e;
  e.source = *current_resource_;
  e.source_path = std::string(source_path);
  e.target = std::string(target);
  e.kind = std::move(kind);
  e.span = span;
  // Outside any branch the edge keeps its default condition context.
  if (!condition_stack_.empty()) e.condition_context = condition_context();
  edges_.push_back(std::move(e));
}

std::string Resolver::condition_context() const {
  std::string ctx;
  // With IsProd taken true and HasDb false inside it, the result is "IsProd,!HasDb".
  for (const auto& [name, branch] : condition_stack_) {
    if (!ctx.empty()) ctx.push_back(',');
    if (!branch) ctx.push_back('!');
    ctx += name;
  }
  return ctx;
}

void Resolver::record_mapping_use(const std::string& mapping, const resolved_value::ConditionScenario& implied) {
  if (model::ResourceDiagnostics* obs = current_observations()) {
    obs->find_in_map_refs.push_back(mapping);
    std::string context = condition_context();
    // Skips an implied condition only when a branch already sets it to the same truth value, so
    // the context does not name it twice: inside IsProd, implied IsProd and !HasDb give
    // "IsProd,!HasDb".
    for (const auto& [name, holds] : implied.entries()) {
      if (std::find(condition_stack_.begin(), condition_stack_.end(), std::pair<std::string, bool>(name, holds)) !=
          condition_stack_.end())
        continue;
      if (!context.empty()) context.push_back(',');
      if (!holds) context.push_back('!');
      context += name;
    }
    obs->find_in_map_uses.push_back(model::MappingUse{mapping, current_path_, std::move(context)});
  }
}

void Resolver::collect_extra_condition_refs(const ResolvedValue& value) {
  if (!current_resource_) return;
  std::vector<std::string> names;
  resolved_value::collect_condition_refs_from_resolved(value, names);
  // Returning here keeps the indexing below from creating an observation entry for an item with
  // nothing to note.
  if (names.empty()) return;
  auto& list = observations_[*current_resource_].condition_refs;
  for (auto& n : names) list.push_back(std::move(n));
}

void Resolver::record_resolution_source(std::string_view source, bool replace) {
  if (!current_resource_) return;
  // The key and the text are copied only for a new entry or a replaced text.
  const ItemPathView probe(*current_resource_, current_path_);
  // lower_bound gives either the equal key or the place just after where the new one belongs, so
  // one search serves both the lookup and the insertion hint.
  const auto at = resolution_sources_.lower_bound(probe);
  if (at != resolution_sources_.end() && ItemPathLess::view(at->first) == probe) {
    if (replace) at->second.assign(source);
    return;
  }
  resolution_sources_.emplace_hint(at, ItemPath(*current_resource_, current_path_), std::string(source));
}

model::ResourceDiagnostics* Resolver::current_observations() {
  if (!current_resource_) return nullptr;
  // Creates the entry on first use. The pointer survives the adding of other items, but not
  // take_observations for the same id.
  return &observations_[*current_resource_];
}

std::string Resolver::observation_key() const {
  return current_resource_ ? *current_resource_ : std::string("__outputs__");
}

void Resolver::record_invalid_ref(std::string name) {
  if (!current_resource_) return;
  observations_[*current_resource_].invalid_refs.push_back({current_path_, std::move(name)});
  // take_observations does not lower this count, so comparing two readings still shows whether a
  // reference was added in between.
  ++invalid_ref_count_;
}

model::ResourceDiagnostics Resolver::observations_for(std::string_view id) const {
  auto it = observations_.find(std::string(id));
  return it == observations_.end() ? model::ResourceDiagnostics{} : it->second;
}

model::ResourceDiagnostics Resolver::take_observations(std::string_view id) {
  auto it = observations_.find(std::string(id));
  if (it == observations_.end()) return {};
  // The entry is moved out and erased, so a second call for the id gives empty lists.
  // observations_for copies and leaves the entry in place.
  model::ResourceDiagnostics out = std::move(it->second);
  observations_.erase(it);
  return out;
}

// Each push needs its own pop once the branch is resolved; a branch left on the stack would appear
// in the context of every edge recorded afterwards.
void Resolver::push_condition(std::string name, bool branch) {
  condition_stack_.emplace_back(std::move(name), branch);
}

void Resolver::pop_condition() {
  if (!condition_stack_.empty()) condition_stack_.pop_back();
}

// A name has one binding at a time. Binding it again replaces the earlier value, and
// unbind_loop_variable removes the name without bringing that value back.
void Resolver::bind_loop_variable(const std::string& name, ResolvedValuePtr value) {
  loop_bindings_.insert_or_assign(name, std::move(value));
}

void Resolver::unbind_loop_variable(const std::string& name) { loop_bindings_.erase(name); }

// ---- free helpers --------------------------------------------------------------------

bool Resolver::is_simple_join(const Arena& arena, NodeId id) {
  // Simple items are non-null scalars, Ref, Fn::GetAtt, Fn::Sub without its own variables, and an
  // Fn::If with simple branches on both sides. An empty list is simple; a node that is no array is
  // not.
  if (id == NO_NODE || !arena.contains(id)) return false;
  const auto* array = arena.node(id).as_array();
  if (array == nullptr) return false;
  // An item Fn::If chooses is simple when every branch it can take is.
  std::vector<NodeId> work(array->items.rbegin(), array->items.rend());
  // The work list stands in for recursion, so nested Fn::If calls do not deepen the call stack.
  while (!work.empty()) {
    const NodeId item = work.back();
    work.pop_back();
    const Node& n = arena.contains(item) ? arena.node(item) : SENTINEL_NODE.node;
    switch (n.kind()) {
      case Node::Kind::Bool:
      case Node::Kind::Int:
      case Node::Kind::Float:
      case Node::Kind::String:
        break;
      case Node::Kind::Intrinsic: {
        const IntrinsicFn& fn = *n.get_if<Node::Intrinsic>()->fn;
        if (fn.is<IntrinsicFn::Ref>() || fn.is<IntrinsicFn::GetAtt>()) break;
        if (const auto* sub = fn.get_if<IntrinsicFn::Sub>(); sub && !sub->variables) break;
        if (const auto* chosen = fn.get_if<IntrinsicFn::If>()) {
          // The false branch goes in first so that the true branch is taken out and checked first.
          work.push_back(chosen->if_false);
          work.push_back(chosen->if_true);
          break;
        }
        return false;
      }
      default:
        return false;
    }
  }
  return true;
}

namespace {

using Choice = std::vector<std::pair<std::string, bool>>;

// The choices of the Fn::If in an item of a joined list under which the item is simple, as
// is_simple_join reads one: {{}} for an item simple whatever is chosen, none for one never
// simple. Nesting past `depth` counts as never simple; at most `limit` choices.
std::vector<Choice> simple_item_choices(const Arena& arena, NodeId item, int depth, std::size_t limit) {
  const Node& n = arena.contains(item) ? arena.node(item) : SENTINEL_NODE.node;
  switch (n.kind()) {
    case Node::Kind::Bool:
    case Node::Kind::Int:
    case Node::Kind::Float:
    case Node::Kind::String:
      return {Choice{}};
    case Node::Kind::Intrinsic: {
      const IntrinsicFn& fn = *n.get_if<Node::Intrinsic>()->fn;
      if (fn.is<IntrinsicFn::Ref>() || fn.is<IntrinsicFn::GetAtt>()) return {Choice{}};
      if (const auto* sub = fn.get_if<IntrinsicFn::Sub>(); sub && !sub->variables) return {Choice{}};
      const auto* chosen = fn.get_if<IntrinsicFn::If>();
      // No choices is also the answer for any other intrinsic, so a caller cannot tell nesting
      // that is too deep from an item that is never simple.
      if (chosen == nullptr || depth == 0) return {};
      const auto if_true = simple_item_choices(arena, chosen->if_true, depth - 1, limit);
      const auto if_false = simple_item_choices(arena, chosen->if_false, depth - 1, limit);
      const auto always = [](const std::vector<Choice>& c) { return c.size() == 1 && c.front().empty(); };
      // When both sides are simple without further conditions, this condition does not matter and
      // is left out of the choice.
      if (always(if_true) && always(if_false)) return {Choice{}};
      std::vector<Choice> out;
      for (const bool side : {true, false}) {
        for (const Choice& c : side ? if_true : if_false) {
          // A nested Fn::If may test the same condition again. On the false side of A, an inner
          // choice that needs A true can never happen and is dropped; one that agrees is kept,
          // with A listed once.
          const auto same = std::find_if(c.begin(), c.end(), [&](const auto& p) { return p.first == chosen->condition; });
          if (same != c.end() && same->second != side) continue;
          Choice with{{chosen->condition, side}};
          for (const auto& p : c)
            if (p.first != chosen->condition) with.push_back(p);
          // Past the limit the answer is none rather than a cut-off list, which would look
          // complete.
          if (out.size() == limit) return {};
          out.push_back(std::move(with));
        }
      }
      return out;
    }
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> Resolver::simple_join_choices(const Arena& arena, NodeId id, std::size_t limit) {
  if (id == NO_NODE || !arena.contains(id)) return {};
  const auto* array = arena.node(id).as_array();
  if (array == nullptr) return {};
  // Bounds a recursion that follows both branches of every Fn::If: sixteen nested calls are
  // followed, and a seventeenth counts as never simple.
  constexpr int DEPTH = 16;
  // Starts with one empty choice, meaning that no condition is needed yet; each item then narrows
  // or splits it.
  std::vector<Choice> all{Choice{}};
  for (const NodeId item : array->items) {
    const auto choices = simple_item_choices(arena, item, DEPTH, limit);
    // One item that is never simple rules out the whole list.
    if (choices.empty()) return {};
    if (choices.size() == 1 && choices.front().empty()) continue;
    std::vector<Choice> next;
    for (const Choice& before : all) {
      // Pairs every choice so far with every choice of this item and drops pairs that contradict
      // each other. If the first item needs A and the second is simple under A,B or under !A, then
      // A joins with A,B to "A,B" and the pair with !A is dropped.
      for (const Choice& c : choices) {
        Choice joined = before;
        bool agree = true;
        for (const auto& p : c) {
          const auto same = std::find_if(joined.begin(), joined.end(), [&](const auto& q) { return q.first == p.first; });
          if (same == joined.end()) {
            joined.push_back(p);
          } else if (same->second != p.second) {
            agree = false;
            break;
          }
        }
        if (!agree) continue;
        if (next.size() == limit) return {};
        next.push_back(std::move(joined));
      }
    }
    all = std::move(next);
    // The items are simple one by one, but under no common set of conditions.
    if (all.empty()) return {};
  }
  // Every item is simple whatever is chosen, so there is no choice to report.
  if (all.size() == 1 && all.front().empty()) return {};
  std::vector<std::string> out;
  out.reserve(all.size());
  for (const Choice& c : all) {
    std::string context;
    for (const auto& [condition, side] : c) {
      if (!context.empty()) context += ',';
      if (!side) context += '!';
      context += condition;
    }
    out.push_back(std::move(context));
  }
  return out;
}

std::vector<ResolvedValuePtr> Resolver::concrete_elements(const Json& array) {
  std::vector<ResolvedValuePtr> out;
  // Anything but an array gives the same empty result as an empty array, so callers that care must
  // check the type first.
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const auto& e : array) out.push_back(ResolvedValue::concrete(e));
  return out;
}

Json node_to_json(const Arena& arena, NodeId id) {
  // An explicit stack of containers being filled, so input depth never deepens the call
  // stack. Each frame renders one Array or Object node into `value`.
  struct Frame {
    NodeId id;
    // Index of the next child to render. It moves on before the child is entered, so the frame
    // resumes at the following one.
    std::size_t next = 0;
    Json value;
    std::string key;  // the key under which this frame's value goes into its parent
  };
  // For an array or object this sets `container` and returns a placeholder; the caller then builds
  // the real value with container_of.
  auto scalar = [](const Node& n, bool& container) -> Json {
    container = false;
    switch (n.kind()) {
      case Node::Kind::Null: return Json(nullptr);
      case Node::Kind::Bool: return Json(n.get_if<Node::Bool>()->value);
      case Node::Kind::Int: return Json(n.get_if<Node::Int>()->value);
      case Node::Kind::Float: {
        const double f = n.get_if<Node::Float>()->value;
        return std::isfinite(f) ? Json(f) : Json(nullptr);
      }
      case Node::Kind::String: return Json(n.get_if<Node::String>()->value);
      case Node::Kind::Intrinsic: {
        Json o = Json::object();
        o["__intrinsic"] = std::string(intrinsic_form_name(*n.get_if<Node::Intrinsic>()->fn));
        return o;
      }
      case Node::Kind::Array:
      case Node::Kind::Object:
        container = true;
        return Json();
    }
    return Json(nullptr);
  };

  // An empty array or object with room for the node's items or members.
  auto container_of = [](const Node& n) -> Json {
    if (const auto* arr = n.as_array()) {
      Json out = Json::array();
      out.get_ref<Json::array_t&>().reserve(arr->items.size());
      return out;
    }
    Json out = Json::object();
    // Called only for nodes that scalar flagged as containers, so a node that is no array is an
    // object here.
    out.get_ref<Json::object_t&>().reserve(n.as_object()->members.size());
    return out;
  };

  if (id == NO_NODE) return Json(nullptr);
  bool container = false;
  const Node& root = arena.node(id);
  Json root_value = scalar(root, container);
  if (!container) return root_value;

  std::vector<Frame> stack;
  stack.push_back(Frame{id, 0, container_of(root), {}});
  // For {"a": [1, {"b": 2}]} the root frame pushes the array under key "a"; 1 is appended at once,
  // the inner object gets its own frame and is appended when done, and the finished array then
  // goes into the root under "a".
  while (true) {
    Frame& top = stack.back();
    const Node& n = arena.node(top.id);
    bool has_child = false;
    NodeId child = NO_NODE;
    std::string child_key;
    if (const auto* arr = n.as_array()) {
      if (top.next < arr->items.size()) {
        has_child = true;
        child = arr->items[top.next++];
      }
    } else if (const auto* obj = n.as_object()) {
      if (top.next < obj->members.size()) {
        has_child = true;
        child = obj->members[top.next].value;
        child_key = obj->members[top.next].key;
        ++top.next;
      }
    }
    if (!has_child) {
      // The frame is moved out before the pop destroys it, and the new back of the stack is then
      // its parent.
      Frame finished = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) return std::move(finished.value);
      Frame& parent = stack.back();
      if (parent.value.is_array()) {
        parent.value.push_back(std::move(finished.value));
      } else {
        parent.value[std::move(finished.key)] = std::move(finished.value);
      }
      continue;
    }
    // The null reference renders as null without a lookup (and without a warning).
    const Node& cn = child == NO_NODE ? SENTINEL_NODE.node : arena.node(child);
    Json v = scalar(cn, container);
    if (container) {
      // The push may move the stack's storage and leave `top` dangling, so the loop starts over
      // and fetches the back again.
      stack.push_back(Frame{child, 0, container_of(cn), std::move(child_key)});
      continue;
    }
    if (top.value.is_array()) {
      top.value.push_back(std::move(v));
    } else {
      top.value[std::move(child_key)] = std::move(v);
    }
  }
}

}  // namespace formwork::template_model::resolver
