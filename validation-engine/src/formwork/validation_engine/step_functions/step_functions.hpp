#pragma once
// The check of state machine definitions ("AWS::StepFunctions::StateMachine"): the
// definition's top-level shape, the StartAt reference of the definition and of every
// definition nested in Map processors and Parallel branches, and the states of the top level.
// Every finding carries the rule E3601.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formwork/common/json_fwd.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::validation_engine {

// Bytes of message text all findings of one check may carry together; findings beyond it are
// dropped (and a warning logged). A StartAt location ("States/P/Branches/1/StartAt") repeats
// the names of every enclosing state, and resources may share one resolved definition, so
// without a bound a template could make findings many times its own size.
inline constexpr std::size_t STEP_FUNCTIONS_MESSAGE_TEXT_CAP = std::size_t{16} << 20;

// The findings of the state machine definitions of all state machine resources, in resource
// order. The definition is the first of the properties DefinitionString (a concrete string
// holding one JSON document, read with the template reader's nesting limit) and Definition
// (a concrete JSON object) that yields one; a definition that cannot be found, read or
// parsed yields no finding. A definition value shared by several resources is read and
// checked once. Properties that conditions choose are read in each way the conditions choose
// them, each finding holding under the scenario of its choice.
std::vector<diagnostics::Diagnostic> check_step_functions_definitions(
    const template_model::model::SemanticModel& model);

// Appends the findings of the StartAt reference of `definition` and of the definitions
// nested in it, outermost first, in document order; `prefix` is the location of
// `definition` inside the top-level definition (empty for the top level). The walk keeps its
// own stack, so nesting depth costs no call depth; its messages share one text budget.
void validate_start_at(std::vector<diagnostics::Diagnostic>& out, const Json& definition,
                       const template_model::model::SemanticModel& model, std::string_view logical_id,
                       std::string_view property_path, std::string_view prefix);

}  // namespace formwork::validation_engine
