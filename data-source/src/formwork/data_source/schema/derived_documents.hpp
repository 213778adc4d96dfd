#pragma once
// The reference documents derived from the compiled built-in schemas, built with
// the same derivation functions the library applies to caller schemas.
#include <string>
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

DerivedDocuments derive_documents(const schema_json::CompiledSchemaMap& schemas,
                                  const GetattOverrides& overrides);

// The committed text of a document: compact JSON, no trailing newline.
std::string document_text(const Json& document);

}  // namespace formwork::data_source::derived
