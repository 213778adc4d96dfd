/*
 * Applies additional resource schemas on top of a store's compiled schemas. checked_overlay vets
 * the raw JSON by itself, compiles it and marks it; apply_overlay then adds it as a new type, or
 * merges it into a copy of the stored schema and replaces that schema once the result passes.
 * OverlayBatch does the same for the first merge into a type, then merges later overlays in place
 * and rechecks only the reference chains they can change. A batch leaves the Ref and GetAtt types
 * alone until finish, which has to follow the last apply. Locations are kept as PathArena indexes
 * and rendered when reported.
 */
#include "formwork/schema_validator/overlay.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <unordered_map>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "formwork/common/json_member.hpp"
#include "formwork/common/log.hpp"
#include "formwork/common/text.hpp"
#include "formwork/data_source/schema/additional_schema_source.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/schema_validator/compiled_schema_store.hpp"
#include "formwork/schema_validator/path_arena.hpp"
#include "formwork/schema_validator/validate/resource_walk.hpp"
#include "formwork/patterns/ecma_pattern.hpp"

namespace formwork::schema_validator {

// The kind decides which other fields carry meaning: TooDeep prints count as the depth limit,
// RefChainTooLong prints it as a number of hops, DefinitionCycle prints chain, and MissingTypeName
// uses no other field. Code that builds an error has to fill the fields its case formats here.
std::string SchemaOverlayError::message() const {
  switch (kind) {
    case Kind::MissingTypeName:
      return "Additional schema is missing a resource type name (no explicit type name and none "
             "in the schema)";
    case Kind::NotAnObject:
      return fmt::format(
          "Invalid additional schema for '{}': expected a JSON object describing a "
          "CloudFormation resource provider schema",
          type_name);
    case Kind::TooDeep:
      return fmt::format(
          "Invalid additional schema for '{}': nested deeper than the supported limit of {} "
          "levels",
          type_name, count);
    case Kind::Unsupported:
      return fmt::format(
          "Invalid additional schema for '{}': {} at '{}'. Applying it would validate less "
          "than the schema states",
          type_name, what, path);
    case Kind::StatesNothing:
      return fmt::format(
          "Invalid additional schema for '{}': the schema states no properties, definitions or "
          "constraints, so applying it would have no effect",
          type_name);
    case Kind::DefinitionCycle:
      return fmt::format(
          "Invalid additional schema for '{}': definitions reference each other in a cycle ({})",
          type_name, fmt::join(chain, " -> "));
    case Kind::RefChainTooLong:
      return fmt::format(
          "Invalid additional schema for '{}': the '$ref' chain starting at definition '{}' is "
          "{} hops long, more than the {} that can be resolved, so the constraints at the end "
          "of it would not be enforced",
          type_name, definition, count, OVERLAY_REF_CHAIN_LIMIT);
    case Kind::EnumConflict:
      return fmt::format(
          "Invalid additional schema for '{}': property '{}' would carry both a case-sensitive "
          "and a case-insensitive list of allowed values",
          type_name, path);
    case Kind::DanglingReference:
      return fmt::format(
          "Invalid additional schema for '{}': after every overlay was applied, '{}' still "
          "references '#/definitions/{}', which no overlay defines, so nothing would constrain "
          "it",
          type_name, path, definition);
  }
  return {};
}

namespace overlay {

namespace {

using data_source::compiled_schema::ConditionSchema;
using data_source::compiled_schema::IfThenElse;
using data_source::compiled_schema::NameList;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;

constexpr std::string_view OVERLAY_LOG_TARGET = "schema_validator::overlay";

// What a raw node is to the walk: a property schema (a member of "properties",
// "patternProperties" or "definitions", or "items"), a composition branch or conditional
// branch, or a part of a conditional's test, which the conditional matcher reads.
enum class Role : std::uint8_t { Property, Branch, Condition };

// One raw node waiting to be checked. path is an index into the checker's PathArena, and node
// points into the caller's document, which must stay unchanged during the walk.
struct Node {
  std::int32_t path;
  const Json* node;
  Role role;
};

SchemaOverlayError unsupported(std::string_view type_name, std::string path, std::string what) {
  return SchemaOverlayError{.kind = SchemaOverlayError::Kind::Unsupported,
                            .type_name = std::string(type_name),
                            .path = std::move(path),
                            .what = std::move(what)};
}

// ---- keyword sets ----

bool in(std::string_view key, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), key) != set.end();
}

// Keys that keys_outside accepts on top of the set it is given, so a branch with "title" beside
// "type" passes.
constexpr std::string_view ANNOTATIONS[] = {
    "title", "default", "examples", "$comment", "description", "insertionOrder", "relationshipRef",
    "markdownDescription"};
// Keywords that are refused rather than dropped: reject_unrepresented_keywords names them on plain
// nodes, and check_supported names them when they stand beside a "$ref".
constexpr std::string_view UNREPRESENTED[] = {
    "contains", "minContains", "maxContains", "propertyNames", "additionalItems",
    "unevaluatedProperties"};
// Keywords allowed in allOf, anyOf and oneOf entries and in the then and else parts of a
// conditional allOf entry. A key outside this set and the annotations makes the overlay invalid.
constexpr std::string_view BRANCH_KEYWORDS[] = {
    "$ref", "type", "enum", "enumCaseInsensitive", "not", "const", "pattern", "format",
    "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "minLength",
    "maxLength", "minItems", "maxItems", "uniqueItems", "minProperties", "maxProperties",
    "required", "properties", "additionalProperties", "patternProperties", "items", "allOf",
    "anyOf", "oneOf", "dependentRequired", "dependentExcluded", "requiredOr", "requiredXor", "if",
    "then", "else", "dependencies"};
// An allOf entry that holds "if" may state nothing else but its branches: a "type" beside the "if"
// is refused.
constexpr std::string_view CONDITIONAL_ENTRY_KEYWORDS[] = {"if", "then",
                                                                                "else"};
// The test of a conditional accepts far less than a branch does. A "pattern" directly under "if"
// is refused, while the same keyword under "if.properties.Name" is allowed by the next set.
constexpr std::string_view CONDITION_KEYWORDS[] = {"type", "required",
                                                                        "properties"};
constexpr std::string_view CONDITION_PROPERTY_KEYWORDS[] = {
    "not", "$ref", "type", "enum", "const", "pattern", "required", "minItems", "maxItems",
    "minLength", "maxLength", "minProperties", "maxProperties"};
constexpr std::string_view ENUM_ONLY[] = {"enum"};
// Goes beyond the type names of JSON Schema: "float" and "double" are accepted as well.
constexpr std::string_view TYPE_NAMES[] = {
    "null", "boolean", "integer", "number", "float", "double", "string", "array", "object"};

// The keys of `node` outside `allowed` and the annotations, in document order,
// joined by "', '"; empty when there are none.
std::string keys_outside(const Json& node, std::span<const std::string_view> allowed) {
  std::string out;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& key = it.key();
    if (in(key, allowed) || in(key, ANNOTATIONS)) continue;
    // The separator carries the inner quotes and the caller's message supplies the outer pair, so
    // the keys a and b print as 'a', 'b'.
    if (!out.empty()) out += "', '";
    out += key;
  }
  return out;
}

// An empty array passes. Callers that need at least one entry test for that themselves, and
// "required": [] stays legal, which lets an overlay clear a stored list.
bool is_string_array(const Json& v) {
  return std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}

// ---- the raw walk ----

class RawChecker {
 public:
  // Keeps a view of the type name and a reference to the arena, so both must outlive the checker.
  RawChecker(std::string_view type_name, PathArena& arena) : type_name_(type_name), arena_(arena) {}

