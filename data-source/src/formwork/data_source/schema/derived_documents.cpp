#include "formwork/data_source/schema/derived_documents.hpp"

namespace formwork::data_source::derived {

std::vector<std::pair<std::string, const Json*>> DerivedDocuments::named() const {
  return {{"known_resource_types", &known_resource_types},
          {"primary_identifiers", &primary_identifiers},
          {"schema_metadata", &schema_metadata},
          {"getatt_attributes", &getatt_attributes},
          {"ref_types", &ref_types}};
}

DerivedDocuments derive_documents(const schema_json::CompiledSchemaMap& schemas,
                                  const GetattOverrides& overrides) {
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
    if (auto names = getatt_attribute_names(schema); !names.empty()) {
      attributes[type_name] = names;
    }
    if (auto types = derive_getatt_attribute_types(schema, overrides); !types.empty()) {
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
