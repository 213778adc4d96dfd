#include "formwork/validation_engine/engine/guard_rules.hpp"

#include <string>
#include <variant>

#include "formwork/template_model/export/template_section.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/validation_engine/engine/findings.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::validation_engine::engine {

namespace {

namespace tm = template_model;
namespace q = template_model::model;

class ModelTemplateView final : public guard_translator::TemplateView {
 public:
  explicit ModelTemplateView(const Model& model) : model_(model) {}

  std::optional<std::pair<diagnostics::EntityType, std::string>> entity_identity(
      std::string_view path) const override {
    auto id = tm::entity_identity(path);
    if (!id) return std::nullopt;
    return std::pair<diagnostics::EntityType, std::string>(id->first, std::string(id->second));
  }

  std::optional<std::string> resource_type(std::string_view logical_id) const override {
    const auto* r = q::resource(model_, logical_id);
    if (r == nullptr) return std::nullopt;
    return r->resource_type;
  }

  std::optional<diagnostics::SourceSpan> span(std::string_view path) const override {
    return q::diagnostic_span(model_, "", path);
  }

 private:
  const Model& model_;
};

// The allowance of the validation as the Guard findings meet it: the steps the files have left
// pay for each finding, and a rule whose findings come after the last one the validation can
// keep makes none.
class AllowanceGate final : public guard_translator::FindingGate {
 public:
  // The allowance is paid at once; `steps_left`, what the files have left of it, follows.
  AllowanceGate(CallerAllowance& allowance, std::uint64_t& steps_left, const Model& model)
      : allowance_(allowance), steps_left_(steps_left), bound_(model) {}
  bool keeps_rule(std::string_view rule_name) const override {
    return allowance_.keeps_rule(rules::Severity::Error, rule_name);
  }
  bool pay_finding(std::size_t text_bytes) override {
    const std::uint64_t price = CallerAllowance::finding_steps(text_bytes);
    if (price > steps_left_ || !allowance_.pay_finding(text_bytes)) {
      steps_left_ = 0;
      return false;
    }
    steps_left_ -= price;
    return true;
  }
  // The findings are bound as they grow, which tells the allowance the last one it can keep.
  void added(std::vector<diagnostics::Diagnostic>& findings) override { bound_(findings); }

 private:
  CallerAllowance& allowance_;
  std::uint64_t& steps_left_;
  GrowingFindingsBound bound_;
};

}  // namespace

RuleFindings evaluate_guard_rules(const guard_translator::GuardRuleSet& set, const Model& model) {
  const std::string text = q::authored_template_json(model).dump();
  const ModelTemplateView view(model);
  bool text_bounded = false;
  CallerAllowanceScope scope;
  std::uint64_t steps_left = scope.allowance().remaining();
  AllowanceGate gate(scope.allowance(), steps_left, model);
  auto outcome = guard_translator::evaluate(set, text, view, &text_bounded, &steps_left, &gate);
  scope.allowance().spend(scope.allowance().remaining() - steps_left);
  if (auto* error = std::get_if<std::string>(&outcome)) return make_err(ValidationError::message(std::move(*error)));
  if (text_bounded && model.budget_tracker)
    model.budget_tracker->record(template_model::budget::BudgetKind::FindingTextPerRule);
  return std::get<std::vector<diagnostics::Diagnostic>>(std::move(outcome));
}

}  // namespace formwork::validation_engine::engine
