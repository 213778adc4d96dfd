/*
 * Connects checks that take plain inputs to the semantic model: the wrappers pick the arena,
 * transforms, conditions or resolver records out of the model and resolver, then call the check
 * itself. Some let the check append straight to the model's defects, while others gather findings
 * in a local list and move them over afterwards. The steps around Fn::If share one input builder,
 * and some of them store their result in model fields. The parts of the model a check reads must
 * therefore be filled in before its wrapper is called.
 */
#include "formwork/template_model/checks/model_checks.hpp"

#include <unordered_map>
#include <utility>

#include "formwork/template_model/checks/dynamic_reference_checks.hpp"
#include "formwork/template_model/checks/fn_if_checks.hpp"
#include "formwork/template_model/checks/intrinsic_checks.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/resolver/resolver.hpp"

namespace formwork::template_model::checks {
namespace {

// Copies the names in the order in which the model iterates its outputs.
std::vector<std::string> output_names(const model::SemanticModel& m) {
  std::vector<std::string> out;
  out.reserve(m.outputs.size());
  for (const auto& [name, output] : m.outputs) out.push_back(name);
  return out;
}

// Runs one of the Fn::If / pseudo-parameter steps over the model and the resolver's records.
template <class Step>
auto with_fn_if_inputs(model::SemanticModel& m, const std::unordered_map<std::string, model::ResourceDiagnostics>& obs,
                       Step&& step) {
  // The names and the inputs built from them live only until step returns, so its result must not
  // refer to either.
  std::vector<std::string> names = output_names(m);
  FnIfCheckInputs in{m.arena(),  m.spans(), m.condition_model().conditions(),
                     m.parameters, obs,       names,
                     declares_language_extensions(m.transforms()), m.ir.root};
  return step(in);
}

}  // namespace

void check_condition_nesting(model::SemanticModel& m) { check_condition_nesting(m.arena(), m.defects); }

void check_regions_and_argument_kinds(model::SemanticModel& m) {
  // The flag is worked out from the transform list at each call, so that list has to be complete
  // by now.
  check_regions_and_argument_kinds(m.arena(), declares_language_extensions(m.transforms()), m.defects);
}

void check_json_string_and_length_arguments(model::SemanticModel& m) {
  check_json_string_and_length_arguments(m.arena(), m.defects);
}

void check_transform_required(model::SemanticModel& m) { check_transform_required(m.arena(), m.defects); }

void check_creation_policies(model::SemanticModel& m) {
  std::vector<std::pair<std::string, std::string>> conditions;
  // A resource without a Condition gets no entry at all, rather than one with an empty name.
  for (const auto& [id, res] : m.resources)
    if (res.condition) conditions.emplace_back(id, *res.condition);
  std::vector<LifecycleAttributeNode> lifecycle;
  // The map key is a pair of logical id and attribute, flattened here into one record per node.
  for (const auto& [key, node] : m.lifecycle_attribute_nodes) lifecycle.push_back({key.first, key.second, node});
  // Holds references to the two local lists and to the model, so it must not outlive this
  // function.
  IntrinsicCheckInputs in{m.arena(), m.transforms(), m.condition_model(), conditions, lifecycle};
  std::vector<ParseDefect> found;
  check_creation_policies(in, found);
  m.defects.insert(m.defects.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void check_dynamic_references(model::SemanticModel& m) {
  check_dynamic_references(m.arena(), m.ir.resources, m.defects);
}

void check_fn_if_conditions(model::SemanticModel& m) {
  // This step is given no resolver records; the shared empty map stands in for them.
  static const std::unordered_map<std::string, model::ResourceDiagnostics> no_records;
  std::vector<ParseDefect> found;
  // Two results come back: the return value replaces fn_if_conditions, while the defects arrive
  // through found.
  m.fn_if_conditions =
      with_fn_if_inputs(m, no_records, [&](const FnIfCheckInputs& in) { return check_fn_if_conditions(in, found); });
  m.defects.insert(m.defects.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void collect_output_empty_joins(model::SemanticModel& m, const resolver::Resolver& r) {
  // Each of the three assignments builds its inputs anew and replaces what the field held. Nothing
  // is added to the defects, and the resolver must still hold its observations.
  m.output_empty_joins =
      with_fn_if_inputs(m, r.observations(), [](const FnIfCheckInputs& in) { return collect_output_empty_joins(in); });
  m.output_chosen_empty_joins = with_fn_if_inputs(
      m, r.observations(), [](const FnIfCheckInputs& in) { return collect_output_chosen_empty_joins(in); });
  m.output_select_indexes = with_fn_if_inputs(
      m, r.observations(), [](const FnIfCheckInputs& in) { return collect_output_select_indexes(in); });
}

void check_pseudo_parameter_strings(model::SemanticModel& m, const resolver::Resolver& r) {
  std::vector<ParseDefect> found;
  // The returned 0 is discarded; the findings travel through the captured list.
  with_fn_if_inputs(m, r.observations(), [&](const FnIfCheckInputs& in) {
    check_pseudo_parameter_strings(in, found);
    return 0;
  });
  m.defects.insert(m.defects.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void check_embedded_parameters(model::SemanticModel& m, const resolver::Resolver& r) {
  std::vector<ParseDefect> found;
  // Reads the resolver's observations, so the nodes of interest must have been resolved before
  // this call.
  with_fn_if_inputs(m, r.observations(), [&](const FnIfCheckInputs& in) {
    check_embedded_parameters(in, found);
    return 0;
  });
  m.defects.insert(m.defects.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

}  // namespace formwork::template_model::checks
