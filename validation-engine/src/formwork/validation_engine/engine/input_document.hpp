#pragma once
// The rule-input document as the engines receive it: written fresh from the model at the
// start of each rule evaluation, never kept on the model.
#include "formwork/common/json.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::validation_engine::engine {

// The document of the model; a failure is the error the engine returns from its evaluation
// unchanged ("Failed to serialize the semantic model for rule evaluation: {}"). A lean
// document leaves out the members no built-in rule reads: for an evaluation where no caller
// rule reads the document.
Result<Json, ValidationError> semantic_model_to_input_json(const Model& model, bool lean = false);
// The whole document, each resource's "properties" an empty object: for a reader that makes
// them from the model, where a value many resources hold is one value.
Result<Json, ValidationError> input_document_without_properties(const Model& model);

}  // namespace formwork::validation_engine::engine