  // Walks the raw overlay and returns the first construct found that the compiled form could not
  // carry or enforce, or nothing when there is none. The root is checked before the loop because
  // it obeys other rules: direct conditionals, "$ref" and non-empty "patternProperties" are
  // refused there.
  std::optional<SchemaOverlayError> check_supported(const Json& root) {
    // The root itself is not put on the stack, so the loop sees only nodes below it. Branch is
    // passed as its role because it is neither a property nor part of a conditional's test.
    push_schema_children(PathArena::ROOT, root, Role::Branch);
    if (root.is_object()) {
      if (auto e = validate_keyword_types(PathArena::ROOT, root)) return e;
      if (auto e = reject_unrepresented_keywords(PathArena::ROOT, root)) return e;
      if (auto e = reject_direct_if_then_else(true, root)) return e;
      if (auto e = reject_resource_level_keywords(root)) return e;
    }
    while (!stack_.empty()) {
      // Copied rather than bound by reference: pop_back destroys the element, and
      // push_schema_children may reallocate the stack later in the same round.
      auto [path, node_ptr, role] = stack_.back();
      stack_.pop_back();
      const Json& node = *node_ptr;
      if (!node.is_object()) continue;
      const Json* ref = json_member(node, "$ref");
      if (ref != nullptr) {
        if (!ref->is_string()) return fail(path, "'$ref' must be a string");
        const auto& target = ref->get_ref<const std::string&>();
        // A definition is named by the rest of the pointer; a pointer into a definition
        // (".../A/properties/B") names no definition.
        constexpr std::string_view prefix = "#/definitions/";
        // The prefix is 14 characters long. "#/definitions/Tag" leaves "Tag" and passes;
        // "#/properties/Tag" fails the first test; "#/definitions/Tag/items" fails the second,
        // because "Tag/items" holds a slash.
        if (!std::string_view(target).starts_with(prefix) ||
            std::string_view(target).substr(prefix.size()).find('/') != std::string_view::npos) {
          return fail(path, fmt::format("'$ref' target '{}' is not '#/definitions/<name>'", target));
        }
        // A node with a "$ref" is tested here for the unrepresented keywords and skips the general
        // test below, so the message can say that they stand beside a "$ref". Other keywords
        // beside it still go through the type checks.
        std::string beside;
        for (auto it = node.begin(); it != node.end(); ++it) {
          if (!in(it.key(), UNREPRESENTED)) continue;
          if (!beside.empty()) beside += "', '";
          beside += it.key();
        }
        if (!beside.empty()) {
          return fail(path, fmt::format("'{}' beside a '$ref' has no representation in the "
                                        "compiled schema model",
                                        beside));
        }
      }
      if (const Json* items = json_member(node, "items"); items != nullptr && !items->is_object()) {
        return fail(path, "'items' must be a single schema object; tuple form is not supported");
      }
      if (ref == nullptr) {
        if (auto e = reject_unrepresented_keywords(path, node)) return e;
      }
      if (const Json* type = json_member(node, "type")) {
        if (auto e = check_type(path, *type)) return e;
      }
      // Has to pass before the children are pushed. push_schema_children skips maps and lists of
      // the wrong shape without a word, so a malformed "properties" or "allOf" would otherwise go
      // unreported.
      if (auto e = validate_keyword_types(path, node)) return e;
      if (auto e = reject_direct_if_then_else(false, node)) return e;
      if (auto e = reject_unenforced_property_keywords(path, node, role)) return e;
      push_schema_children(path, node, role);
    }
    return std::nullopt;
  }

 private:
  // Renders the path at once, since the index means nothing without the arena it belongs to.
  SchemaOverlayError fail(std::int32_t path, std::string what) const {
    return unsupported(type_name_, arena_.render(path), std::move(what));
  }

  // Segments below the first level carry their own leading dot. Under the root "properties.Tags"
  // is stored as it is, and "items" below it becomes ".items", which reads "properties.Tags.items"
  // when joined.
  std::int32_t child(std::int32_t parent, std::string segment) {
    if (parent != PathArena::ROOT) segment.insert(0, ".");
    return arena_.add(parent, std::move(segment));
  }

  // Pushes the child schemas of a node whose role is `role`; below a conditional's test
  // everything is part of that test.
  void push_schema_children(std::int32_t path, const Json& node, Role role) {
    if (!node.is_object()) return;
    // Condition is inherited by everything below it, so a property inside an "if" is not held to
    // the limits for properties that are checked against a value.
    const auto as = [role](Role r) { return role == Role::Condition ? Role::Condition : r; };
    for (std::string_view keyword : {"properties", "definitions", "patternProperties"}) {
      const Json* map = json_member(node, keyword);
      if (map == nullptr || !map->is_object()) continue;
      for (auto it = map->begin(); it != map->end(); ++it) {
        stack_.push_back({child(path, fmt::format("{}.{}", keyword, it.key())), &*it, as(Role::Property)});
      }
    }
    if (const Json* items = json_member(node, "items")) stack_.push_back({child(path, "items"), items, as(Role::Property)});
    for (std::string_view keyword : {"allOf", "anyOf", "oneOf"}) {
      const Json* list = json_member(node, keyword);
      if (list == nullptr || !list->is_array()) continue;
      // The index becomes part of the path: the second allOf entry of the property Tags is
      // reported as "properties.Tags.allOf[1]".
      for (std::size_t i = 0; i < list->size(); ++i) {
        stack_.push_back({child(path, fmt::format("{}[{}]", keyword, i)), &(*list)[i], as(Role::Branch)});
      }
    }
    for (std::string_view keyword : {"if", "then", "else"}) {
      if (const Json* v = json_member(node, keyword)) {
        // Only "if" starts a condition. "then" and "else" are branches, unless the whole
        // conditional already lies inside a test.
        stack_.push_back({child(path, std::string(keyword)), v, keyword == "if" ? Role::Condition : as(Role::Branch)});
      }
    }
  }

  // Keywords the resource level of the compiled form has no place for (an empty set of
  // pattern properties states nothing).
  std::optional<SchemaOverlayError> reject_resource_level_keywords(const Json& root) const {
    for (std::string_view k : {"$ref", "patternProperties", "minProperties", "maxProperties"}) {
      const Json* v = json_member(root, k);
      if (v != nullptr && !(k == "patternProperties" && v->empty())) {
        return fail(PathArena::ROOT, fmt::format("'{}' at the resource level has no representation in the "
                                                 "compiled schema model",
                                                 k));
      }
    }
    return std::nullopt;
  }

  // Keywords of a property schema that validation does not enforce there: counts of an
  // object's keys, and alternatives for an array value.
  std::optional<SchemaOverlayError> reject_unenforced_property_keywords(std::int32_t path, const Json& node,
                                                                        Role role) const {
    // These limits concern properties, definitions and items. Composition branches may still state
    // "minProperties", which is one of the BRANCH_KEYWORDS.
    if (role != Role::Property) return std::nullopt;
    for (std::string_view k : {"minProperties", "maxProperties"}) {
      if (node.contains(k)) return fail(path, fmt::format("'{}' is not enforced on a property", k));
    }
    // A node counts as array-valued if it has "items", if its type is "array", or if "array" is
    // one of several types. So "type": ["string", "array"] with a "oneOf" is refused, while
    // "type": "string" with a "oneOf" passes.
    bool array_valued = node.contains("items");
    if (const Json* type = json_member(node, "type")) {
      if (type->is_string()) array_valued = array_valued || *type == "array";
      if (type->is_array()) array_valued = array_valued || std::find(type->begin(), type->end(), Json("array")) != type->end();
    }
    if (!array_valued) return std::nullopt;
    for (std::string_view k : {"anyOf", "oneOf"}) {
      if (node.contains(k)) return fail(path, fmt::format("'{}' is not enforced on an array-valued property", k));
    }
    return std::nullopt;
  }

  std::optional<SchemaOverlayError> check_type(std::int32_t path, const Json& type) const {
    if (type.is_string()) {
      const auto& name = type.get_ref<const std::string&>();
      if (!in(name, TYPE_NAMES)) return fail(path, fmt::format("unsupported property type '{}'", name));
      return std::nullopt;
    }
    // The emptiness test is needed here because is_string_array accepts an empty array, and a type
    // list without names would then pass.
    if (!type.is_array() || type.empty()) {
      return fail(path, "'type' must be a string or a non-empty array of strings");
    }
    if (!is_string_array(type)) return fail(path, "'type' must be a string or an array of strings");
    for (const auto& name : type) {
      const auto& text = name.get_ref<const std::string&>();
      if (!in(text, TYPE_NAMES)) return fail(path, fmt::format("unsupported property type '{}'", text));
    }
    return std::nullopt;
  }

