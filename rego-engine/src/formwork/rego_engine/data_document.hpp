#pragma once
// The document the policies read under `data`: the members of 32 embedded reference
// documents joined into one JSON object, with the resource types, GetAtt attributes and
// primary identifiers of the caller's overlay schemas merged into three of them first.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"
#include "formwork/data_source/data_files.hpp"
#include "formwork/data_source/embedded_document.hpp"
#include "formwork/rego/value.hpp"
#include "formwork/schema_validator/overlay_catalog.hpp"

namespace formwork::rego_engine {

// One data file: its name "data/<document>" (used in messages and to pick the files overlays
// rewrite) and the embedded document whose members it contributes.
using RegoDataFile = data_source::NamedDocument;

// The 32 data files in joining order: the data source's list for this engine.
inline constexpr const std::array<RegoDataFile, 32>& REGO_DATA_FILE_TABLE = data_source::REGO_DATA_FILES;

// One data file with its decoded text (a view into the process-wide decoded bytes).
struct RegoDataText {
  std::string_view label;
  std::string_view text;
};

// Joins the members of `files`, each the text of one JSON object, into the text of one
// object in the given order: "{" + inner texts joined by "," + "}". A text that is not
// UTF-8, not one object, or an object with nothing inside fails with a message naming the
// file's label.
Result<std::string, std::string> join_data_texts(const std::vector<RegoDataText>& files);

// The three rewrites overlays make, each over the embedded text of its document; each fails
// with the message naming that document.
Result<std::string, std::string> extend_known_resource_types(std::string_view embedded,
                                                             const std::vector<std::string>& overlay_types);
Result<std::string, std::string> extend_getatt_data(std::string_view embedded,
                                                    const schema_validator::OverlayCatalog& overlays);
Result<std::string, std::string> extend_primary_identifiers_data(std::string_view embedded,
                                                                 const schema_validator::OverlayCatalog& overlays);

// The data document of an engine whose validator carries `overlays` (no rewrite at all when
// the catalog is empty); the error text ends the engine's construction.
Result<std::string, std::string> build_data_document(const schema_validator::OverlayCatalog& overlays);

// The data document as an interpreter value. Engines whose validator has no overlay schemas
// all read the same document, so they share one value, built and parsed once per process.
Result<rego::Value, std::string> data_document_value(const schema_validator::OverlayCatalog& overlays);

// The built-in document an instance-type enumeration of the shared data document (the one engines
// without overlay schemas read) is read from, found by the member's storage without reading the
// member; null for any other value.
const data_source::EmbeddedDocument* enumeration_source(const rego::Value& member);

}  // namespace formwork::rego_engine
