#pragma once
// The model-level checks as the semantic-model build calls them: each function reads what
// it needs from the model being built (and from the resolver, whose output records are
// still held) and appends its findings to the model's defect list.
#include <string>
#include <vector>

#include "formwork/diagnostics/parse_defect.hpp"

namespace formwork::template_model::model {
class SemanticModel;
}
namespace formwork::template_model::resolver {
class Resolver;
}

namespace formwork::template_model::checks {

void check_condition_nesting(model::SemanticModel& m);
void check_regions_and_argument_kinds(model::SemanticModel& m);
void check_json_string_and_length_arguments(model::SemanticModel& m);
void check_transform_required(model::SemanticModel& m);
void check_creation_policies(model::SemanticModel& m);
void check_dynamic_references(model::SemanticModel& m);
// E1028; fills `fn_if_conditions`.
void check_fn_if_conditions(model::SemanticModel& m);
// Fills `output_empty_joins` and `output_select_indexes`.
void collect_output_empty_joins(model::SemanticModel& m, const resolver::Resolver& r);
void check_pseudo_parameter_strings(model::SemanticModel& m, const resolver::Resolver& r);
void check_embedded_parameters(model::SemanticModel& m, const resolver::Resolver& r);

}  // namespace formwork::template_model::checks