  std::optional<SchemaOverlayError> reject_unrepresented_keywords(std::int32_t path,
                                                                  const Json& node) const {
    // Gathers the offending keywords of the node before failing, so that one message names them
    // together.
    std::string found;
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!in(it.key(), UNREPRESENTED)) continue;
      if (!found.empty()) found += "', '";
      found += it.key();
    }
    if (!found.empty()) {
      return fail(path, fmt::format("'{}' has no representation in the compiled schema model and "
                                    "would silently weaken the overlay",
                                    found));
    }
    // "not" survives only as a list of forbidden values. validate_keyword_types goes further and
    // refuses other constraints beside that "enum".
    if (const Json* n = json_member(node, "not"); n != nullptr && !(n->is_object() && n->contains("enum"))) {
      return fail(path, "'not' is only enforced when it contains an 'enum'; this form would "
                        "silently weaken the overlay");
    }
    return std::nullopt;
  }

  std::optional<SchemaOverlayError> reject_direct_if_then_else(bool is_root, const Json& node) const {
    // Below the root, direct conditionals are accepted and their parts are walked like other
    // children. A root with a "$ref" is left to reject_resource_level_keywords, which refuses the
    // "$ref" itself.
    if (!is_root || node.contains("$ref")) return std::nullopt;
    for (std::string_view keyword : {"if", "then", "else"}) {
      if (node.contains(keyword)) {
        return fail(PathArena::ROOT,
                    fmt::format("standalone '{}' is not supported at the root level; place "
                                "conditional logic inside an allOf array or at property level",
                                keyword));
      }
    }
    return std::nullopt;
  }

  // Checks the JSON type and shape of the keywords of this one node, and returns at the first
  // fault. Each test for the container comes before its entries are read, because the typed
  // accessors used on them throw on another JSON type. Nodes below are checked when the walk
  // reaches them.
  std::optional<SchemaOverlayError> validate_keyword_types(std::int32_t path, const Json& node) const {
    for (std::string_view k : {"required", "requiredOr", "requiredXor"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_array()) return fail(path, fmt::format("'{}' must be an array", k));
      if (!is_string_array(*v)) return fail(path, fmt::format("'{}' must be an array of strings", k));
    }
    for (std::string_view k : {"readOnlyProperties", "writeOnlyProperties", "createOnlyProperties",
                               "deprecatedProperties", "conditionalCreateOnlyProperties",
                               "primaryIdentifier"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_array()) return fail(path, fmt::format("'{}' must be an array", k));
      if (!is_string_array(*v)) return fail(path, fmt::format("'{}' must be an array of strings", k));
      for (const auto& e : *v) {
        std::string_view text = e.get_ref<const std::string&>();
        // "/properties/" has 12 characters, so the pointer must be at least 13 long to name
        // something: "/properties/A" passes and the bare prefix does not.
        if (!text.starts_with("/properties/") || text.size() <= 12) {
          return fail(path, fmt::format("'{}' entries must be JSON pointers below '/properties/'", k));
        }
      }
    }
    for (std::string_view k : {"enum", "enumCaseInsensitive"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_array()) return fail(path, fmt::format("'{}' must be an array", k));
      // An empty list of allowed values is refused, unlike an empty "required", which is a legal
      // way to state that nothing is required.
      if (v->empty()) return fail(path, fmt::format("'{}' must contain at least one value", k));
    }
    if (const Json* v = json_member(node, "not")) {
      if (!v->is_object()) return fail(path, "'not' must be an object containing an enum");
      const Json* e = json_member(*v, "enum");
      // Annotations beside the "enum" are tolerated because keys_outside skips them; another
      // constraint, such as "type", fails the overlay.
      if (e == nullptr || !keys_outside(*v, ENUM_ONLY).empty()) {
        return fail(path, "'not' is only supported when it contains an enum");
      }
      if (!e->is_array()) return fail(path, "'not.enum' must be an array");
      if (e->empty()) return fail(path, "'not.enum' must contain at least one value");
    }
    for (std::string_view k : {"dependentRequired", "dependentExcluded"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_object()) return fail(path, fmt::format("'{}' must be an object", k));
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it->is_array()) return fail(path, fmt::format("'{}.{}' must be an array", k, it.key()));
        if (!is_string_array(*it)) {
          return fail(path, fmt::format("'{}.{}' must be an array of strings", k, it.key()));
        }
      }
    }
    for (std::string_view k : {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"}) {
      const Json* v = json_member(node, k);
      if (v != nullptr && !v->is_number()) return fail(path, fmt::format("'{}' must be a number", k));
    }
    if (const Json* v = json_member(node, "multipleOf")) {
      if (!v->is_number()) return fail(path, "'multipleOf' must be a number");
      // Written as a negated comparison so that zero and negative numbers both fail; 0.5 passes.
      if (!(v->get<double>() > 0)) return fail(path, "'multipleOf' must be a positive number");
    }
    if (const Json* v = json_member(node, "dependencies")) {
      if (!v->is_object()) return fail(path, "'dependencies' must be an object");
      for (auto it = v->begin(); it != v->end(); ++it) {
        // The object form is tested first to give it a message of its own; it is valid JSON Schema
        // but has no compiled counterpart. What remains must be an array of property names.
        if (it->is_object()) {
          return fail(path, fmt::format("'dependencies.{}' is a schema-form dependency which has "
                                        "no representation in the compiled model",
                                        it.key()));
        }
        if (!it->is_array()) {
          return fail(path, fmt::format("'dependencies.{}' must be an array or object", it.key()));
        }
        if (!is_string_array(*it)) {
          return fail(path, fmt::format("'dependencies.{}' array items must be strings", it.key()));
        }
      }
    }
    for (std::string_view k :
         {"minLength", "maxLength", "minItems", "maxItems", "minProperties", "maxProperties"}) {
      const Json* v = json_member(node, k);
      // The parser stores 5 as an unsigned number, -1 as a signed one and 5.0 as floating point,
      // so the last two are refused. A document built in code from a signed 5 is refused as well.
      if (v != nullptr && !v->is_number_unsigned()) {
        return fail(path, fmt::format("'{}' must be a non-negative integer", k));
      }
    }
    for (std::string_view k : {"additionalProperties", "uniqueItems"}) {
      const Json* v = json_member(node, k);
      if (v != nullptr && !v->is_boolean()) return fail(path, fmt::format("'{}' must be a boolean", k));
    }
    for (std::string_view k :
         {"pattern", "format", "replacementStrategy", "documentationUrl", "sourceUrl"}) {
      const Json* v = json_member(node, k);
      if (v != nullptr && !v->is_string()) return fail(path, fmt::format("'{}' must be a string", k));
    }
    if (const Json* v = json_member(node, "pattern")) {
      // The loop above has already shown that a present "pattern" is a string; get_ref would throw
      // on another type.
      const auto& text = v->get_ref<const std::string&>();
      if (!formwork::patterns::ecma::is_service_valid(text)) {
        return fail(path, fmt::format("'pattern' contains an invalid regex: {}", text));
      }
    }
    for (std::string_view k : {"properties", "definitions", "patternProperties"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_object()) return fail(path, fmt::format("'{}' must be a JSON object", k));
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it->is_object()) return fail(path, fmt::format("'{}.{}' must be a JSON object", k, it.key()));
      }
    }
    // The loop above has made sure this is an object, so its members have keys. Each key is itself
    // a regular expression and is held to the same check as "pattern".
    if (const Json* v = json_member(node, "patternProperties")) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (!formwork::patterns::ecma::is_service_valid(it.key())) {
          return fail(path, fmt::format("'patternProperties' key '{}' is not a valid regex", it.key()));
        }
      }
    }
    if (const Json* v = json_member(node, "items"); v != nullptr && !v->is_object()) {
      return fail(path, "'items' must be a single schema object; tuple form is not supported");
    }
    for (std::string_view k : {"allOf", "anyOf", "oneOf"}) {
      const Json* v = json_member(node, k);
      if (v == nullptr) continue;
      if (!v->is_array()) return fail(path, fmt::format("'{}' must be an array", k));
      // Every entry is shown to be an object before validate_composition_entries runs, which reads
      // the entries by key.
      for (std::size_t i = 0; i < v->size(); ++i) {
        if (!(*v)[i].is_object()) return fail(path, fmt::format("'{}[{}]' must be a JSON object", k, i));
      }
      if (auto e = validate_composition_entries(path, k, *v)) return e;
    }
    return std::nullopt;
  }

  std::optional<SchemaOverlayError> validate_composition_entries(std::int32_t path,
                                                                 std::string_view keyword,
                                                                 const Json& entries) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Json& entry = entries[i];
      // Only allOf treats an entry with "if" as a conditional entry with its own narrow rules. In
      // anyOf and oneOf such an entry is an ordinary branch, where "if", "then" and "else" are
      // among the allowed keywords.
      if (keyword == "allOf" && entry.contains("if")) {
        if (auto e = validate_conditional_allof_entry(path, i, entry)) return e;
        continue;
      }
      auto extra = keys_outside(entry, BRANCH_KEYWORDS);
      if (!extra.empty()) {
        return fail(path, fmt::format("'{}[{}]' contains fields not supported in composition "
                                      "branches: '{}'",
                                      keyword, i, extra));
      }
    }
    return std::nullopt;
  }

  // Checks one allOf entry that holds "if". The caller has established that the key is there,
  // which the const lookup below relies on. Paths inside the entry are written into the message,
  // because the reported location is that of the node holding the allOf.
  std::optional<SchemaOverlayError> validate_conditional_allof_entry(std::int32_t path,
                                                                     std::size_t i,
                                                                     const Json& entry) const {
    if (auto extra = keys_outside(entry, CONDITIONAL_ENTRY_KEYWORDS); !extra.empty()) {
      return fail(path, fmt::format("'allOf[{}]' contains unsupported conditional fields: '{}'", i, extra));
    }
    const Json& condition = entry["if"];
    if (!condition.is_object()) return fail(path, fmt::format("'allOf[{}].if' must be a JSON object", i));
    // The condition is checked two levels deep: its own keywords here, then those of each property
    // it tests. A keyword the matcher ignores would make the test succeed more often than the
    // overlay says.
    if (auto extra = keys_outside(condition, CONDITION_KEYWORDS); !extra.empty()) {
      return fail(path, fmt::format("'allOf[{}].if' contains fields the conditional matcher does "
                                    "not enforce: '{}'",
                                    i, extra));
    }
    if (const Json* props = json_member(condition, "properties"); props != nullptr && props->is_object()) {
      for (auto it = props->begin(); it != props->end(); ++it) {
        if (!it->is_object()) {
          return fail(path, fmt::format("'allOf[{}].if.properties.{}' must be a JSON object", i, it.key()));
        }
        if (auto extra = keys_outside(*it, CONDITION_PROPERTY_KEYWORDS); !extra.empty()) {
          return fail(path, fmt::format("'allOf[{}].if.properties.{}' contains fields the "
                                        "conditional matcher does not enforce: '{}'",
                                        i, it.key(), extra));
        }
      }
    }
    // A condition without a branch would have no effect, so it is refused; either branch by itself
    // is enough.
    if (!entry.contains("then") && !entry.contains("else")) {
      return fail(path, fmt::format("'allOf[{}]' must contain 'then' or 'else'", i));
    }
    for (std::string_view branch : {"then", "else"}) {
      const Json* v = json_member(entry, branch);
      if (v == nullptr) continue;
      if (!v->is_object()) return fail(path, fmt::format("'allOf[{}].{}' must be a JSON object", i, branch));
      if (auto extra = keys_outside(*v, BRANCH_KEYWORDS); !extra.empty()) {
        return fail(path, fmt::format("'allOf[{}].{}' contains unsupported fields: '{}'", i, branch, extra));
      }
    }
    return std::nullopt;
  }

  std::string_view type_name_;
  PathArena& arena_;
  // Nodes still to be checked. The last one pushed is taken first, so of two faulty siblings the
  // later one is reported.
  std::vector<Node> stack_;
};

