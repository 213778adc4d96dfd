/*
 * Goes through the compiled schemas once and gathers the facts derived for each type into five
 * JSON documents, each wrapped in an object with one or two named members. The facts come from the
 * shared derivation functions; attributes from the resource specification are merged into the
 * GetAtt names and types on the way. The overrides and extra attributes are parsed beforehand,
 * because the derivation itself has no error result.
 */
#include "formwork/data_source/schema/derived_documents.hpp"

#include <algorithm>

namespace formwork::data_source::derived {

// The pointers lead to this object's own members, so the list must not be used after the object is
// gone.
std::vector<std::pair<std::string, const Json*>> DerivedDocuments::named() const {
  return {{"known_resource_types", &known_resource_types},
          {"primary_identifiers", &primary_identifiers},
          {"schema_metadata", &schema_metadata},
          {"getatt_attributes", &getatt_attributes},
          {"ref_types", &ref_types}};
}

namespace {

// `PrimitiveType` is consulted before `Type`, and a missing or non-string member reads as empty. A
// primitive not named here gives "string". A list is "array" whatever its items are, since the
// item type is not looked at.
std::string spec_json_type(const Json& description) {
  auto text = [&](const char* key) -> std::string {
    auto it = description.find(key);
    return it != description.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string primitive = text("PrimitiveType");
  if (!primitive.empty()) {
    if (primitive == "Integer" || primitive == "Long") return "integer";
    if (primitive == "Double") return "number";
    if (primitive == "Boolean") return "boolean";
    if (primitive == "Json") return "object";
    return "string";
  }
  const std::string type = text("Type");
  if (type == "List") return "array";
  if (type.empty()) return "string";
  return "object";  // Map, or a property type
}

}  // namespace

// One wrong shape rejects the whole text. Unlike the override parser, this accepts an empty object
// and returns an empty map.
Result<ExtraGetattAttributes, std::string> parse_spec_attributes(std::string_view text) {
  Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  const std::string invalid = "resource specification attributes must map types to attribute objects";
  if (doc.is_discarded() || !doc.is_object()) return make_err(invalid);
  ExtraGetattAttributes out;
  for (auto t = doc.begin(); t != doc.end(); ++t) {
    if (!t.value().is_object()) return make_err(invalid);
    auto& attrs = out[t.key()];
    for (auto a = t.value().begin(); a != t.value().end(); ++a) {
      if (!a.value().is_object()) return make_err(invalid);
      attrs[a.key()] = spec_json_type(a.value());
    }
  }
  return out;
}

DerivedDocuments derive_documents(const schema_json::CompiledSchemaMap& schemas,
                                  const GetattOverrides& overrides,
                                  const ExtraGetattAttributes& extra) {
  Json known = Json::array();
  Json primary = Json::object();
  Json metadata = Json::object();
  Json attributes = Json::object();
  Json attribute_types = Json::object();
  Json ref_returns = Json::object();

  for (const auto& [type_name, schema] : schemas) {  // key order
    known.push_back(type_name);
    if (auto ids = primary_identifier_entry(schema)) primary[type_name] = *ids;
    metadata[type_name] = schema_metadata_entry(schema);
    NameList names = getatt_attribute_names(schema);
    AttributeTypes types = derive_getatt_attribute_types(schema, overrides);
    // Merging starts from the schema's type, so extra attributes of a type that `schemas` lacks
    // are ignored.
    if (auto e = extra.find(type_name); e != extra.end()) {
      const auto o = overrides.find(type_name);
      for (const auto& [attr, type] : e->second) {
        names.push_back(attr);
        // A type derived from the schema stands, with any override already applied. Only a name
        // without a type takes the one from `extra`.
        if (types.count(attr)) continue;
        std::string t = type;
        // The override has to be looked up again, because `derive_getatt_attribute_types` skips
        // attributes that it found no type for.
        if (o != overrides.end()) {
          if (auto it = o->second.find(attr); it != o->second.end()) t = it->second;
        }
        types.emplace(attr, std::move(t));
      }
      // The appended names may repeat existing ones and break the order, so both are restored.
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    // Names and types are stored independently: a type can have entries in one table and be absent
    // from the other.
    if (!names.empty()) attributes[type_name] = names;
    if (!types.empty()) {
      Json t = Json::object();
      for (const auto& [attr, type] : types) t[attr] = type;
      attribute_types[type_name] = std::move(t);
    }
    if (auto r = derive_ref_return_type(schema, read_only_set(schema))) ref_returns[type_name] = *r;
  }

  DerivedDocuments out;
  out.known_resource_types = Json::object({{"known_resource_types", std::move(known)}});
  out.primary_identifiers = Json::object({{"primary_identifiers", std::move(primary)}});
  out.schema_metadata = Json::object({{"schema_metadata", std::move(metadata)}});
  out.getatt_attributes = Json::object();
  out.getatt_attributes["getatt_attributes"] = std::move(attributes);
  out.getatt_attributes["getatt_attribute_types"] = std::move(attribute_types);
  out.ref_types = Json::object();
  out.ref_types["ref_returns"] = std::move(ref_returns);
  out.ref_types["format_compatible_types"] = format_compatible_types();
  return out;
}

std::string document_text(const Json& document) { return document.dump(); }

}  // namespace formwork::data_source::derived
