/*
 * Turns a built model into the JSON document that rule evaluation reads. Both entry points differ
 * only in the set of fields they ask the template model's exporter for, and share one helper that
 * carries a failure over.
 */
#include "formwork/validation_engine/engine/input_document.hpp"

#include "formwork/template_model/export/input_document.hpp"

namespace formwork::validation_engine::engine {

namespace {

namespace tmd = template_model::diagnostic;

Result<Json, ValidationError> input_document(const Model& model, tmd::ExportFields fields) {
  auto doc = tmd::semantic_model_to_input_json(model, fields);
  // Only the message text of the export error is kept, passed on without a prefix.
  if (!doc) return make_err(ValidationError::message(std::move(doc.error().message)));
  return std::move(doc).value();
}

}  // namespace

Result<Json, ValidationError> semantic_model_to_input_json(const Model& model, bool lean) {
  return input_document(model, lean ? tmd::ExportFields::Lean : tmd::ExportFields::All);
}

Result<Json, ValidationError> input_document_without_properties(const Model& model) {
  return input_document(model, tmd::ExportFields::AllButProperties);
}

}  // namespace formwork::validation_engine::engine
