#pragma once
// The reference documents derived from the compiled built-in schemas, built with
// the same derivation functions the library applies to caller schemas.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/data_source/schema/derivations.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace formwork::data_source::derived {

struct DerivedDocuments {
  Json known_resource_types;  // {"known_resource_types": [sorted type names]}
  Json primary_identifiers;   // {"primary_identifiers": {type: [names]}}
  Json schema_metadata;       // {"schema_metadata": {type: entry}}
  Json getatt_attributes;     // {"getatt_attributes": ..., "getatt_attribute_types": ...}
  Json ref_types;             // {"ref_returns": ..., "format_compatible_types": ...}

  // (lower-case document name, document) pairs in a fixed order.
  std::vector<std::pair<std::string, const Json*>> named() const;
};

// GetAtt attributes a resource type exposes beyond its schema's read-only properties:
// resource type -> attribute name -> JSON type name.
using ExtraGetattAttributes = std::map<std::string, std::map<std::string, std::string>>;

// Reads the attribute list of the public resource specification (`{type: {attribute:
// type description}}`, the description `{"PrimitiveType": ...}`, `{"Type": "List" or
// "Map", ...}` or `{"Type": <property type>}`). Primitive types map to JSON types
// (String "string", Integer and Long "integer", Double "number", Boolean "boolean",
// Json, Map and property types "object", List "array"); a description without a type
// gives "string".
Result<ExtraGetattAttributes, std::string> parse_spec_attributes(std::string_view text);

// The derived documents. `extra` adds, for the types that `schemas` holds, attribute
// names to the GetAtt list and, for names that have no type yet, their type (the
// return-type overrides still win).
DerivedDocuments derive_documents(const schema_json::CompiledSchemaMap& schemas,
                                  const GetattOverrides& overrides,
                                  const ExtraGetattAttributes& extra = {});

// The committed text of a document: compact JSON, no trailing newline.
std::string document_text(const Json& document);

}  // namespace formwork::data_source::derived
