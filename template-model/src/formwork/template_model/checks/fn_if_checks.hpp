#pragma once
// The last model-level checks of the template language: conditions named by Fn::If must
// exist (E1028), strings that spell a pseudo parameter instead of referring to it (W1054),
// and "${...}" placeholders written outside Fn::Sub in the outputs (E1029). On the way the
// names of the conditions Fn::If uses and the outputs' empty-delimiter Fn::Join uses are
// collected for the model.
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/template_model/model/resource_diagnostics.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace formwork::template_model::conditions {
class ConditionMap;
}

namespace formwork::template_model::checks {

struct FnIfCheckInputs {
  const Arena& arena;
  const SpanMap& spans;
  // The conditions of the condition model, inline conditions included.
  const conditions::ConditionMap& conditions;
  const resolver::ParameterTable& parameters;
  // The resolver's observation records by source id; only the output sources are read.
  const std::unordered_map<std::string, model::ResourceDiagnostics>& observations;
  // Output names in section order: fixes the order of `output_empty_joins`.
  const std::vector<std::string>& output_names;
  // The language-extensions transform expanded the template: the nodes it replaced are
  // no longer part of the template, and only the nodes the root still reaches are checked
  // for Fn::If conditions.
  bool expanded = false;
  NodeId root = NO_NODE;
};

struct FnIfCheckResult {
  // Names of the conditions Fn::If uses, sorted by bytes, without repeats.
  std::vector<std::string> fn_if_conditions;
  // The outputs' Fn::Join uses with an empty delimiter.
  std::vector<std::string> output_empty_joins;
};

// True when the text is exactly one of the eight pseudo-parameter names.
bool is_pseudo_parameter_name(std::string_view text);

// E1028 over the arena; appends the names Fn::If uses (unsorted, with repeats) to `names`.
// With `live`, only the nodes it marks are looked at.
void check_fn_if_conditions(const Arena& arena, const SpanMap& spans, const conditions::ConditionMap& conditions,
                            std::vector<std::string>& names, std::vector<ParseDefect>& defects,
                            const std::vector<bool>* live = nullptr);

// E1028, and the sorted names without repeats.
std::vector<std::string> check_fn_if_conditions(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects);

// The `empty_joins` records of every output source, sources in output order.
std::vector<std::string> collect_output_empty_joins(const FnIfCheckInputs& in);
// The `chosen_empty_joins` records of every output source, sources in output order.
std::vector<model::PathValuePair> collect_output_chosen_empty_joins(const FnIfCheckInputs& in);
// The `select_indexes` records of every output source, sources in output order.
std::vector<model::SelectIndex> collect_output_select_indexes(const FnIfCheckInputs& in);

// W1054 from the outputs' records, then the parameter defaults, then the strings of the
// Mappings and Conditions sections (at the span recorded for the string's path).
void check_pseudo_parameter_strings(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects);

// E1029 from the outputs' records, by path then text.
void check_embedded_parameters(const FnIfCheckInputs& in, std::vector<ParseDefect>& defects);

// All of the above in order.
FnIfCheckResult run_fn_if_and_pseudo_parameter_checks(const FnIfCheckInputs& in,
                                                      std::vector<ParseDefect>& defects);

}  // namespace formwork::template_model::checks
