#pragma once
// The rule-input document: the diagnostic model as one order-keeping JSON value with
// camelCase keys, the document both rule engines read.
//
// Keys follow the declared field order of each record; a list becomes an array and a map
// an object in the map's (insertion) order. Optional fields are written as null or left
// out, fixed per field. The document for a given template is the same on every run.
#include <cstdint>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"

namespace formwork::template_model::diagnostic {

// Writes the record. The record is taken apart: its strings and JSON values move into the
// document without being copied.
Json write_diagnostic_json(DiagnosticModel&& model);
// Writes a copy of the record; the record is left as it was.
Json write_diagnostic_json(const DiagnosticModel& model);

// The failure of writing the document for the rule engines, with its full message.
struct InputDocumentError {
  std::string message;
};

// The text of the failure: "Failed to serialize the semantic model for rule evaluation: {}".
std::string input_document_error_message(std::string_view detail);

// The rule engines' document: the written record with the template's byte length added to
// the "template" object as "bodySize" (so size rules see the body the caller passed).
Result<Json, InputDocumentError> write_input_document(DiagnosticModel&& model,
                                                      std::uint64_t body_size);

// The rule-input document of a semantic model: builds its diagnostic model, writes it and
// adds the template's byte length. Each engine calls this once per rule evaluation; the
// document is not kept on the model. A failure carries the full message for the engine to
// return unchanged. With ExportFields::Lean the members no built-in rule reads are left out,
// and so are a resource's empty lists (a reader of the whole document, such as a caller's rule,
// needs ExportFields::All). With ExportFields::AllButProperties each resource's "properties"
// is an empty object, for a reader that makes them from the model.
Result<Json, InputDocumentError> semantic_model_to_input_json(const model::SemanticModel& model,
                                                              ExportFields fields = ExportFields::All);

}  // namespace formwork::template_model::diagnostic
