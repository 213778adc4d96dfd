/*
 * Turns one compiled schema into plain facts: type names for property paths, Ref and GetAtt return
 * types, identifiers, a metadata entry and value kinds. The functions keep no state between calls,
 * so they can run in any order. Questions about a type first resolve references against the
 * schema's definitions, and the Ref and GetAtt derivations both follow dotted paths through
 * `resolve_property_type`. A fact that cannot be derived comes back as an empty optional or an
 * omitted member; only the override parser reports errors.
 */
#include "formwork/data_source/schema/derivations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formwork/data_source/schema/additional_schema_source.hpp"

namespace formwork::data_source::derived {

using compiled_schema::ResolvedSchema;

// Parsing is all or nothing: the first entry of the wrong shape rejects the whole document, and
// nothing read before it is returned.
Result<GetattOverrides, std::string> parse_getatt_return_type_overrides(std::string_view text) {
  Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    return make_err(std::string("Embedded getatt_return_type_overrides must be valid JSON"));
  }
  if (!doc.is_object() || !doc.contains("getatt_return_type_overrides")) {
    return make_err(std::string(
        "Embedded getatt_return_type_overrides must contain getatt_return_type_overrides"));
  }
  const Json& map = doc["getatt_return_type_overrides"];
  const std::string invalid = "Embedded getatt_return_type_overrides must contain a valid override map";
  if (!map.is_object()) return make_err(invalid);
  GetattOverrides out;
  for (auto t = map.begin(); t != map.end(); ++t) {
    if (!t.value().is_object()) return make_err(invalid);
    // The type's entry is created before its attributes are read, so `{"T": {}}` yields one type
    // without attributes and passes the emptiness check below. Only a map without types is refused
    // as empty.
    auto& attrs = out[t.key()];
    for (auto a = t.value().begin(); a != t.value().end(); ++a) {
      if (!a.value().is_string()) return make_err(invalid);
      attrs[a.key()] = a.value().get<std::string>();
    }
  }
  if (out.empty()) {
    return make_err(std::string("Embedded getatt_return_type_overrides must not be empty"));
  }
  return out;
}

// A schema without a type, or whose type has no primary name, gives nothing. The name is copied
// into a string while `r` still holds the resolved schema.
std::optional<std::string> primary_type(const PropSchema& prop, const PropMap& definitions) {
  ResolvedSchema r = prop.resolve(definitions);
  if (!r->type) return std::nullopt;
  auto p = r->type->primary();
  if (!p) return std::nullopt;
  return std::string(*p);
}

// Follows `properties` only, never array items or composition members. For the segments A, B it
// finds A, resolves it, then looks B up among the properties of the result. An unknown name or an
// empty property map on the way ends the walk with nothing, as does an empty segment list.
std::optional<std::string> resolve_nested_property_type(const CompiledSchema& schema,
                                                        const std::vector<std::string>& segments,
                                                        const PropMap& properties,
                                                        std::set<std::string>& visited) {
  // Resolved schemas stay alive while the walk reads into them.
  std::vector<ResolvedSchema> held;
  const PropMap* map = &properties;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (map->empty()) return std::nullopt;
    auto it = map->find(segments[i]);
    if (it == map->end()) return std::nullopt;
    const PropSchema& prop = it->second;
    // A reference name may be passed once per path. If Child refers to Node and Node has a Child
    // of the same kind, "Child" resolves, but "Child.Child" meets Node a second time and gives
    // nothing.
    if (prop.ref_name) {
      if (!visited.insert(*prop.ref_name).second) return std::nullopt;
    }
    held.push_back(prop.resolve(schema.definitions));
    const PropSchema& resolved = held.back().get();
    // Only the last segment is asked for its type. Earlier ones matter just for the properties
    // they lead to, so they need no declared type.
    if (i + 1 == segments.size()) {
      if (!resolved.type) return std::nullopt;
      auto p = resolved.type->primary();
      return p ? std::optional<std::string>(std::string(*p)) : std::nullopt;
    }
    map = &resolved.properties;
  }
  return std::nullopt;
}

// Splits at each dot and keeps empty pieces: "A.B" becomes A and B, while "A." becomes A and an
// empty name, which is looked up like any other. A path without a dot is a single top-level
// lookup.
std::optional<std::string> resolve_property_type(const CompiledSchema& schema,
                                                 std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    auto dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      segments.emplace_back(path.substr(start));
      break;
    }
    segments.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  std::set<std::string> visited;
  return resolve_nested_property_type(schema, segments, schema.properties, visited);
}

