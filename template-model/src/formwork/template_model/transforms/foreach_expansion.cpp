/*
 * Unrolls Fn::ForEach loops in a template's conditions, mappings, resources and outputs, writing
 * the rebuilt section back under the same node id. The entry point at the end runs one recursive
 * walker over the sections in turn; the walker carries the loop variables in scope, asks the
 * collection resolver for a loop's values, and substitutes them into keys, strings and functions.
 * New nodes are appended to the arena and written ones are left alone until a whole section has
 * succeeded. One budget of steps and text bytes spans the sections, and once it is exhausted the
 * walk unwinds and the current section stays unexpanded.
 */
#include "formwork/template_model/transforms/foreach_expansion.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace formwork::template_model::transforms {
namespace {

// The trailing "::" is part of the match, so a plain "Fn::ForEach" key is treated as an ordinary
// key.
constexpr std::string_view FOREACH_PREFIX = "Fn::ForEach::";

// What follows the prefix is not looked at, so a loop key is recognised even when nothing follows
// it, and it takes no part in substitution.
bool is_foreach_key(std::string_view key) {
  return key.size() >= FOREACH_PREFIX.size() && key.substr(0, FOREACH_PREFIX.size()) == FOREACH_PREFIX;
}

// Compares ASCII ranges directly, so the answer does not depend on the locale and the bytes of a
// multi-byte UTF-8 character are rejected.
bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Text made up of whitespace alone, like empty text, gives an empty string.
std::string trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && ws(s[b])) ++b;
  while (e > b && ws(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Replaces every occurrence of `needle` in `text` by `value`, never rescanning inserted text.
// Stops (setting overflow) once the result would pass `max_bytes`.
std::string replace_all(const std::string& text, const std::string& needle, std::string_view value,
                        std::size_t max_bytes, bool& overflow) {
  // For text "a${X}b", needle "${X}" and value "12", the hit is at 1, so "a12" is built, pos
  // becomes 5 and the tail "b" completes "a12b". The needle must not be empty, or pos would stop
  // advancing; the callers here pass at least three characters.
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(needle, pos);
    if (hit == std::string::npos) break;
    // Checked before appending, so the result does not grow past the limit. On overflow the caller
    // gets a partial text and must go by the flag.
    if (out.size() + (hit - pos) + value.size() > max_bytes) {
      overflow = true;
      return out;
    }
    out.append(text, pos, hit - pos);
    out.append(value);
    pos = hit + needle.size();
  }
  // A replacement moves pos past a non-empty needle, so zero here means there was no hit. The text
  // is then returned whole, without being measured against max_bytes.
  if (pos == 0) return text;
  if (out.size() + (text.size() - pos) > max_bytes) {
    overflow = true;
    return out;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// A list of texts split at ",", each trimmed.
std::vector<std::string> split_list_text(std::string_view text) {
  // Empty items are kept: "a, b" gives "a" and "b", "a,,b" gives three items with an empty middle
  // one, and empty text gives one empty item rather than no items.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      out.push_back(trim(text.substr(start)));
      break;
    }
    out.push_back(trim(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

// Gives the loop value a Ref names, or null when the node is not a Ref or its target is not a loop
// variable in scope. The pointer leads into `bindings` and is good only while that map keeps the
// entry.
const std::string* bound_ref(const Node& node, const Bindings& bindings) {
  const IntrinsicFn* fn = node.as_intrinsic();
  if (fn == nullptr) return nullptr;
  const auto* ref = fn->get_if<IntrinsicFn::Ref>();
  if (ref == nullptr) return nullptr;
  auto it = bindings.find(ref->target);
  return it == bindings.end() ? nullptr : &it->second;
}

// Reads a loop's values from the template's own declaration of a parameter, as no deployed value
// is at hand. Every missing or oddly shaped step gives nullopt, which lets the caller fall back to
// made-up values.
std::optional<std::vector<std::string>> collection_from_parameter(const Arena& arena,
                                                                  std::string_view target,
                                                                  NodeId parameters) {
  if (parameters == NO_NODE) return std::nullopt;
  const auto* section = arena.node(parameters).as_object();
  if (section == nullptr) return std::nullopt;
  const auto def_id = section->find(target);
  if (!def_id) return std::nullopt;
  const auto* def = arena.node(*def_id).as_object();
  if (def == nullptr) return std::nullopt;
  const auto type_id = def->find("Type");
  if (!type_id) return std::nullopt;
  const std::string* type = arena.node(*type_id).as_string();
  if (type == nullptr) return std::nullopt;
  // rfind with position 0 can match only at the start, so "List<Number>" passes while a type that
  // merely contains "List<" does not.
  if (*type != "CommaDelimitedList" && type->rfind("List<", 0) != 0) return std::nullopt;
  std::optional<std::string> text;
  // A string Default wins, even an empty one, which then yields a single empty value. When Default
  // is absent or not a string, the first AllowedValues entry is tried.
  if (const auto d = def->find("Default")) {
    if (const std::string* s = arena.node(*d).as_string()) text = *s;
  }
  if (!text) {
    if (const auto av = def->find("AllowedValues")) {
      if (const auto* arr = arena.node(*av).as_array(); arr != nullptr && !arr->items.empty()) {
        if (const std::string* s = arena.node(arr->items[0]).as_string()) text = *s;
      }
    }
  }
  if (!text) return std::nullopt;
  return split_list_text(*text);
}

// One item that is not a string rejects the whole list. An empty array is a valid result, distinct
// from nullopt, and makes a loop run zero times.
std::optional<std::vector<std::string>> string_list(const Arena& arena, NodeId id) {
  const auto* arr = arena.node(id).as_array();
  if (arr == nullptr) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(arr->items.size());
  for (NodeId item : arr->items) {
    const std::string* s = arena.node(item).as_string();
    if (s == nullptr) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

// Looks up a loop's values in the Mappings section. The map name and second-level key must be
// literal strings; the top-level key may be computed, in which case an entry is chosen by list
// length.
std::optional<std::vector<std::string>> collection_from_mapping(const Arena& arena,
                                                                const IntrinsicFn::FindInMap& f,
                                                                NodeId mappings) {
  if (mappings == NO_NODE) return std::nullopt;
  const std::string* map_name = arena.node(f.map_name).as_string();
  const std::string* second = arena.node(f.second_level_key).as_string();
  if (map_name == nullptr || second == nullptr) return std::nullopt;
  const auto* section = arena.node(mappings).as_object();
  if (section == nullptr) return std::nullopt;
  const auto map_id = section->find(*map_name);
  if (!map_id) return std::nullopt;
  const auto* map = arena.node(*map_id).as_object();
  if (map == nullptr) return std::nullopt;
  if (const std::string* top = arena.node(f.top_level_key).as_string()) {
    const auto top_id = map->find(*top);
    if (!top_id) return std::nullopt;
    const auto* entry = arena.node(*top_id).as_object();
    if (entry == nullptr) return std::nullopt;
    const auto value = entry->find(*second);
    if (!value) return std::nullopt;
    return string_list(arena, *value);
  }
  // A computed top-level key: the entry with the longest list under the second-level key.
  std::optional<NodeId> best;
  // With lists of 2, 3 and 3 items the first list of 3 is taken, because only a strictly longer
  // one replaces the choice. Testing `best` first lets an empty list be chosen when nothing longer
  // exists.
  std::size_t best_len = 0;
  for (const auto& m : map->members) {
    const auto* entry = arena.node(m.value).as_object();
    if (entry == nullptr) continue;
    const auto value = entry->find(*second);
    if (!value) continue;
    const auto* arr = arena.node(*value).as_array();
    if (arr == nullptr) continue;
    if (!best || arr->items.size() > best_len) {
      best = *value;
      best_len = arr->items.size();
    }
  }
  if (!best) return std::nullopt;
  // Item types are checked only now, so if the longest list holds something other than strings the
  // lookup fails, even when a shorter list would have passed.
  return string_list(arena, *best);
}

// One object's rebuilt entries: keys unique, first entry wins.
struct EntryList {
  // Keeps the entries in output order, while `keys` holds the same names for quick lookup. Both
  // must be updated together, which insert_unique does.
  std::vector<Node::Member> members;
  std::unordered_set<std::string> keys;
};

// Rebuilds a node tree under a set of loop variables. Methods return the given id when nothing was
// rebuilt and a new node's id otherwise, so callers detect a change by comparing ids. Allocation
// can move nodes, so data read from the arena is copied before any call that may allocate.
class Expander {
 public:
  Expander(Arena& arena, std::vector<ParseDefect>& defects, NodeId parameters, NodeId mappings)
      : arena_(arena), defects_(defects), parameters_(parameters), mappings_(mappings) {}

  bool exhausted() const { return budget_.exhausted; }

  // Expands the subtree at `id` and returns the id to use in its place. After exhaustion the
  // returned id means nothing, so callers check the budget before using it.
  [[gnu::noinline]] NodeId walk(NodeId id, const Bindings& bindings, std::uint32_t depth) {
    if (budget_.exhausted) return id;
    if (depth > FOREACH_MAX_DEPTH) {
      depth_exceeded(id);
      return id;
    }
    // Steps are charged only while a loop variable is in scope. Walking the parts of a template
    // outside loops is free, and the budget measures what loops multiply.
    if (!bindings.empty() && !budget_.charge(defects_, arena_.span(id), arena_.path(id))) return id;
    switch (arena_.node(id).kind()) {
      case Node::Kind::Null:
      case Node::Kind::Bool:
      case Node::Kind::Int:
      case Node::Kind::Float:
        return id;
      case Node::Kind::String:
        return walk_string(id, bindings);
      case Node::Kind::Array:
        return walk_array(id, bindings, depth);
      // An object is rebuilt into a new node even when no entry changed, so an array or object
      // holding one is rebuilt as well.
      case Node::Kind::Object:
        return rebuild_object(id, bindings, depth);
      case Node::Kind::Intrinsic:
        return walk_intrinsic(id, bindings, depth);
    }
    return id;
  }

 private:
  void depth_exceeded(NodeId id) {
    // Setting the flag here makes later charges return early, so the depth defect is not followed
    // by a budget defect as the recursion unwinds.
    budget_.exhausted = true;
    defects_.push_back(transform_error(
        fmt::format("Fn::ForEach expansion depth exceeds the deterministic limit of {}; no partial "
                    "transformed section was applied",
                    FOREACH_MAX_DEPTH),
        arena_.span(id), arena_.path(id)));
  }

  // Substitutes within the text budget; none once the budget is gone.
  std::optional<std::string> subst(std::string_view text, const Bindings& bindings, NodeId origin) {
    // With no variables in scope the text is handed back without touching the budget.
    if (bindings.empty()) return std::string(text);
    bool overflow = false;
    std::string out = substitute_string(text, bindings, budget_.text_remaining, &overflow);
    if (overflow) {
      // Substitution stopped because the result would pass what is left. Charging one byte more
      // than remains cannot succeed, so this records the defect and marks the budget exhausted
      // through the usual route.
      budget_.charge_text(budget_.text_remaining + 1, defects_, arena_.span(origin), arena_.path(origin));
      return std::nullopt;
    }
    // Changed text is charged at its full new length, not the difference: "a-${X}" with X as
    // "blue" becomes "a-blue" and costs 6 bytes. Unchanged text costs nothing.
    if (out != text && !budget_.charge_text(out.size(), defects_, arena_.span(origin), arena_.path(origin)))
      return std::nullopt;
    return out;
  }

  // Allocates a node that keeps the path and span of the one it came from. Copies made by a loop
  // therefore share the path where the body was written, which span_expanded_section later uses to
  // find their span.
  NodeId append_like(NodeId origin, Node node) {
    const PathId path = arena_.path_id(origin);
    const SourceSpan span = arena_.span(origin);
    return arena_.alloc(SpannedNode{path, std::move(node), span});
  }

  [[gnu::noinline]] NodeId walk_string(NodeId id, const Bindings& bindings) {
    const std::string text = *arena_.node(id).as_string();
    auto out = subst(text, bindings, id);
    // Returning the old id when nothing was replaced avoids a new node and lets an enclosing array
    // see that it is unchanged.
    if (!out || *out == text) return id;
    return append_like(id, Node::String{std::move(*out)});
  }

  [[gnu::noinline]] NodeId walk_array(NodeId id, const Bindings& bindings, std::uint32_t depth) {
    // Copied because walking an item may allocate and move the array being read.
    const std::vector<NodeId> items = arena_.node(id).as_array()->items;
    std::vector<NodeId> out;
    out.reserve(items.size());
    bool changed = false;
    for (NodeId item : items) {
      const NodeId n = walk(item, bindings, depth + 1);
      if (budget_.exhausted) return id;
      changed = changed || n != item;
      out.push_back(n);
    }
    if (!changed) return id;
    return append_like(id, Node::Array{std::move(out)});
  }

  // Adds an entry unless its key is taken. A duplicate is reported and dropped, but expansion goes
  // on, since this does not exhaust the budget.
  void insert_unique(EntryList& list, std::string key, NodeId value, SourceSpan span) {
    if (list.keys.count(key) != 0) {
      defects_.push_back(
          transform_error(fmt::format("Duplicate {} while doing transformation", key), span, ""));
      return;
    }
    list.keys.insert(key);
    list.members.push_back(Node::Member{std::move(key), value});
  }

  // Rebuilds an object entry by entry. The entries a loop makes go into the same list at the place
  // of the loop key, which itself disappears, so order is kept and clashes between made and
  // written keys are found.
  [[gnu::noinline]] NodeId rebuild_object(NodeId id, const Bindings& bindings, std::uint32_t depth) {
    const std::vector<Node::Member> members = arena_.node(id).as_object()->members;
    const PathId obj_path = arena_.path_id(id);
    const SourceSpan obj_span = arena_.span(id);
    EntryList list;
    list.members.reserve(members.size());
    for (const auto& m : members) {
      if (is_foreach_key(m.key)) {
        // The depth is passed on unchanged, as a loop's entries belong to this object rather than
        // to a level below it.
        expand_foreach(m.value, bindings, depth, obj_path, list);
      } else {
        auto key = subst(m.key, bindings, id);
        if (!key) break;
        const NodeId v = walk(m.value, bindings, depth + 1);
        if (budget_.exhausted) break;
        insert_unique(list, std::move(*key), v, obj_span);
      }
      if (budget_.exhausted) break;
    }
    // The object is incomplete here, so its original members are put back. Callers see the
    // exhausted flag and discard this node anyway.
    if (budget_.exhausted) return arena_.alloc(SpannedNode{obj_path, Node::Object{members}, obj_span});

    // A reference whose argument was an intrinsic function that expansion turned into text
    // is a reference again.
    if (list.members.size() == 1 && list.members[0].key == "Ref") {
      // For {"Ref": {"Fn::Sub": "${X}Topic"}} with X as "Orders", the walk turned the inner
      // function into the text "OrdersTopic", so the object becomes a Ref to OrdersTopic.
      if (const std::string* target = arena_.node(list.members[0].value).as_string()) {
        // The target is copied into the function before alloc, which may move the string it points
        // to.
        IntrinsicFn fn = IntrinsicFn::Ref{*target};
        return arena_.alloc(SpannedNode{obj_path, Node(std::move(fn)), obj_span});
      }
    }
    if (list.members.size() == 1 && list.members[0].key == "Fn::GetAtt") {
      const Node& value = arena_.node(list.members[0].value);
      if (const auto* arr = value.as_array(); arr != nullptr && arr->items.size() == 2) {
        const std::string* a = arena_.node(arr->items[0]).as_string();
        const std::string* b = arena_.node(arr->items[1]).as_string();
        if (a != nullptr && b != nullptr) {
          IntrinsicFn fn = IntrinsicFn::GetAtt{*a, *b};
          return arena_.alloc(SpannedNode{obj_path, Node(std::move(fn)), obj_span});
        }
      } else if (const std::string* s = value.as_string()) {
        // Splits at the first dot, so "Db.Endpoint.Port" gives resource "Db" and attribute
        // "Endpoint.Port". Text without a dot leaves the object as it is.
        const std::size_t dot = s->find('.');
        if (dot != std::string::npos) {
          IntrinsicFn fn = IntrinsicFn::GetAtt{s->substr(0, dot), s->substr(dot + 1)};
          return arena_.alloc(SpannedNode{obj_path, Node(std::move(fn)), obj_span});
        }
      }
    }
    return arena_.alloc(SpannedNode{obj_path, Node::Object{std::move(list.members)}, obj_span});
  }

  // Runs one loop and adds its entries to the enclosing object's list. A malformed loop is
  // reported and contributes nothing further, but leaves the budget usable so the rest of the
  // template is still expanded.
  [[gnu::noinline]] void expand_foreach(NodeId loop_id, const Bindings& bindings, std::uint32_t depth,
                                        PathId enclosing_path, EntryList& list) {
    if (budget_.exhausted) return;
    const std::string enclosing = arena_.paths().render(enclosing_path);
    // The loop value may be an id the arena does not hold, so this is tested before the span is
    // read, and again before the node is.
    const SourceSpan loop_span = arena_.contains(loop_id) ? arena_.span(loop_id) : SourceSpan::none();
    if (depth > FOREACH_MAX_DEPTH) {
      budget_.exhausted = true;
      defects_.push_back(transform_error(
          fmt::format("Fn::ForEach expansion depth exceeds the deterministic limit of {}; no "
                      "partial transformed section was applied",
                      FOREACH_MAX_DEPTH),
          loop_span, enclosing));
      return;
    }
    const Node::Array* arr = arena_.contains(loop_id) ? arena_.node(loop_id).as_array() : nullptr;
    if (arr == nullptr || arr->items.size() != 3) {
      defects_.push_back(transform_error("Fn::ForEach values must be a list of 3 elements", loop_span, enclosing));
      return;
    }
    // The ids, and the identifier below, are copied out now because `arr` points into the arena
    // and does not survive the allocations made in the loop.
    const NodeId ident_id = arr->items[0];
    const NodeId collection_id = arr->items[1];
    const NodeId body_id = arr->items[2];
    const std::string* ident_ptr = arena_.node(ident_id).as_string();
    if (ident_ptr == nullptr) {
      defects_.push_back(transform_error("Fn::ForEach identifier must be a string", loop_span, enclosing));
      return;
    }
    const std::string identifier = *ident_ptr;
    const std::vector<std::string> values =
        resolve_collection(arena_, collection_id, bindings, parameters_, mappings_);
    for (const std::string& value : values) {
      // An iteration costs one step plus the bytes of its value, even if the body is empty, so a
      // long collection is bounded by itself.
      if (!budget_.charge(defects_, loop_span, enclosing)) return;
      if (!budget_.charge_text(value.size(), defects_, loop_span, enclosing)) return;
      // Working on a copy means a nested loop that reuses an identifier hides the outer value only
      // within its own body.
      Bindings inner = bindings;
      inner.insert_or_assign(identifier, value);
      // Fetched anew in every iteration, because walking the previous copy of the body may have
      // moved the node.
      const Node::Object* body = arena_.contains(body_id) ? arena_.node(body_id).as_object() : nullptr;
      if (body == nullptr) {
        defects_.push_back(transform_error("Fn::ForEach output value must be an object", loop_span, enclosing));
        return;
      }
      const std::vector<Node::Member> entries = body->members;
      for (const auto& m : entries) {
        if (is_foreach_key(m.key)) {
          // Nested loops write to the same list, so their entries end up side by side in the
          // enclosing object. Two values outside and three inside make up to six entries for one
          // body key.
          expand_foreach(m.value, inner, depth + 1, enclosing_path, list);
        } else {
          // Values "A" and "B" turn the key "Topic${N}" into "TopicA" and "TopicB". A key that
          // does not mention the variable comes out the same in the second iteration and is
          // reported as a duplicate.
          auto key = subst(m.key, inner, loop_id);
          if (!key) return;
          const NodeId v = walk(m.value, inner, depth + 1);
          if (budget_.exhausted) return;
          insert_unique(list, std::move(*key), v, loop_span);
        }
        if (budget_.exhausted) return;
      }
    }
  }

  // Expands a function's arguments, which are either child nodes to walk or plain texts to
  // substitute. A Ref to a loop variable, or a Sub with nothing left to fill in, becomes a string;
  // other functions are rebuilt as the same kind.
  [[gnu::noinline]] NodeId walk_intrinsic(NodeId id, const Bindings& bindings, std::uint32_t depth) {
    IntrinsicFn fn = *arena_.node(id).as_intrinsic();  // a copy: the arena may grow below
    // Becomes a no-op once the budget is gone, so the branches below need no checks of their own.
    const auto child = [&](NodeId& n) {
      if (!budget_.exhausted) n = walk(n, bindings, depth + 1);
    };
    const auto text = [&](std::string& s) {
      if (budget_.exhausted) return;
      if (auto out = subst(s, bindings, id)) s = std::move(*out);
    };
    const auto named = [&](std::vector<NamedArg>& args) {
      for (auto& a : args) child(a.value);
    };
    const auto nodes = [&](std::vector<NodeId>& ids) {
      for (auto& n : ids) child(n);
    };

    if (auto* ref = std::get_if<IntrinsicFn::Ref>(&fn.value)) {
      // A loop variable takes precedence over a parameter or resource of the same name. A target
      // that is not itself a variable may still contain one, as in "Topic${N}", and is handled by
      // the substitution below.
      if (auto it = bindings.find(ref->target); it != bindings.end()) {
        if (!budget_.charge_text(it->second.size(), defects_, arena_.span(id), arena_.path(id))) return id;
        return append_like(id, Node::String{it->second});
      }
      text(ref->target);
      return append_like(id, Node(std::move(fn)));
    }
    if (auto* sub = std::get_if<IntrinsicFn::Sub>(&fn.value)) {
      text(sub->template_text);
      if (sub->variables) {
        for (auto& v : *sub->variables) {
          text(v.name);
          child(v.value);
        }
      }
      // With X as "a", "${!Name}-${X}" becomes "${!Name}-a"; no placeholder remains, so the result
      // is the string "${Name}-a". This also applies outside loops, where a Sub without
      // placeholders is turned into text.
      if ((!sub->variables || sub->variables->empty()) && !has_placeholder(sub->template_text)) {
        return append_like(id, Node::String{unescape_literals(sub->template_text)});
      }
      return append_like(id, Node(std::move(fn)));
    }
    std::visit(
        [&](auto& f) {
          using T = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<T, IntrinsicFn::GetAtt>) {
            text(f.resource);
            text(f.attribute);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Join>) {
            child(f.delimiter);
            child(f.list);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Select>) {
            child(f.index);
            child(f.list);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::If> || std::is_same_v<T, IntrinsicFn::IfInline>) {
            // The two forms of If differ in their condition: a name, which is substituted as text,
            // or an inline expression, which is walked as a node.
            if constexpr (std::is_same_v<T, IntrinsicFn::IfInline>) {
              child(f.condition);
            } else {
              text(f.condition);
            }
            child(f.if_true);
            child(f.if_false);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::FindInMap>) {
            child(f.map_name);
            child(f.top_level_key);
            child(f.second_level_key);
            if (f.default_value) child(*f.default_value);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Split>) {
            child(f.delimiter);
            child(f.source);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Cidr>) {
            child(f.ip_block);
            child(f.count);
            child(f.cidr_bits);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Base64> || std::is_same_v<T, IntrinsicFn::GetAZs> ||
                               std::is_same_v<T, IntrinsicFn::ImportValue> ||
                               std::is_same_v<T, IntrinsicFn::ToJsonString> ||
                               std::is_same_v<T, IntrinsicFn::Length>) {
            child(f.value);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::GetStackOutput>) {
            named(f.args);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Transform>) {
            named(f.parameters);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::And> || std::is_same_v<T, IntrinsicFn::Or>) {
            nodes(f.conditions);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Not>) {
            child(f.condition);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::Equals> || std::is_same_v<T, IntrinsicFn::Contains> ||
                               std::is_same_v<T, IntrinsicFn::EachMemberEquals> ||
                               std::is_same_v<T, IntrinsicFn::EachMemberIn>) {
            child(f.left);
            child(f.right);
          } else if constexpr (std::is_same_v<T, IntrinsicFn::ForEach>) {
            child(f.collection);
            child(f.output);
          }
          // Ref and Sub are handled above; ValueOf, ValueOfAll and RefAll hold texts only.
        },
        fn.value);
    return append_like(id, Node(std::move(fn)));
  }

  // A "${" not immediately followed by "!" (one at the very end counts).
  static bool has_placeholder(const std::string& s) {
    std::size_t pos = 0;
    while ((pos = s.find("${", pos)) != std::string::npos) {
      // The size test comes first so that a "${" ending the text is not read past.
      if (pos + 2 >= s.size() || s[pos + 2] != '!') return true;
      pos += 2;
    }
    return false;
  }

  // Turns "${!Name}" into "${Name}". The search resumes after the "!", so the "${" just written is
  // not examined again.
  static std::string unescape_literals(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
      const std::size_t hit = s.find("${!", pos);
      if (hit == std::string::npos) break;
      out.append(s, pos, hit - pos);
      out.append("${");
      pos = hit + 3;
    }
    out.append(s, pos, std::string::npos);
    return out;
  }

  Arena& arena_;
  std::vector<ParseDefect>& defects_;
  // This id and mappings_ may be NO_NODE when the template lacks the section; the collection
  // lookups then give nothing.
  NodeId parameters_;
  NodeId mappings_;
  // Lives as long as the Expander, so work done in one section reduces what is left for the next.
  ExpansionBudget budget_;
};

}  // namespace

// charge and charge_text return early when the flag is already set, so the defect is recorded once
// however many calls follow.
void ExpansionBudget::exhaust(std::vector<ParseDefect>& defects, SourceSpan span, std::string_view path) {
  exhausted = true;
  defects.push_back(transform_error(
      fmt::format("Fn::ForEach expansion budget exceeded (deterministic work limit: {}); no partial "
                  "transformed section was applied",
                  limit),
      span, path));
}

// With one step remaining, this call succeeds and the next one fails and exhausts the budget.
bool ExpansionBudget::charge(std::vector<ParseDefect>& defects, SourceSpan span, std::string_view path) {
  if (exhausted) return false;
  if (remaining > 0) {
    --remaining;
    return true;
  }
  exhaust(defects, span, path);
  return false;
}

// Text that exactly fills the remaining bytes still fits. A refused charge does not reduce
// text_remaining, but it ends the expansion all the same.
bool ExpansionBudget::charge_text(std::size_t bytes, std::vector<ParseDefect>& defects, SourceSpan span,
                                  std::string_view path) {
  if (exhausted) return false;
  if (bytes <= text_remaining) {
    text_remaining -= bytes;
    return true;
  }
  exhaust(defects, span, path);
  return false;
}

ParseDefect transform_error(std::string_view detail, SourceSpan span, std::string_view path) {
  return make_parse_defect_at("E0001", fmt::format("Error transforming template: {}", detail), span, path);
}

bool has_language_extensions(const std::vector<std::string>& transforms) {
  return std::find(transforms.begin(), transforms.end(), LANGUAGE_EXTENSIONS_TRANSFORM) != transforms.end();
}

// Fills in both placeholder forms for each variable in scope. Variables are applied one after
// another to the growing text, so a value inserted early is itself searched for variables that
// come later in the map. A null `overflow` is accepted, in which case a cut-short result is not
// signalled.
std::string substitute_string(std::string_view text, const Bindings& bindings, std::size_t max_bytes,
                              bool* overflow) {
  if (bindings.empty() || (text.find("${") == std::string_view::npos && text.find("&{") == std::string_view::npos))
    return std::string(text);
  std::string out(text);
  bool over = false;
  for (const auto& [ident, value] : bindings) {
    out = replace_all(out, "${" + ident + "}", value, max_bytes, over);
    if (over) break;
    // The "&{X}" form inserts the value with everything but ASCII letters and digits removed, so
    // "us-east-1" becomes "useast1".
    std::string compact;
    for (char c : value)
      if (is_alnum(static_cast<unsigned char>(c))) compact.push_back(c);
    out = replace_all(out, "&{" + ident + "}", compact, max_bytes, over);
    if (over) break;
  }
  if (overflow != nullptr) *overflow = over;
  return out;
}

// Finds the values a loop runs over, trying a literal list, a Ref to an outer loop variable, a
// parameter's declaration and a mapping in that order. A source that resolves to an empty list is
// returned as it is and makes the loop produce nothing.
std::vector<std::string> resolve_collection(const Arena& arena, NodeId collection, const Bindings& bindings,
                                            NodeId parameters, NodeId mappings) {
  const Node& node = arena.node(collection);
  if (const auto* arr = node.as_array()) {
    std::vector<std::string> out;
    out.reserve(arr->items.size());
    for (std::size_t i = 0; i < arr->items.size(); ++i) {
      const Node& el = arena.node(arr->items[i]);
      if (const auto* n = el.get_if<Node::Int>()) {
        out.push_back(std::to_string(n->value));
      } else if (const std::string* s = el.as_string()) {
        out.push_back(substitute_string(*s, bindings));
      } else if (const std::string* v = bound_ref(el, bindings)) {
        out.push_back(*v);
      } else {
        // An item that cannot be read still takes its place under a name built from its index, so
        // the number of iterations matches the list: if the third item is unreadable it becomes
        // "ForEachValue2".
        out.push_back(fmt::format("ForEachValue{}", i));
      }
    }
    return out;
  }
  if (const std::string* v = bound_ref(node, bindings)) return {*v};
  if (const IntrinsicFn* fn = node.as_intrinsic()) {
    if (const auto* ref = fn->get_if<IntrinsicFn::Ref>()) {
      if (auto list = collection_from_parameter(arena, ref->target, parameters)) return std::move(*list);
    } else if (const auto* fim = fn->get_if<IntrinsicFn::FindInMap>()) {
      if (auto list = collection_from_mapping(arena, *fim, mappings)) return std::move(*list);
    }
  }
  // For an unresolved collection the body is expanded twice with made-up values, so its contents
  // still appear in the result.
  return {"ForEachValue0", "ForEachValue1"};
}

namespace {

// Gives each path of an expanded section's entries that has no span yet the span of the node now
// at it, which for what a loop made is where the loop body was written: a finding on an expanded
// resource, or on one of its properties, points at the body, not at the section, and a made
// resource takes the body's place among the written ones (the resources one body makes share
// it). The walk keeps its own stack; functions are not entered (a finding inside one points at
// the property that holds it).
void span_expanded_section(TemplateIR& ir, NodeId section, std::string_view name) {
  PathTable& paths = ir.arena.paths();
  struct Item {
    NodeId node;
    PathId path;
    bool is_section;
  };
  // The section itself is marked so that it is passed through without being given a span.
  std::vector<Item> stack{{section, paths.member(ROOT_PATH, name), true}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (!ir.arena.contains(item.node)) continue;
    // This reference stays good through the iteration because the loop adds paths and spans but
    // allocates no nodes.
    const SpannedNode& slot = ir.arena.get(item.node);
    if (!item.is_section) {
      // A node a loop made keeps the path where it was written, and that path its span.
      SourceSpan span = slot.span;
      if (span.is_none()) {
        if (const SourceSpan* authored = ir.spans.find(slot.path)) span = *authored;
      }
      // Existing spans win, so entries that were written out keep their own position.
      if (!span.is_none()) ir.spans.insert_if_absent(item.path, span);
    }
    if (const auto* object = slot.node.get_if<Node::Object>()) {
      // Paths are built from the expanded keys and positions, not from the path stored in the
      // node, which still names the place in the loop body.
      for (const auto& m : object->members) stack.push_back({m.value, paths.member(item.path, m.key), false});
    } else if (const auto* array = slot.node.get_if<Node::Array>()) {
      for (std::size_t i = 0; i < array->items.size(); ++i)
        stack.push_back({array->items[i], paths.index(item.path, i), false});
    }
  }
}

}  // namespace

// Expands the sections in place and returns the defects found. Defects do not mean nothing
// changed: duplicates and malformed loops are reported while the rest is applied.
std::vector<ParseDefect> expand_foreach_sections(TemplateIR& ir) {
  std::vector<ParseDefect> defects;
  Expander expander(ir.arena, defects, ir.parameters, ir.mappings);
  // Mappings come before Resources and Outputs, and the section keeps its id when replaced, so
  // loops in those two look up their values in the already expanded mappings.
  const std::pair<NodeId, std::string_view> sections[] = {
      {ir.conditions, "Conditions"}, {ir.mappings, "Mappings"}, {ir.resources, "Resources"}, {ir.outputs, "Outputs"}};
  for (const auto& [section, name] : sections) {
    if (section == NO_NODE || !ir.arena.contains(section)) continue;
    const NodeId rebuilt = expander.walk(section, Bindings{}, 0);
    // Leaves this section and the ones after it unexpanded; sections finished earlier keep their
    // expansion.
    if (expander.exhausted()) break;
    if (rebuilt != section) {
      // Copied out first because get returns a reference into the same arena that set writes to.
      SpannedNode copy = ir.arena.get(rebuilt);
      ir.arena.set(section, std::move(copy));
      span_expanded_section(ir, section, name);
    }
  }
  return defects;
}

}  // namespace formwork::template_model::transforms