// ---- marks ----

void mark_prop(const Json& raw, PropSchema& prop) {
  // The raw node and its compiled counterpart are walked side by side, because the presence of
  // "required" is read from the raw JSON: an empty list and a missing one would look alike in the
  // name list. A raw member without a compiled counterpart of the same name is skipped.
  std::vector<std::pair<const Json*, PropSchema*>> stack{{&raw, &prop}};
  while (!stack.empty()) {
    // Plain variables rather than a structured binding: the lambda below captures them.
    const Json* node = stack.back().first;
    PropSchema* schema = stack.back().second;
    stack.pop_back();
    if (!node->is_object()) continue;
    if (node->contains("required")) schema->required_stated = true;
    auto pair_up = [&](std::string_view keyword, PropMap& map) {
      const Json* raw_map = json_member(*node, keyword);
      if (raw_map == nullptr || !raw_map->is_object()) return;
      for (auto it = raw_map->begin(); it != raw_map->end(); ++it) {
        auto found = map.find(it.key());
        // Stores the address of the mapped schema, which stays valid because the walk sets flags
        // and adds or removes no members.
        if (found != map.end()) stack.emplace_back(&*it, &found->second);
      }
    };
    pair_up("properties", schema->properties);
    pair_up("patternProperties", schema->pattern_properties);
    if (const Json* items = json_member(*node, "items"); items != nullptr && schema->items) {
      stack.emplace_back(items, schema->items.get());
    }
  }
}

// Marks the nodes below the root's properties and definitions. The flag of the root itself is set
// by checked_overlay, so both steps are needed before the overlay is merged or tested by
// states_nothing.
void propagate_required_present(const Json& raw, CompiledSchema& schema) {
  for (auto [keyword, map] : {std::pair<std::string_view, PropMap*>{"properties", &schema.properties},
                              {"definitions", &schema.definitions}}) {
    const Json* raw_map = json_member(raw, keyword);
    if (raw_map == nullptr || !raw_map->is_object()) continue;
    for (auto it = raw_map->begin(); it != raw_map->end(); ++it) {
      auto found = map->find(it.key());
      if (found != map->end()) mark_prop(*it, found->second);
    }
  }
}

// Empties the given stack, setting full_enforcement on every conditional found at or below the
// schemas in it. Branches of conditionals, properties, pattern properties, items and composition
// branches are all followed, so a conditional nested inside another one is reached too.
void mark_prop_conditionals(std::vector<PropSchema*>& stack) {
  while (!stack.empty()) {
    PropSchema* p = stack.back();
    stack.pop_back();
    for (auto& c : p->if_then_else) {
      c.full_enforcement = true;
      if (c.then_schema) stack.push_back(c.then_schema.get());
      if (c.else_schema) stack.push_back(c.else_schema.get());
    }
    for (auto& [name, child] : p->properties) stack.push_back(&child);
    for (auto& [name, child] : p->pattern_properties) stack.push_back(&child);
    if (p->items) stack.push_back(p->items.get());
    for (auto* list : {&p->all_of, &p->any_of, &p->one_of}) {
      // Points into the list itself. Neither this walk nor its visitors resize a list, so the
      // addresses stay valid until they are popped.
      for (auto& branch : *list) stack.push_back(&branch);
    }
  }
}

// The root is a CompiledSchema rather than a PropSchema, so its own conditionals are marked here
// and its members become the starting points of the common walk.
void mark_conditionals_for_full_enforcement(CompiledSchema& schema) {
  std::vector<PropSchema*> stack;
  for (auto& c : schema.if_then_else) {
    c.full_enforcement = true;
    if (c.then_schema) stack.push_back(c.then_schema.get());
    if (c.else_schema) stack.push_back(c.else_schema.get());
  }
  for (auto& [name, p] : schema.properties) stack.push_back(&p);
  for (auto& [name, p] : schema.definitions) stack.push_back(&p);
  for (auto* list : {&schema.all_of, &schema.any_of, &schema.one_of}) {
    for (auto& branch : *list) stack.push_back(&branch);
  }
  mark_prop_conditionals(stack);
}

// ---- compiled paths ----

using PropNode = std::pair<std::int32_t, const PropSchema*>;

