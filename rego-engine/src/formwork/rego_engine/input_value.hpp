#pragma once
// The rule-input document as the interpreter's value, written straight from the model: the
// same value as converting the JSON rule-input document, without that document being built.
#include <string>

#include "formwork/common/result.hpp"
#include "formwork/rego/value.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::rego_engine {

// Equal to json_to_value(semantic_model_to_input_json(model)), texts shared alike: every
// member name and every text of at most 64 bytes is one payload however often it occurs. A
// failure carries the full message the JSON document's writer gives.
Result<rego::Value, std::string> semantic_model_to_input_value(
    const template_model::model::SemanticModel& model);

}  // namespace formwork::rego_engine