// The order of the tests decides the answer. No identifier gives nothing, and a compound or
// read-only identifier gives "string" without looking at declared types. A single writable
// identifier gives its own type, so one declared as integer yields "integer", with "string" as the
// fallback when the path does not resolve.
std::optional<std::string> derive_ref_return_type(const CompiledSchema& schema,
                                                  const ReadOnlySet& read_only) {
  const auto& ids = schema.primary_identifier;
  if (ids.empty()) return std::nullopt;
  if (ids.size() >= 2) return std::string("string");
  if (read_only.count(ids.front())) return std::string("string");
  auto t = resolve_property_type(schema, ids.front());
  return t ? t : std::optional<std::string>("string");
}

// Covers every top-level property with a known type, not just the read-only ones, so the result
// can hold names that `getatt_attribute_names` does not list.
AttributeTypes derive_getatt_attribute_types(const CompiledSchema& schema,
                                             const GetattOverrides& overrides) {
  AttributeTypes out;
  for (const auto& [name, prop] : schema.properties) {
    if (auto t = primary_type(prop, schema.definitions)) out[name] = *t;
  }
  for (const auto& path : schema.read_only_properties) {
    // Paths without a dot name top-level properties, which the loop above has already handled.
    if (path.find('.') == std::string::npos) continue;
    if (auto t = resolve_property_type(schema, path)) out[path] = *t;
  }
  if (auto o = overrides.find(schema.type_name); o != overrides.end()) {
    for (const auto& [attr, type] : o->second) {
      // An override replaces a type found above but adds no attribute. An override for a name
      // without a derived type has no effect here; `derive_documents` applies it when the extra
      // attributes supply that name.
      if (auto it = out.find(attr); it != out.end()) it->second = type;
    }
  }
  return out;
}

ReadOnlySet read_only_set(const CompiledSchema& schema) {
  return ReadOnlySet(schema.read_only_properties.begin(), schema.read_only_properties.end());
}

