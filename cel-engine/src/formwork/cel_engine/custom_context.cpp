// The context of one caller-rule run, the conversions of values into CEL, the judgement of
// a run and the finding of a rule that fired.
#include "formwork/cel_engine/custom_rules.hpp"

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::cel_engine {

struct CustomRuleInput::Cache {};

cel::Value json_to_cel(const Json& /*value*/) { return cel::Value::null(); }

cel::Value resolved_to_cel(const template_model::resolver::ResolvedValue& /*value*/) { return cel::Value::null(); }

CustomRuleInput::CustomRuleInput(const Json& /*input_document*/, const template_model::model::SemanticModel& model)
    : model_(&model), cache_(std::make_unique<Cache>()) {}
CustomRuleInput::~CustomRuleInput() = default;

const cel::Value* CustomRuleInput::resolved_properties(std::string_view /*logical_id*/) const { return nullptr; }

cel::Context build_custom_context(const CustomRuleInput& /*input*/, std::optional<std::string_view> /*logical_id*/) {
  return cel::Context{};
}

Result<bool, validation_engine::engine::ValidationError> execute_custom_rule(const CustomRule& /*rule*/,
                                                                             const cel::Context& /*context*/) {
  return false;
}

void emit_custom_diagnostic(std::vector<diagnostics::Diagnostic>& /*findings*/, const CustomRule& /*rule*/,
                            const template_model::model::SemanticModel& /*model*/, std::string_view /*logical_id*/,
                            std::string /*message*/) {}

Result<Unit, validation_engine::engine::ValidationError> evaluate_custom_rules(
    const std::vector<CustomRule>& /*rules*/, const Json& /*input_document*/,
    const template_model::model::SemanticModel& /*model*/, const std::set<std::string>& /*excluded_categories*/,
    std::vector<diagnostics::Diagnostic>& /*findings*/) {
  return Unit{};
}

namespace testing {
std::uint64_t converted_json_nodes() { return 0; }
}  // namespace testing

}  // namespace formwork::cel_engine
