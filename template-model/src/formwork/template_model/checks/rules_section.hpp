#pragma once
// The Rules section: resolution of its expressions for their references, the `TemplateRule`
// records, their registration with the condition model, and the structural checks
// (F8600 to F8610, W8602, W8608).
#include <optional>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::resolver {
class Resolver;
}

namespace formwork::template_model::checks {

// One element of a rule's Assertions list that is an object.
struct RuleAssertion {
  Json assert_expr;                                 // the Assert member as written; null when absent
  std::optional<std::string> assert_description;    // AssertDescription when it is a string
  NodeId assert_node = NO_NODE;                     // arena node of the Assert value
  friend bool operator==(const RuleAssertion&, const RuleAssertion&) = default;
};

// One entry of the Rules section whose value is an object.
struct TemplateRule {
  std::string name;
  std::optional<Json> condition;  // the RuleCondition member as written
  std::vector<RuleAssertion> assertions;
  NodeId condition_node = NO_NODE;  // arena node of the RuleCondition value
  friend bool operator==(const TemplateRule&, const TemplateRule&) = default;
};

// Resolves every RuleCondition and Assert once under the source "__rule__<name>", only for
// what resolving records (edges, invalid references); the values are dropped.
void resolve_rule_expressions(const TemplateIR& ir, resolver::Resolver& resolver);

// The Rules section as authored; none when the template has no Rules section.
std::optional<Json> rules_section_json(const TemplateIR& ir);

// The rules of the authored section, in member order; arena nodes are found by rule name and
// assertion position.
std::vector<TemplateRule> read_template_rules(const Arena& arena, NodeId rules_node,
                                              const std::optional<Json>& rules_json);

// One condition-model entry per rule: its condition node and each assertion's node.
std::vector<conditions::RuleEntry> rule_implication_entries(const std::vector<TemplateRule>& rules);

// The structural checks over the authored section, in check order.
void check_rules_structure(const Json& rules_json, std::vector<ParseDefect>& out);

// What the closing steps keep of the Rules section.
struct RulesSection {
  std::optional<Json> rules_json;
  std::vector<TemplateRule> template_rules;
};

// All Rules steps of the closing stretch of the build: reads the section, registers the rules
// with the condition model (when there are any), runs the structural checks and the
// disallowed-function walk, and appends their defects in that order.
RulesSection process_rules_section(const TemplateIR& ir, conditions::ConditionModel& condition_model,
                                   std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::checks
