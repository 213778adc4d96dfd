/*
 * Splits a parsed template's root object into its named sections, then packs them with the
 * builder's results into one `TemplateIR`. `TemplateSections::extract` only reads: it records node
 * ids and copies the header texts, leaving a field empty when a value has the wrong kind.
 * `into_ir` goes back to the root node to tell a wrong kind from an absent key, and reports the
 * former as defects. Both steps must work on the same arena, because the sections hold bare node
 * ids into it.
 */
#include "formwork/template_model/parser/sections.hpp"

#include <fmt/format.h>

namespace formwork::template_model::parser {

namespace {

const Node::Object* object_at(const Arena& arena, NodeId id) { return arena.node(id).as_object(); }

// Copies the text, so the result doesn't depend on the arena's lifetime; a node that isn't a
// string gives nullopt.
std::optional<std::string> string_at(const Arena& arena, NodeId id) {
  auto s = arena.as_str(id);
  return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
}

// The first member with the key, as (id, present).
std::optional<NodeId> first_member(const Node::Object& obj, std::string_view key) { return obj.find(key); }

}  // namespace

// Accepts a single name, a single object with a `Name`, or a list mixing both. Entries that yield
// no string are skipped silently, since `into_ir` reports them: `["A", {"Name": "B"}, 5]` gives A
// and B. Order and duplicates are kept.
std::vector<std::string> extract_transforms(const Arena& arena, NodeId transform) {
  std::vector<std::string> out;
  const Node& n = arena.node(transform);
  if (const std::string* s = n.as_string()) {
    out.push_back(*s);
  } else if (const auto* arr = n.as_array()) {
    for (NodeId item : arr->items) {
      const Node& e = arena.node(item);
      if (const std::string* es = e.as_string()) {
        out.push_back(*es);
      } else if (const auto* obj = e.as_object()) {
        if (auto name = first_member(*obj, "Name"))
          if (auto t = string_at(arena, *name)) out.push_back(std::move(*t));
      }
    }
  } else if (const auto* obj = n.as_object()) {
    if (auto name = first_member(*obj, "Name"))
      if (auto t = string_at(arena, *name)) out.push_back(std::move(*t));
  }
  return out;
}

TemplateSections TemplateSections::extract(const Arena& arena, NodeId root) {
  TemplateSections s;
  s.root = root;
  // The `contains` test comes before the node is read. A root that is outside the arena or isn't
  // an object returns with only `root` set.
  const Node::Object* obj = arena.contains(root) ? object_at(arena, root) : nullptr;
  if (obj == nullptr) return s;
  // An absent section becomes NO_NODE, but a present one keeps its id whatever its kind, so
  // `Parameters: []` still has an id here.
  auto section = [obj](std::string_view key) { return first_member(*obj, key).value_or(NO_NODE); };
  s.parameters = section("Parameters");
  s.mappings = section("Mappings");
  s.conditions = section("Conditions");
  s.resources = section("Resources");
  s.outputs = section("Outputs");
  s.rules = section("Rules");
  s.metadata = section("Metadata");
  s.globals = section("Globals");
  if (auto v = first_member(*obj, "AWSTemplateFormatVersion")) s.format_version = string_at(arena, *v);
  if (auto d = first_member(*obj, "Description")) s.description = string_at(arena, *d);
  if (auto t = first_member(*obj, "Transform")) s.transforms = extract_transforms(arena, *t);
  // Takes every key in member order, including those that match no section above.
  s.top_level_keys.reserve(obj->members.size());
  for (const auto& m : obj->members) s.top_level_keys.push_back(m.key);
  return s;
}

// Returns 0 for an absent section, a non-object and an empty object alike, so the result can't
// tell these apart.
std::size_t section_size(const Arena& arena, NodeId id) {
  if (id == NO_NODE || !arena.contains(id)) return 0;
  const auto* obj = arena.node(id).as_object();
  return obj ? obj->members.size() : 0;
}

// The key does double duty: it finds the span by path text and becomes the defect's property path,
// which works because top-level sections have one-segment paths.
ParseDefect section_shape_defect(std::string_view rule_id, std::string message, std::string_view key,
                                 const SpanMap& spans) {
  return make_defect(rule_id, std::move(message), span_at(spans, key), std::nullopt, std::string(key));
}

ParseDefect section_shape_defect_at(std::string message, PathId node_path, const SpanMap& spans) {
  ParseDefect d;
  d.rule_id = "E1005";
  d.message = std::move(message);
  // Tries the node's own span first, then that of the whole `Transform` section, then none. The
  // property path stays `Transform` in each case, so only the span singles out a list entry.
  if (const SourceSpan* sp = spans.find(node_path)) {
    d.span = *sp;
  } else {
    d.span = spans.get("Transform").value_or(SourceSpan::none());
  }
  d.property_path = "Transform";
  d.phase = DefectPhase::Parse;
  return d;
}

// Adds one defect per problem instead of stopping at the first: `{"Name": 5, "Foo": 1}` yields one
// for the kind of `Name` and one for the unknown `Foo`.
void validate_transform_object(const Arena& arena, NodeId object, const SpanMap& spans,
                               std::vector<ParseDefect>& out) {
  const Node::Object* obj = object_at(arena, object);
  if (obj == nullptr) return;
  auto name = first_member(*obj, "Name");
  if (!name) {
    // A missing member has no node to point at, so the enclosing object's path is used.
    out.push_back(section_shape_defect_at(
        fmt::format("Transform object is missing required '{}' property", "Name"), arena.path_id(object), spans));
  } else if (!arena.node(*name).as_string()) {
    out.push_back(section_shape_defect_at(
        fmt::format("Transform '{}' must be a string, got {}", "Name", node_kind_name(arena.node(*name))),
        arena.path_id(*name), spans));
  }
  for (const auto& m : obj->members) {
    if (m.key == "Name") continue;
    if (m.key == "Parameters") {
      // Only the kind of `Parameters` is checked; its contents pass through unexamined.
      if (!arena.node(m.value).as_object())
        out.push_back(section_shape_defect_at(
            fmt::format("Transform '{}' must be an object, got {}", "Parameters", node_kind_name(arena.node(m.value))),
            arena.path_id(m.value), spans));
      continue;
    }
    out.push_back(section_shape_defect_at(
        fmt::format("Transform object has unknown property '{}' - expected one of '{}', '{}'", m.key, "Name",
                    "Parameters"),
        arena.path_id(m.value), spans));
  }
}

// Consumes both arguments. All checks run first, while the arena and spans still belong to the
// builder, and their defects wait in `found` until the IR exists.
TemplateIR TemplateSections::into_ir(TemplateSections sections, Builder builder) {
  std::vector<ParseDefect> found;
  const Arena& arena = builder.arena;
  const Node::Object* root = arena.contains(sections.root) ? object_at(arena, sections.root) : nullptr;
  if (root != nullptr) {
    static constexpr std::pair<std::string_view, std::string_view> SHAPES[] = {
        {"Parameters", "E2001"}, {"Mappings", "E7001"}, {"Conditions", "E8001"}, {"Outputs", "E6003"}};
    for (const auto& [key, rule] : SHAPES) {
      auto v = first_member(*root, key);
      // An absent section passes; only a present value of the wrong kind is a defect.
      if (v && !arena.node(*v).as_object())
        found.push_back(section_shape_defect(
            rule, fmt::format("{} section must be an object, got {}", key, node_kind_name(arena.node(*v))), key,
            builder.spans));
    }
    if (auto v = first_member(*root, "Description"); v && !arena.node(*v).as_string())
      found.push_back(section_shape_defect(
          "F1004", fmt::format("Description must be a string, got {}", node_kind_name(arena.node(*v))),
          "Description", builder.spans));
    if (auto v = first_member(*root, "AWSTemplateFormatVersion"); v && !arena.node(*v).as_string())
      found.push_back(section_shape_defect("F0002",
                                           fmt::format("AWSTemplateFormatVersion must be '{}', got {}", "2010-09-09",
                                                       node_kind_name(arena.node(*v))),
                                           "AWSTemplateFormatVersion", builder.spans));
    if (auto v = first_member(*root, "Transform")) {
      const Node& t = arena.node(*v);
      if (t.as_string()) {
        // a single transform name
      } else if (const auto* arr = t.as_array()) {
        for (NodeId item : arr->items) {
          const Node& e = arena.node(item);
          if (e.as_string()) continue;
          if (e.as_object()) {
            validate_transform_object(arena, item, builder.spans, found);
            continue;
          }
          // The doubled braces are fmt escapes and print as single ones.
          found.push_back(section_shape_defect_at(
              fmt::format("Transform entry must be a transform name or a {{Name, Parameters}} object, got {}",
                          node_kind_name(e)),
              arena.path_id(item), builder.spans));
        }
      } else if (t.as_object()) {
        validate_transform_object(arena, *v, builder.spans, found);
      } else {
        found.push_back(section_shape_defect(
            "E1005",
            fmt::format("Transform must be a transform name, a list of transforms, or a {{Name, Parameters}} "
                        "object, got {}",
                        node_kind_name(t)),
            "Transform", builder.spans));
      }
    }
  }

  // Empties the builder's arena and spans into the IR. `arena` and `root` still refer to the
  // builder's side, so any check that reads nodes has to stay above this line.
  TemplateIR ir(std::move(builder.arena), std::move(builder.node_ids), std::move(builder.spans));
  ir.defects = std::move(builder.defects);
  ir.finding_bound_reached = builder.finding_bound_reached;
  // Shape defects follow the builder's own, and adding them leaves `finding_bound_reached` as the
  // builder set it.
  for (auto& d : found) ir.defects.push_back(std::move(d));
  ir.transforms = std::move(sections.transforms);
  ir.top_level_keys = std::move(sections.top_level_keys);
  ir.format_version = std::move(sections.format_version);
  ir.description = std::move(sections.description);
  ir.root = sections.root;
  ir.parameters = sections.parameters;
  ir.mappings = sections.mappings;
  ir.conditions = sections.conditions;
  ir.resources = sections.resources;
  ir.outputs = sections.outputs;
  ir.rules = sections.rules;
  ir.metadata = sections.metadata;
  ir.globals = sections.globals;
  return ir;
}

}  // namespace formwork::template_model::parser