// Every location the compiled checks visit at the root: properties and definitions,
// the properties of root composition branches and those of root conditionals.
void seed_compiled_roots(const CompiledSchema& schema, PathArena& arena, std::vector<PropNode>& out) {
  for (const auto& [name, p] : schema.properties) out.emplace_back(arena.add(PathArena::ROOT, name), &p);
  for (const auto& [name, p] : schema.definitions) out.emplace_back(arena.add(PathArena::ROOT, name), &p);
  for (const auto* list : {&schema.all_of, &schema.any_of, &schema.one_of}) {
    for (const auto& branch : *list) {
      for (const auto& [name, p] : branch.properties) {
        out.emplace_back(arena.add(PathArena::ROOT, "allOf." + name), &p);
      }
    }
  }
  for (const auto& c : schema.if_then_else) {
    // The condition's properties, and those of its nested any-of sub-conditions.
    std::vector<std::pair<std::int32_t, const ConditionSchema*>> conditions{
        {arena.add(PathArena::ROOT, "if"), &c.condition}};
    while (!conditions.empty()) {
      // Each nested test extends the path of the test around it: the property Mode in the first
      // any-of alternative is recorded as "if.anyOf[0].Mode".
      auto [prefix, cond] = conditions.back();
      conditions.pop_back();
      for (const auto& [name, p] : cond->properties) out.emplace_back(arena.add(prefix, "." + name), &p);
      for (std::size_t i = 0; i < cond->any_of.size(); ++i) {
        conditions.emplace_back(arena.add(prefix, fmt::format(".anyOf[{}]", i)), &cond->any_of[i]);
      }
    }
    if (c.then_schema) {
      for (const auto& [name, p] : c.then_schema->properties) {
        out.emplace_back(arena.add(PathArena::ROOT, "then." + name), &p);
      }
    }
    if (c.else_schema) {
      for (const auto& [name, p] : c.else_schema->properties) {
        out.emplace_back(arena.add(PathArena::ROOT, "else." + name), &p);
      }
    }
  }
}

// Visits every seeded schema and, below it, its properties, pattern properties and items.
template <typename Visit>
void walk_compiled(PathArena& arena, std::vector<PropNode> stack, Visit&& visit) {
  // A "$ref" is kept as a name and not followed, so the walk goes over owned children only and
  // ends even when definitions refer to each other in a circle. The visiting order follows the
  // stack and not the paths, which is why callers sort or compare paths themselves.
  while (!stack.empty()) {
    auto [path, p] = stack.back();
    stack.pop_back();
    visit(path, *p);
    for (const auto& [name, child] : p->properties) stack.emplace_back(arena.add(path, "." + name), &child);
    for (const auto& [name, child] : p->pattern_properties) {
      stack.emplace_back(arena.add(path, "." + name), &child);
    }
    // An element schema is written with brackets, so the property Key of the elements of Tags gets
    // the path "Tags[].Key".
    if (p->items) stack.emplace_back(arena.add(path, "[]"), p->items.get());
  }
}

// The arena travels with the references because their paths are indexes into it and cannot be
// rendered without it.
struct DanglingList {
  PathArena arena;
  std::vector<std::pair<std::int32_t, std::string>> refs;  // sorted by path, then name
};

// Collects the places whose "$ref" names a definition the schema lacks. The paths go into the
// arena of the result, so it can be rendered after this function returns.
DanglingList dangling_refs(const CompiledSchema& schema) {
  DanglingList out;
  std::vector<PropNode> seeds;
  seed_compiled_roots(schema, out.arena, seeds);
  walk_compiled(out.arena, std::move(seeds), [&](std::int32_t path, const PropSchema& p) {
    if (p.ref_name && !schema.definitions.contains(*p.ref_name)) out.refs.emplace_back(path, *p.ref_name);
  });
  std::sort(out.refs.begin(), out.refs.end(), [&](const auto& a, const auto& b) {
    // Indexes follow the order in which paths were added, so the order is taken from the arena.
    // When neither path is less than the other they are equal, and the name decides.
    if (out.arena.less(a.first, b.first)) return true;
    if (out.arena.less(b.first, a.first)) return false;
    return a.second < b.second;
  });
  return out;
}

void warn_dangling_refs(const CompiledSchema& schema) {
  // Skips the walk over the whole schema when nobody would see the warning.
  if (!log::enabled(log::Level::Warn)) return;
  auto found = dangling_refs(schema);
  for (const auto& [path, name] : found.refs) {
    // Only a warning at this point, because overlays are applied one after another and a later one
    // may bring the definition. first_dangling_ref turns the same finding into an error once all
    // of them are in.
    log::warn(OVERLAY_LOG_TARGET,
              "Additional schema for '{}': '{}' references '#/definitions/{}', which the schema "
              "does not define, so nothing constrains it (a later overlay may still supply the "
              "definition).",
              schema.type_name, found.arena.render(path), name);
  }
}

// ---- removed required names ----

struct Removal {
  std::int32_t path;
  std::vector<std::string> names;
};

// Records which earlier names the merged list has lost, in their earlier order, and adds no entry
// when none are lost. With earlier A, B, C and merged B, D the removal lists A and C; the new name
// D plays no part.
void collect_removed(std::int32_t path, const NameList& earlier, const NameList& merged,
                     std::vector<Removal>& out) {
  // The set holds views into merged, which saves copying the names and requires that list to stay
  // unchanged until the comparison is done.
  std::unordered_set<std::string_view> kept(merged.begin(), merged.end());
  Removal r{path, {}};
  for (const auto& name : earlier) {
    if (!kept.contains(name)) r.names.push_back(name);
  }
  if (!r.names.empty()) out.push_back(std::move(r));
}

using PropPair = std::tuple<std::int32_t, const PropSchema*, const PropSchema*>;

// Pairs up the members that both maps hold under the same name. A member found in one map alone
// has no second list to compare with and is left out. The joint goes before the name, so
// "definitions." and Tag give "definitions.Tag", and "." with Key below that adds ".Key".
void push_shared_children(PathArena& arena, std::int32_t prefix, std::string_view joint,
                          const PropMap& earlier, const PropMap& merged, std::vector<PropPair>& stack) {
  for (const auto& [name, e] : earlier) {
    auto it = merged.find(name);
    if (it == merged.end()) continue;
    std::string piece = prefix == PathArena::ROOT && joint.empty() ? name : std::string(joint) + name;
    stack.emplace_back(arena.add(prefix, std::move(piece)), &e, &it->second);
  }
}

void log_removals(std::string_view type_name, const PathArena& arena, std::vector<Removal> removals) {
  // Sorting makes the order of the warnings independent of the order in which the walk met the
  // lists.
  std::sort(removals.begin(), removals.end(), [&](const Removal& a, const Removal& b) {
    if (arena.less(a.path, b.path)) return true;
    if (arena.less(b.path, a.path)) return false;
    return a.names < b.names;
  });
  for (const auto& r : removals) {
    std::string names;
    for (const auto& n : r.names) {
      if (!names.empty()) names += ", ";
      names += fmt::format("'{}'", n);
    }
    std::string where =
        r.path == PathArena::ROOT ? std::string("the resource") : fmt::format("'{}'", arena.render(r.path));
    log::warn(OVERLAY_LOG_TARGET,
              "Additional schema for '{}': the stated 'required' list removes {} from {}. An "
              "overlay that states 'required' replaces the previous list; omit the keyword to "
              "keep it.",
              type_name, names, where);
  }
}

// Compares the schema before and after a merge, for callers that still hold both. merge_in_place
// has no earlier copy to compare with and uses stated_required_lists instead.
void log_removed_required(const CompiledSchema& earlier, const CompiledSchema& merged) {
  if (!log::enabled(log::Level::Warn)) return;
  PathArena arena;
  std::vector<Removal> removals;
  collect_removed(PathArena::ROOT, earlier.required, merged.required, removals);
  std::vector<PropPair> stack;
  push_shared_children(arena, PathArena::ROOT, "", earlier.properties, merged.properties, stack);
  push_shared_children(arena, PathArena::ROOT, "definitions.", earlier.definitions, merged.definitions,
                       stack);
  while (!stack.empty()) {
    auto [path, e, m] = stack.back();
    stack.pop_back();
    collect_removed(path, e->required, m->required, removals);
    push_shared_children(arena, path, ".", e->properties, m->properties, stack);
    push_shared_children(arena, path, "<patternProperties>.", e->pattern_properties,
                         m->pattern_properties, stack);
    // Element schemas are compared only when both sides have one.
    if (e->items && m->items) stack.emplace_back(arena.add(path, "[]"), e->items.get(), m->items.get());
  }
  log_removals(merged.type_name, arena, std::move(removals));
}

// The stored `required` lists an in-place merge can shorten: those of the stored nodes whose
// overlay node states `required`, each with a copy of the list as stored. The places and their
// paths are the ones `log_removed_required` compares; a list the overlay does not state only
// grows.
struct StatedRequired {
  std::int32_t path;
  const NameList* list;  // the stored node's list, merged in place afterwards
  NameList before;
};

