#pragma once
// The Rules section: resolution of its expressions for their references, the rule records
// (the model's `TemplateRule` together with the arena nodes of its condition functions), and
// the structural checks (F8600 to F8610, W8602, W8608).
#include <optional>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::resolver {
class Resolver;
}

namespace formwork::template_model::checks {

// One element of a rule's Assertions list that is an object.
struct AssertionRecord {
  Json assert_expr;                                 // the Assert member as written; null when absent
  std::optional<std::string> assert_description;    // AssertDescription when it is a string
  NodeId assert_node = NO_NODE;                     // arena node of the Assert value
  friend bool operator==(const AssertionRecord&, const AssertionRecord&) = default;
};

// One entry of the Rules section whose value is an object.
struct RuleRecord {
  std::string name;
  std::optional<Json> condition;  // the RuleCondition member as written
  std::vector<AssertionRecord> assertions;
  NodeId condition_node = NO_NODE;  // arena node of the RuleCondition value
  friend bool operator==(const RuleRecord&, const RuleRecord&) = default;
};

// Resolves every RuleCondition and Assert once under the source "__rule__<name>", only for
// what resolving records (edges, invalid references); the values are dropped.
void resolve_rule_expressions(const TemplateIR& ir, resolver::Resolver& resolver);

// The Rules section as authored; none when the template has no Rules section.
std::optional<Json> rules_section_json(const TemplateIR& ir);

// The rules of the authored section, in member order; arena nodes are found by rule name and
// assertion position.
std::vector<RuleRecord> read_template_rules(const Arena& arena, NodeId rules_node,
                                              const std::optional<Json>& rules_json);

// One condition-model entry per rule: its condition node and each assertion's node.
std::vector<conditions::RuleEntry> rule_implication_entries(const std::vector<RuleRecord>& rules);

// The structural checks over the authored section, in check order.
void check_rules_structure(const Json& rules_json, std::vector<ParseDefect>& out);

}  // namespace formwork::template_model::checks
