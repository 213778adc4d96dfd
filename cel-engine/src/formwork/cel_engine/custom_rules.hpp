#pragma once
// Caller CEL rules: the rule files the caller hands over, checked and compiled once per
// engine, and their runs against one template (the variables a rule sees, its answer, the
// finding it makes).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formwork/cel/cel.hpp"
#include "formwork/common/json_fwd.hpp"
#include "formwork/common/result.hpp"
#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/rules/severity.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"
#include "formwork/validation_engine/engine/caller_allowance.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}  // namespace formwork::template_model::model

namespace formwork::cel_engine {

// One caller rule that passed every check of the loader, with its compiled expression.
struct CustomRule {
  std::string rule_id;
  std::optional<std::string> resource_type;  // absent: the rule runs once for the template
  std::string message;                       // "{name}" stands for the resource's logical id
  std::optional<std::string> prop_path;      // dotted, inside the resource
  std::optional<std::string> suggested_fix;
  rules::Severity severity = rules::Severity::Info;
  std::optional<std::string> category;
  cel::Program program;
  rules::RuleOrigin origin = rules::RuleOrigin::Custom;
};

// Reads, checks and compiles every rule of every source, sources in list order and rules in
// file order. The first defect ends the loading with
// "Failed to load rules from {source name}: {defect}". Logs "Loaded {} custom rules from {}"
// (info, target "cel_engine::engine") after each file.
Result<std::vector<CustomRule>, std::string> load_custom_rules(
    const std::vector<validation_engine::ExternalRuleSource>& sources);

// The functions a rule's expression may call by name.
bool is_allowed_custom_function(std::string_view name);

// A JSON value as a CEL value: integers that fit int64 as int, other numbers as double,
// objects as maps in member order. Never yields uint. Iterative on depth.
cel::Value json_to_cel(const Json& value);

// A resolved value as a CEL value: a Reference as the name of its target, an Enum as its first
// concrete candidate (null when none), Dynamic and TypedDynamic as null. A Conditional is the
// branch `chosen` sets its condition to; one whose condition `chosen` leaves open is never read
// as one of its branches: it is the map {"__conditional": condition, "__if_true": ...,
// "__if_false": ...} the rule-input document writes, each branch converted alike.
cel::Value resolved_to_cel(const template_model::resolver::ResolvedValue& value,
                           const template_model::resolved_value::ConditionScenario& chosen = {});

// What every run of the caller's rules in one evaluation shares: the rule-input document
// converted to CEL values once, and the model. A resource record's "properties" are made from
// the model's resource in the document's marker form (the document may hold them, or an empty
// object in their place), a value many resources hold converted once. Per-resource conversions
// of the model's resolved properties are made on first use and kept. Belongs to one call and
// one thread.
class CustomRuleInput {
 public:
  CustomRuleInput(const Json& input_document, const template_model::model::SemanticModel& model);
  ~CustomRuleInput();
  CustomRuleInput(const CustomRuleInput&) = delete;
  CustomRuleInput& operator=(const CustomRuleInput&) = delete;

  const template_model::model::SemanticModel& model() const { return *model_; }
  // The document's top-level members, converted, in document order (empty when the document
  // is not an object).
  const std::vector<std::pair<std::string, cel::Value>>& members() const { return members_; }
  // The converted member "resources" of the document, or null when it has none.
  const cel::Value* resources() const { return resources_; }
  // The model's properties of the resource as a map of converted resolved values, or
  // nothing when the model has no such resource.
  const cel::Value* resolved_properties(std::string_view logical_id) const;

 private:
  const template_model::model::SemanticModel* model_;
  std::vector<std::pair<std::string, cel::Value>> members_;
  const cel::Value* resources_ = nullptr;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// A fresh context for one run: the standard functions with "type" replaced, one variable per
// top-level member of the document and, for a resource run, `name`, `resource`, `properties`
// and `resolved_properties` where the document and the model have them.
cel::Context build_custom_context(const CustomRuleInput& input,
                                  std::optional<std::string_view> logical_id);

// Runs the rule: its boolean answer, or the error that ends the evaluation. With an allowance,
// the run takes at most what is left of it and spends what it took.
Result<bool, validation_engine::engine::ValidationError> execute_custom_rule(
    const CustomRule& rule, const cel::Context& context,
    validation_engine::engine::CallerAllowance* allowance = nullptr);

// Appends the finding of a rule that fired; an empty logical id is a template-level run.
void emit_custom_diagnostic(std::vector<diagnostics::Diagnostic>& findings, const CustomRule& rule,
                            const template_model::model::SemanticModel& model, std::string_view logical_id,
                            std::string message);

// Runs every rule in load order against one template and appends the findings of those that
// fire: a rule whose category is in `excluded_categories` is skipped; a rule with a resource
// type runs once per resource of that type ("{name}" in its message replaced by the logical
// id); one without runs once for the template. The document is converted once for all runs, and
// every run spends from the caller allowance of the validation under way on this thread.
// The first failing run ends the work with its error; `findings` is then left unchanged.
Result<Unit, validation_engine::engine::ValidationError> evaluate_custom_rules(
    const std::vector<CustomRule>& rules, const Json& input_document,
    const template_model::model::SemanticModel& model, const std::set<std::string>& excluded_categories,
    std::vector<diagnostics::Diagnostic>& findings);

namespace test_hooks {
// JSON nodes converted to CEL values by this thread so far (documents, not resolved values).
std::uint64_t converted_json_nodes();
}  // namespace test_hooks

}  // namespace formwork::cel_engine