// Has to run before the merge, because it copies the lists as they stand. It visits only places
// that the overlay and the stored schema share, so the cost follows the size of the overlay and
// not that of the stored schema.
std::vector<StatedRequired> stated_required_lists(PathArena& arena, const CompiledSchema& stored,
                                                  const CompiledSchema& overlay) {
  std::vector<StatedRequired> out;
  if (overlay.required_stated) out.push_back({PathArena::ROOT, &stored.required, stored.required});
  // Pairs of (overlay node, stored node).
  std::vector<PropPair> stack;
  push_shared_children(arena, PathArena::ROOT, "", overlay.properties, stored.properties, stack);
  push_shared_children(arena, PathArena::ROOT, "definitions.", overlay.definitions, stored.definitions, stack);
  while (!stack.empty()) {
    auto [path, o, st] = stack.back();
    stack.pop_back();
    // Keeps both the address and a copy of the list. The address is read again after the merge, so
    // the stored node has to stay where it is while it is merged.
    if (o->required_stated) out.push_back({path, &st->required, st->required});
    push_shared_children(arena, path, ".", o->properties, st->properties, stack);
    push_shared_children(arena, path, "<patternProperties>.", o->pattern_properties, st->pattern_properties, stack);
    if (o->items && st->items) stack.emplace_back(arena.add(path, "[]"), o->items.get(), st->items.get());
  }
  return out;
}

// Has to run after the merge: by then each address leads to the merged list, while the copy still
// holds the names from before.
void log_removed_stated_required(std::string_view type_name, const PathArena& arena,
                                 const std::vector<StatedRequired>& lists) {
  std::vector<Removal> removals;
  for (const auto& l : lists) collect_removed(l.path, l.before, *l.list, removals);
  log_removals(type_name, arena, std::move(removals));
}

}  // namespace

std::optional<SchemaOverlayError> check_supported(std::string_view type_name, const Json& schema) {
  PathArena arena;
  return RawChecker(type_name, arena).check_supported(schema);
}

// True when nothing in the compiled overlay could affect validation. The documentation URL, source
// URL and replacement strategy are not looked at, so an overlay with just those counts as stating
// nothing. A stated but empty "required" does count, since merging it clears the stored list.
bool states_nothing(const CompiledSchema& s) {
  return s.properties.empty() && s.definitions.empty() && s.required.empty() && !s.required_stated &&
         !s.additional_properties && s.read_only_properties.empty() &&
         s.write_only_properties.empty() && s.create_only_properties.empty() &&
         s.deprecated_properties.empty() && s.conditional_create_only_properties.empty() &&
         s.primary_identifier.empty() && s.all_of.empty() && s.any_of.empty() && s.one_of.empty() &&
         s.if_then_else.empty() && s.dependent_required.empty() && s.dependent_excluded.empty() &&
         s.required_or.empty() && s.required_xor.empty();
}

namespace {

// The cycle or over-long chain of definition references that starts at definition `start`,
// if any. `ref_of(name)` gives the `$ref` of a definition (a pointer to its optional name), or
// null when there is no such definition. Every name recorded lives in the schema, so the
// names stay valid for the walk.
template <typename RefOf>
std::optional<SchemaOverlayError> chain_fault_from(const std::string& type_name, std::string_view start,
                                                   RefOf&& ref_of, std::vector<std::string_view>& visited) {
  // The vector is handed in so that its memory is reused from one start to the next; its earlier
  // contents are dropped here.
  visited.clear();
  std::string_view current = start;
  // Read by dereferencing below, so callers must pass a start that ref_of knows.
  const std::optional<std::string>* ref = ref_of(current);
  for (;;) {
    // The whole walk is reported, with the repeated name at the end. From A, with A naming B and B
    // naming A, the result is A, B, A; starting at a definition C that names A gives C, A, B, A.
    if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
      SchemaOverlayError e{.kind = SchemaOverlayError::Kind::DefinitionCycle, .type_name = type_name};
      for (auto n : visited) e.chain.emplace_back(n);
      e.chain.emplace_back(current);
      return e;
    }
    visited.push_back(current);
    if (!*ref) return std::nullopt;
    // Limits the hops, not the definitions. A chain with exactly the limit visits one definition
    // more than the limit, and the last one has no "$ref", so it has already returned above.
    // Arriving here means one hop too many, which is the count reported. A circle too large to
    // close within the limit is reported this way as well.
    if (visited.size() == OVERLAY_REF_CHAIN_LIMIT + 1) {
      return SchemaOverlayError{.kind = SchemaOverlayError::Kind::RefChainTooLong,
                                .type_name = type_name,
                                .definition = std::string(start),
                                .count = OVERLAY_REF_CHAIN_LIMIT + 1};
    }
    current = **ref;
    ref = ref_of(current);
    if (ref == nullptr) return std::nullopt;  // a dangling end, reported elsewhere
  }
}

// `ref_of` over the definitions of a schema.
auto refs_in(const CompiledSchema& schema) {
  return [&schema](std::string_view name) -> const std::optional<std::string>* {
    const auto it = schema.definitions.find(std::string(name));
    return it == schema.definitions.end() ? nullptr : &it->second.ref_name;
  };
}

std::optional<SchemaOverlayError> definition_chain_fault(const CompiledSchema& schema, const std::string& start,
                                                         std::vector<std::string_view>& visited) {
  return chain_fault_from(schema.type_name, start, refs_in(schema), visited);
}

}  // namespace

// Checks a schema as a whole, either an overlay alone (before is null) or the result of a merge
// (before is the stored schema it came from). Faults in reference chains come first, then
// conflicting lists of allowed values.
std::optional<SchemaOverlayError> validate_schema(const CompiledSchema& schema, const CompiledSchema* before) {
  // Definition reference chains, from every definition in name order. A fault the schema
  // held before the overlay was merged is the stored schema's own, not the overlay's.
  std::vector<std::string_view> visited;
  for (const auto& [start, unused] : schema.definitions) {
    auto fault = definition_chain_fault(schema, start, visited);
    if (!fault) continue;
    // A definition that is new in the merged schema had no earlier chain, so its fault counts as
    // the overlay's. For the others the fault is excused only when kind and chain are both the
    // same as before.
    if (before != nullptr && before->definitions.contains(start)) {
      auto had = definition_chain_fault(*before, start, visited);
      if (had && had->kind == fault->kind && had->chain == fault->chain) continue;
    }
    return fault;
  }

  // Properties carrying both kinds of allowed-values list; the first path in byte order.
  PathArena arena;
  std::vector<PropNode> seeds;
  seed_compiled_roots(schema, arena, seeds);
  std::optional<std::int32_t> first;
  walk_compiled(arena, std::move(seeds), [&](std::int32_t path, const PropSchema& p) {
    // A conflict needs both lists to be non-empty. The walk goes on after the first hit and keeps
    // the smallest path, so the path reported does not depend on the visiting order.
    if (p.enum_values.empty() || p.enum_case_insensitive.empty()) return;
    if (!first || arena.less(path, *first)) first = path;
  });
  if (first) {
    return SchemaOverlayError{.kind = SchemaOverlayError::Kind::EnumConflict,
                              .type_name = schema.type_name,
                              .path = arena.render(*first)};
  }
  return std::nullopt;
}

// Gives the same findings as the warning, as text pairs of path and definition name that do not
// depend on an arena.
std::vector<std::pair<std::string, std::string>> find_dangling_refs(const CompiledSchema& schema) {
  auto found = dangling_refs(schema);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(found.refs.size());
  for (auto& [path, name] : found.refs) out.emplace_back(found.arena.render(path), std::move(name));
  return out;
}

// Meant for the time when every overlay has been applied, as its message says. The list is sorted,
// so the entry reported is the one with the smallest path.
std::optional<SchemaOverlayError> first_dangling_ref(const CompiledSchema& schema) {
  auto found = dangling_refs(schema);
  if (found.refs.empty()) return std::nullopt;
  return SchemaOverlayError{.kind = SchemaOverlayError::Kind::DanglingReference,
                            .type_name = schema.type_name,
                            .path = found.arena.render(found.refs.front().first),
                            .definition = found.refs.front().second};
}

