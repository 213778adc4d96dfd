#pragma once
// Checks of the Conditions section, of the Condition attributes of resources and outputs, and
// the filtering of resource-cycle findings. Each check appends ParseDefects in a fixed order.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::checks {

// (item name, the condition its Condition attribute names).
using NamedCondition = std::pair<std::string, std::string>;

// E8001: every Conditions entry with a well-formed name whose body is not a condition
// function, a boolean or a condition reference, in authored order.
void check_condition_shapes(const TemplateIR& ir, std::vector<ParseDefect>& out);

// The resource-cycle findings to keep: under the serverless transform a finding is dropped
// when one of the logical ids its cycle lists is (as a whole id) a serverless resource.
std::vector<ParseDefect> filter_cycle_findings(std::vector<ParseDefect> cycle_findings, bool sam_transform,
                                               const std::unordered_set<std::string>& serverless_ids);

// W8003: Fn::Equals that always gives the same answer, for every condition in map order.
void check_constant_equals(const conditions::ConditionModel& model, const SpanMap& spans,
                           std::vector<ParseDefect>& out);

// E8002 (resources) and E6005 (outputs): Condition attributes naming no condition, in
// ascending byte order of the item names.
void check_undefined_resource_conditions(std::vector<NamedCondition> resources,
                                         const conditions::ConditionModel& model, const SpanMap& spans,
                                         std::vector<ParseDefect>& out);
void check_undefined_output_conditions(std::vector<NamedCondition> outputs,
                                       const conditions::ConditionModel& model, const SpanMap& spans,
                                       std::vector<ParseDefect>& out);

// E8007 (undefined condition inside a condition), E9106 (condition cycles), W9053
// (equivalent conditions).
void check_condition_references(const conditions::ConditionModel& model, const SpanMap& spans,
                                std::vector<ParseDefect>& out);
void check_condition_cycles(const conditions::ConditionModel& model, const SpanMap& spans,
                            std::vector<ParseDefect>& out);
void check_equivalent_conditions(const conditions::ConditionModel& model, const SpanMap& spans,
                                 std::vector<ParseDefect>& out);

}  // namespace formwork::template_model::checks