// Works on a copy, so the schema keeps its own order. Sorting has to come first because
// `std::unique` drops only neighbouring repeats: b, a, b becomes a, b.
NameList getatt_attribute_names(const CompiledSchema& schema) {
  NameList names = schema.read_only_properties;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<NameList> primary_identifier_entry(const CompiledSchema& schema) {
  // The override is returned before any check, so it may hold names that the tests below would
  // refuse.
  if (auto o = types::primary_identifier_override(schema.type_name)) return o;
  const auto& ids = schema.primary_identifier;
  if (ids.empty()) return std::nullopt;
  ReadOnlySet ro = read_only_set(schema);
  // One unsuitable name discards the whole identifier instead of shortening it: with Name and a
  // read-only Arn the result is nothing, not Name alone, since part of a compound identifier does
  // not identify a resource.
  for (const auto& id : ids) {
    if (ro.count(id) || id.find('.') != std::string::npos) return std::nullopt;
  }
  return ids;
}

std::optional<Json> bound_json(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return std::nullopt;
  // 2^63 is exact as a double, but the largest int64, 2^63 - 1, is not and would round up to it,
  // so the limit is written as the power itself.
  constexpr double two_63 = 9223372036854775808.0;
  if (std::trunc(value) == value && std::fabs(value) <= two_63) {
    // Casting 2^63 to int64 would overflow, which is undefined behaviour, so that one value
    // becomes 9223372036854775807. Larger whole numbers such as 1e19 fail the range test above and
    // stay floats.
    if (value >= two_63) return Json(std::numeric_limits<std::int64_t>::max());
    return Json(static_cast<std::int64_t>(value));  // -2^63 is exact
  }
  return Json(value);
}

namespace {

Json names_array(const NameList& names) {
  Json out = Json::array();
  for (const auto& n : names) out.push_back(n);
  return out;
}

Json deps_object(const compiled_schema::DependencyMap& deps) {
  Json out = Json::object();
  for (const auto& [k, v] : deps) out[k] = names_array(v);
  return out;
}

// Tests whether a constraint is present, not its size, so a minimum length of 0 is still written.
// `uniqueItems` appears only when true, and a bound that `bound_json` refuses is left out. If
// nothing remains, the property gets no constraints entry.
std::optional<Json> constraints_of(const PropSchema& p) {
  Json c = Json::object();
  if (p.pattern) c["pattern"] = *p.pattern;
  if (p.min_length) c["minLength"] = *p.min_length;
  if (p.max_length) c["maxLength"] = *p.max_length;
  if (p.min_items) c["minItems"] = *p.min_items;
  if (p.max_items) c["maxItems"] = *p.max_items;
  if (p.unique_items && *p.unique_items) c["uniqueItems"] = true;
  if (p.minimum) {
    if (auto b = bound_json(*p.minimum)) c["minimum"] = *b;
  }
  if (p.maximum) {
    if (auto b = bound_json(*p.maximum)) c["maximum"] = *b;
  }
  if (p.format) c["format"] = *p.format;
  if (c.empty()) return std::nullopt;
  return c;
}

}  // namespace

bool never_replaced(const CompiledSchema& schema) {
  return !schema.type_name.starts_with("AWS::Serverless::") && schema.create_only_properties.empty() &&
         schema.conditional_create_only_properties.empty();
}

// Types, enums and constraints are read from the resolved schema, so a property that is only a
// reference reports those of its definition. A property with none of them still appears in the
// list of names.
Json schema_metadata_entry(const CompiledSchema& schema) {
  Json entry = Json::object();
  NameList names;
  for (const auto& [name, prop] : schema.properties) names.push_back(name);  // map: sorted
  Json types = Json::object();
  Json enums = Json::object();
  Json constraints = Json::object();
  for (const auto& [name, prop] : schema.properties) {
    ResolvedSchema r = prop.resolve(schema.definitions);
    if (r->type) {
      if (auto p = r->type->primary()) types[name] = std::string(*p);
    }
    // The exact enum takes precedence; the case-insensitive list is used only when the exact one
    // is empty. Both go under the same key, so the entry does not tell which kind it holds.
    if (!r->enum_values.empty()) {
      enums[name] = Json(r->enum_values);
    } else if (!r->enum_case_insensitive.empty()) {
      enums[name] = Json(r->enum_case_insensitive);
    }
    if (auto c = constraints_of(r.get())) constraints[name] = std::move(*c);
  }
  if (!names.empty()) entry["properties"] = names_array(names);
  if (!schema.required.empty()) entry["required"] = names_array(schema.required);
  if (!types.empty()) entry["property_types"] = std::move(types);
  if (!enums.empty()) entry["property_enums"] = std::move(enums);
  if (!constraints.empty()) entry["property_constraints"] = std::move(constraints);
  if (!schema.required_xor.empty()) entry["required_xor"] = names_array(schema.required_xor);
  if (!schema.dependent_required.empty()) {
    entry["dependent_required"] = deps_object(schema.dependent_required);
  }
  if (!schema.dependent_excluded.empty()) {
    entry["dependent_excluded"] = deps_object(schema.dependent_excluded);
  }
  if (!schema.required_or.empty()) entry["required_or"] = names_array(schema.required_or);
  // Written only when true, so a reader has to take a missing member as false.
  if (never_replaced(schema)) entry["never_replaced"] = true;
  return entry;
}

Json format_compatible_types() {
  Json out = Json::object();
  // The format is present with an empty list: it is known, but no resource type is listed for it.
  out["AWS::EC2::Image.Id"] = Json::array();
  out["AWS::EC2::KeyPair.KeyName"] = Json::array({"AWS::EC2::KeyPair"});
  out["AWS::EC2::NetworkInterface.Id"] = Json::array({"AWS::EC2::NetworkInterface"});
  out["AWS::EC2::SecurityGroup.Id"] = Json::array({"AWS::EC2::SecurityGroup"});
  out["AWS::EC2::Subnet.Id"] = Json::array({"AWS::EC2::Subnet"});
  out["AWS::EC2::VPC.Id"] = Json::array({"AWS::EC2::VPC"});
  out["AWS::EC2::Volume.Id"] = Json::array({"AWS::EC2::Volume"});
  out["AWS::Route53::HostedZone.Id"] = Json::array({"AWS::Route53::HostedZone"});
  return out;
}

std::string_view to_string(PropertyValueType t) {
  switch (t) {
    case PropertyValueType::Other: return "Other";
    case PropertyValueType::Array: return "Array";
    case PropertyValueType::Object: return "Object";
    case PropertyValueType::Boolean: return "Boolean";
    case PropertyValueType::Integer: return "Integer";
    case PropertyValueType::Number: return "Number";
    case PropertyValueType::String: return "String";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "Other";
}

namespace {

void add_kind(std::string_view name, std::set<PropertyValueType>& out) {
  // Nullability is not a kind of its own: the names "string" and "null" together give only String.
  if (name == "null") return;
  if (name == "array") out.insert(PropertyValueType::Array);
  else if (name == "object") out.insert(PropertyValueType::Object);
  else if (name == "boolean") out.insert(PropertyValueType::Boolean);
  else if (name == "integer") out.insert(PropertyValueType::Integer);
  else if (name == "number") out.insert(PropertyValueType::Number);
  else if (name == "string") out.insert(PropertyValueType::String);
  else out.insert(PropertyValueType::Other);
}

}  // namespace

namespace {

// Definitions reached through references form a graph, not a tree: members that
// refer to the same definition twice at every level would be visited 2^63 times
// within the depth limit. A visit budget per top-level property bounds the work;
// once spent, the property counts as `Other` where nothing else was found.
constexpr std::size_t VALUE_TYPE_VISIT_BUDGET = 10000;

// Collects the union of the kinds found in a schema and its composition members, even under
// `all_of`, where a value must satisfy every member. `depth` counts along one branch, whereas
// `budget` is shared by reference across all branches, so siblings draw on the same allowance.
void collect_value_types_within(const PropSchema& prop, const PropMap& definitions,
                                std::size_t depth, std::set<PropertyValueType>& out,
                                std::size_t& budget) {
  // Stopping records Other and keeps the kinds already found. Depth 63 is still examined; 64 is
  // not.
  if (depth > VALUE_TYPE_DEPTH_LIMIT || budget == 0) {
    out.insert(PropertyValueType::Other);
    return;
  }
  --budget;
  ResolvedSchema r = prop.resolve(definitions);
  const PropSchema& s = r.get();
  if (s.type) {
    for (const auto& n : s.type->names) add_kind(n, out);
  }
  // Keywords imply a kind even without a declared type: a schema with only `min_items` counts as
  // Array. They add to the declared types and do not replace them.
  if (s.items || s.min_items || s.max_items) out.insert(PropertyValueType::Array);
  if (!s.properties.empty() || !s.pattern_properties.empty() || s.additional_properties ||
      s.min_properties || s.max_properties) {
    out.insert(PropertyValueType::Object);
  }
  // Items and nested properties are not entered, because only the kind of the value itself is
  // wanted.
  for (const auto* list : {&s.all_of, &s.any_of, &s.one_of}) {
    for (const auto& member : *list) {
      collect_value_types_within(member, definitions, depth + 1, out, budget);
    }
  }
}

}  // namespace

void collect_value_types(const PropSchema& prop, const PropMap& definitions, std::size_t depth,
                         std::set<PropertyValueType>& out) {
  // Each call starts with a full budget, so one expensive property cannot use up the allowance of
  // the next.
  std::size_t budget = VALUE_TYPE_VISIT_BUDGET;
  collect_value_types_within(prop, definitions, depth, out, budget);
}

ResourceSchemaMetadata resource_schema_metadata(const CompiledSchema& schema) {
  ResourceSchemaMetadata out;
  out.type_name = schema.type_name;
  for (const auto& [name, prop] : schema.properties) {
    std::set<PropertyValueType> kinds;
    collect_value_types(prop, schema.definitions, 0, kinds);
    // Other is kept only when it is all there is: Other with String becomes String, while Other
    // alone or an empty set becomes Other. No property therefore ends up with an empty set.
    kinds.erase(PropertyValueType::Other);
    if (kinds.empty()) kinds.insert(PropertyValueType::Other);
    out.property_value_types.emplace(name, std::move(kinds));
  }
  out.required.insert(schema.required.begin(), schema.required.end());
  out.read_only_properties.insert(schema.read_only_properties.begin(),
                                  schema.read_only_properties.end());
  out.primary_identifier.insert(schema.primary_identifier.begin(),
                                schema.primary_identifier.end());
  return out;
}

}  // namespace formwork::data_source::derived