// Merges the overlay into the target by three rules: maps are merged name by name, most lists of
// property names are joined, and single values or composition lists are replaced when the overlay
// has one. Nothing is checked here, so callers validate the result or know which parts can have
// changed.
void merge_schema(CompiledSchema& target, CompiledSchema overlay) {
  using data_source::compiled_schema::merge_dependency_map;
  using data_source::compiled_schema::merge_prop_map;
  using data_source::compiled_schema::union_extend;
  merge_prop_map(target.definitions, std::move(overlay.definitions));
  merge_prop_map(target.properties, std::move(overlay.properties));
  // A written "required" is the whole new list: stored A, B with a stated B leaves B, and a stated
  // empty list leaves nothing. Without the keyword the stored names are kept.
  if (overlay.required_stated) {
    target.required = std::move(overlay.required);
  } else {
    union_extend(target.required, std::move(overlay.required));
  }
  if (overlay.additional_properties) target.additional_properties = overlay.additional_properties;
  if (overlay.documentation_url) target.documentation_url = std::move(overlay.documentation_url);
  if (overlay.replacement_strategy) target.replacement_strategy = std::move(overlay.replacement_strategy);
  if (overlay.source_url) target.source_url = std::move(overlay.source_url);
  union_extend(target.read_only_properties, std::move(overlay.read_only_properties));
  union_extend(target.write_only_properties, std::move(overlay.write_only_properties));
  union_extend(target.create_only_properties, std::move(overlay.create_only_properties));
  union_extend(target.deprecated_properties, std::move(overlay.deprecated_properties));
  union_extend(target.conditional_create_only_properties,
               std::move(overlay.conditional_create_only_properties));
  if (!overlay.primary_identifier.empty()) target.primary_identifier = std::move(overlay.primary_identifier);
  // Conditionals are written inside allOf, so the two lists are replaced as one. An overlay with a
  // single conditional and no plain branches therefore empties the stored all_of too.
  if (!overlay.all_of.empty() || !overlay.if_then_else.empty()) {
    target.all_of = std::move(overlay.all_of);
    target.if_then_else = std::move(overlay.if_then_else);
  }
  if (!overlay.any_of.empty()) target.any_of = std::move(overlay.any_of);
  if (!overlay.one_of.empty()) target.one_of = std::move(overlay.one_of);
  merge_dependency_map(target.dependent_required, std::move(overlay.dependent_required));
  merge_dependency_map(target.dependent_excluded, std::move(overlay.dependent_excluded));
  if (!overlay.required_xor.empty()) target.required_xor = std::move(overlay.required_xor);
  if (!overlay.required_or.empty()) target.required_or = std::move(overlay.required_or);
}

