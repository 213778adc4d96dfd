#include "formwork/validation_engine/engine/input_document.hpp"

#include "formwork/template_model/export/input_document.hpp"

namespace formwork::validation_engine::engine {

Result<Json, ValidationError> semantic_model_to_input_json(const Model& model, bool lean) {
  namespace tmd = template_model::diagnostic;
  auto doc = tmd::semantic_model_to_input_json(model, lean ? tmd::ExportFields::Lean : tmd::ExportFields::All);
  if (!doc) return make_err(ValidationError::message(std::move(doc.error().message)));
  return std::move(doc).value();
}

}  // namespace formwork::validation_engine::engine