// Measures nesting with its own stack, so a very deep document cannot exhaust the call stack here.
// The root has depth 1 and plain values count as a level: in {"a": {"b": 1}} the number lies at
// depth 3.
std::optional<SchemaOverlayError> check_depth(std::string_view type_name, const Json& schema) {
  std::vector<std::pair<const Json*, std::uint32_t>> stack{{&schema, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (depth > OVERLAY_DEPTH_LIMIT) {
      return SchemaOverlayError{.kind = SchemaOverlayError::Kind::TooDeep,
                                .type_name = std::string(type_name),
                                .count = OVERLAY_DEPTH_LIMIT};
    }
    if (v->is_structured()) {
      for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
  }
  return std::nullopt;
}

namespace {

using Referrers = std::unordered_map<std::string, std::unordered_set<std::string>>;
using NameIndex = std::optional<std::unordered_set<std::string>>;

// What the merges into one type keep between them. Both are built on first need.
struct MergeIndex {
  // Definition name -> the definitions whose `$ref` names it.
  std::optional<Referrers> referrers;
  // The names of the root lists that merge by union: `required`, then the five property lists.
  std::array<NameIndex, 6> lists;
};

// Appends the overlay's names the stored list lacks, as `union_extend` does, against an index
// of the stored list kept across merges; the overlay's list is left empty.
void extend_indexed(NameList& stored, NameList& overlay, NameIndex& index) {
  // Returns before the index is built, so lists the overlays do not mention cost nothing.
  if (overlay.empty()) return;
  // The index holds copies of the names, so it stays valid when the stored list grows and moves
  // its strings. With A, B stored and B, C, C in the overlay, only the first C is new and the list
  // becomes A, B, C.
  if (!index) index.emplace(stored.begin(), stored.end());
  for (auto& name : overlay)
    if (index->insert(name).second) stored.push_back(std::move(name));
  overlay.clear();
}

// Merges a checked overlay into the stored schema of its type in place, checking only what the
// merge can change: the definition chains through a definition whose `$ref` it sets (the
// per-property merge never puts both kinds of allowed-values list on one property, so a stored
// schema without that fault keeps none). `index` is the type's index from earlier merges, kept
// up to date. On a fault the stored schema stays merged.
std::optional<SchemaOverlayError> merge_in_place(CompiledSchema& stored, CompiledSchema overlay, MergeIndex& index) {
  std::optional<Referrers>& referrers = index.referrers;
  // Each definition the merge adds or re-points, as it stood before: absent, or its `$ref`.
  std::unordered_map<std::string, std::optional<std::optional<std::string>>> before;
  std::vector<std::string> repointed;
  // Has to run before the merge overwrites the old references. In before, an empty outer value
  // means the definition did not exist, and a filled outer with an empty inner value means it
  // existed without a "$ref". A new definition without a "$ref" is recorded but not listed as
  // re-pointed, since no chain can go on through it.
  for (const auto& [name, d] : overlay.definitions) {
    const auto it = stored.definitions.find(name);
    if (it == stored.definitions.end()) {
      before.emplace(name, std::nullopt);
      if (d.ref_name) repointed.push_back(name);
    } else if (d.ref_name && d.ref_name != it->second.ref_name) {
      before.emplace(name, it->second.ref_name);
      repointed.push_back(name);
    }
  }
  PathArena arena;
  std::vector<StatedRequired> stated;
  // Taken while the stored lists are still untouched, and only when the warning would be written.
  if (log::enabled(log::Level::Warn)) stated = stated_required_lists(arena, stored, overlay);
  if (overlay.required_stated)
    index.lists[0].reset();  // replaced by the merge
  else
    extend_indexed(stored.required, overlay.required, index.lists[0]);
  const std::array<std::pair<NameList*, NameList*>, 5> lists = {{
      {&stored.read_only_properties, &overlay.read_only_properties},
      {&stored.write_only_properties, &overlay.write_only_properties},
      {&stored.create_only_properties, &overlay.create_only_properties},
      {&stored.deprecated_properties, &overlay.deprecated_properties},
      {&stored.conditional_create_only_properties, &overlay.conditional_create_only_properties},
  }};
  // Slot 0 belongs to "required", so the five lists use slots 1 to 5. Each call empties the
  // overlay's list, which leaves the joins in merge_schema nothing to add and spares them a search
  // through the stored names.
  for (std::size_t i = 0; i < lists.size(); ++i) extend_indexed(*lists[i].first, *lists[i].second, index.lists[i + 1]);
  merge_schema(stored, std::move(overlay));

  // The first in-place merge builds the reverse references from the schema as already merged, so
  // it needs no correction. Later merges move just the definitions noted in before from their old
  // target to their new one.
  if (!referrers) {
    referrers.emplace();
    for (const auto& [name, d] : stored.definitions)
      if (d.ref_name) (*referrers)[*d.ref_name].insert(name);
  } else {
    for (const auto& [name, was] : before) {
      // Both levels are tested: the definition must have existed and must have had a "$ref" for
      // there to be an entry to remove.
      if (was && *was) (*referrers)[**was].erase(name);
      if (const auto& now = stored.definitions.at(name).ref_name) (*referrers)[*now].insert(name);
    }
  }

  if (!repointed.empty()) {
    // Only a chain that reaches a re-pointed definition can change; in name order, as the
    // whole-schema check visits them.
    std::set<std::string> affected(repointed.begin(), repointed.end());
    std::vector<std::string> work(repointed.begin(), repointed.end());
    while (!work.empty()) {
      const std::string name = std::move(work.back());
      work.pop_back();
      const auto it = referrers->find(name);
      if (it == referrers->end()) continue;
      for (const std::string& from : it->second)
        if (affected.insert(from).second) work.push_back(from);
    }
    const auto now_refs = refs_in(stored);
    // Answers as the schema stood before the merge without keeping a copy of it: noted definitions
    // come from before, and the rest are read from the merged schema, where their references are
    // unchanged.
    const auto before_refs = [&](std::string_view name) -> const std::optional<std::string>* {
      if (const auto it = before.find(std::string(name)); it != before.end()) return it->second ? &*it->second : nullptr;
      return now_refs(name);
    };
    std::vector<std::string_view> visited;
    for (const std::string& start : affected) {
      auto fault = chain_fault_from(stored.type_name, start, now_refs, visited);
      if (!fault) continue;
      // Definitions that the overlay added cannot have had an earlier fault. The test also
      // protects chain_fault_from, which must not be given an unknown start.
      if (before_refs(start) != nullptr) {
        auto had = chain_fault_from(stored.type_name, start, before_refs, visited);
        if (had && had->kind == fault->kind && had->chain == fault->chain) continue;
      }
      return fault;
    }
  }
  // Reached only without a fault, so a refused overlay does not report removed names.
  if (!stated.empty()) log_removed_stated_required(stored.type_name, arena, stated);
  return std::nullopt;
}

}  // namespace

}  // namespace overlay

namespace {

// Steps that look at the overlay alone: the name, the representability checks, the compiled
// form with its marks, and its own structural faults.
Result<CompiledSchema, SchemaOverlayError> checked_overlay(std::string_view type_name, const Json& schema) {
  using Kind = SchemaOverlayError::Kind;
  const std::string name(type_name);
  // The name is judged first because every other message quotes it.
  if (is_unicode_blank(type_name)) return make_err(SchemaOverlayError{.kind = Kind::MissingTypeName});
  const char* whitespace = "type name has leading or trailing whitespace";
  if (data_source::has_outer_whitespace(type_name)) {
    return make_err(overlay::unsupported(type_name, "", whitespace));
  }
  if (schema.is_object()) {
    if (auto it = schema.find("typeName"); it != schema.end()) {
      if (!it->is_string()) return make_err(overlay::unsupported(type_name, "typeName", "'typeName' must be a string"));
      const auto& declared = it->get_ref<const std::string&>();
      if (data_source::has_outer_whitespace(declared)) {
        return make_err(overlay::unsupported(type_name, "typeName", whitespace));
      }
      // An explicit "typeName" may repeat the submitted name but not contradict it, and the
      // comparison is exact, letter case included.
      if (!declared.empty() && declared != type_name) {
        return make_err(overlay::unsupported(
            type_name, "typeName",
            fmt::format("the schema declares typeName '{}' but was submitted as '{}'; remove one "
                        "or make them match",
                        declared, type_name)));
      }
    }
  }
  if (!schema.is_object()) return make_err(SchemaOverlayError{.kind = Kind::NotAnObject, .type_name = name});
  if (is_skipped_resource_type(type_name)) {
    return make_err(overlay::unsupported(
        type_name, "", "resources of this type are not checked against a schema, so the schema would never be used"));
  }
  // The depth test comes first, so the keyword walk and compile_schema receive only documents
  // within the limit. compile_schema in turn relies on check_supported having refused what it
  // cannot represent.
  if (auto e = overlay::check_depth(type_name, schema)) return make_err(std::move(*e));
  if (auto e = overlay::check_supported(type_name, schema)) return make_err(std::move(*e));

  CompiledSchema compiled = data_source::compiled_schema::compile_schema(name, schema);
  // Records that the keyword was written, which the compiled name list cannot show when it is
  // empty. merge_schema reads the flag to choose between replacing and joining.
  compiled.required_stated = schema.contains("required");
  overlay::propagate_required_present(schema, compiled);
  overlay::mark_conditionals_for_full_enforcement(compiled);

  if (overlay::states_nothing(compiled)) {
    return make_err(SchemaOverlayError{.kind = Kind::StatesNothing, .type_name = name});
  }
  // Run on the overlay alone, so that a circle among its own definitions is refused even for a
  // type the store does not hold yet.
  if (auto e = overlay::validate_schema(compiled)) return make_err(std::move(*e));
  return compiled;
}

}  // namespace

// Applies one overlay and returns true when the type is new to the store, false when it was merged
// into a stored one. On an error the store is left as it was, because every check comes before the
// first change to it.
Result<bool, SchemaOverlayError> apply_overlay(CompiledSchemaStore& store,
                                               std::string_view type_name, const Json& schema) {
  auto checked = checked_overlay(type_name, schema);
  if (!checked) return make_err(std::move(checked).error());
  CompiledSchema compiled = std::move(checked).value();
  const std::string name(type_name);
  auto stored = store.schemas.find(type_name);
  if (stored == store.schemas.end()) {
    overlay::warn_dangling_refs(compiled);
    // Has to come before the emplace, which moves the compiled schema away.
    store.ref_types.update_from_schema(compiled);
    store.schemas.emplace(name, std::move(compiled));
    return true;
  }
  // Works on a full copy, so the stored schema is still there for the comparison and stays in
  // place if the merged one is refused.
  CompiledSchema merged = stored->second.get();
  overlay::merge_schema(merged, std::move(compiled));
  if (auto e = overlay::validate_schema(merged, &stored->second.get())) return make_err(std::move(*e));
  overlay::log_removed_required(stored->second.get(), merged);
  overlay::warn_dangling_refs(merged);
  store.ref_types.update_from_schema(merged);
  // Replaces the slot rather than the schema inside it, so copies of this store that share the old
  // slot keep the old schema. This must come last, since the steps above still read the stored
  // schema.
  stored->second = std::move(merged);
  return false;
}

// ---- many overlays ----

struct OverlayBatch::State {
  struct TypeState {
    // A whole-schema check of the merged schema passed in this batch, so later merges only
    // check what they change.
    bool checked = false;
    overlay::MergeIndex index;
  };
  // Keyed by type name. The entries describe the stored schemas as this batch left them, so one
  // batch must work on one store, and nothing else may change those types in between.
  std::unordered_map<std::string, TypeState> types;
  std::vector<std::string> touched;  // types whose Ref and GetAtt types are to be updated
};

// State is complete only from here on, and the unique_ptr needs the complete type to destroy it,
// which is why the destructor is defined here as well.
OverlayBatch::OverlayBatch() : state_(std::make_unique<State>()) {}
OverlayBatch::~OverlayBatch() = default;

// Like apply_overlay, but it postpones the Ref and GetAtt update to finish and remembers per type
// what has been checked. The first overlay for a stored type takes the full path on a copy; later
// ones are merged in place, so many overlays for one large type do not copy it each time.
Result<bool, SchemaOverlayError> OverlayBatch::apply(CompiledSchemaStore& store, std::string_view type_name,
                                                     const Json& schema) {
  auto checked = checked_overlay(type_name, schema);
  if (!checked) return make_err(std::move(checked).error());
  CompiledSchema compiled = std::move(checked).value();
  const std::string name(type_name);
  auto [entry, first_time] = state_->types.try_emplace(name);
  State::TypeState& type = entry->second;
  // Noted once however many overlays name the type, so finish updates its Ref and GetAtt types a
  // single time, from the final schema.
  if (first_time) state_->touched.push_back(name);
  auto stored = store.schemas.find(type_name);
  if (stored == store.schemas.end()) {
    overlay::warn_dangling_refs(compiled);
    store.schemas.emplace(name, std::move(compiled));
    type.checked = true;  // the overlay alone passed every check
    return true;
  }
  if (!type.checked) {
    // The first merge into a stored type checks the whole merged schema, as a single
    // application does.
    CompiledSchema merged = stored->second.get();
    overlay::merge_schema(merged, std::move(compiled));
    // A refused first merge leaves the stored schema untouched and checked still false, so the
    // next overlay for the type goes through the whole check again.
    if (auto e = overlay::validate_schema(merged, &stored->second.get())) return make_err(std::move(*e));
    overlay::log_removed_required(stored->second.get(), merged);
    overlay::warn_dangling_refs(merged);
    stored->second = std::move(merged);
    type.checked = true;
    return false;
  }
  // edit gives this slot a schema of its own, so other copies of the store do not see the merge.
  // Unlike the full path above, an error here comes back with the overlay already merged, and the
  // caller must not go on as if the store were unchanged.
  if (auto e = overlay::merge_in_place(stored->second.edit(), std::move(compiled), type.index))
    return make_err(std::move(*e));
  overlay::warn_dangling_refs(stored->second.get());
  return false;
}

// Call it once after the last apply. Until then the Ref and GetAtt types of the touched resource
// types do not reflect the overlays of this batch.
void OverlayBatch::finish(CompiledSchemaStore& store) {
  for (const std::string& name : state_->touched)
    if (auto it = store.schemas.find(name); it != store.schemas.end()) store.ref_types.update_from_schema(it->second.get());
}

}  // namespace formwork::schema_validator
