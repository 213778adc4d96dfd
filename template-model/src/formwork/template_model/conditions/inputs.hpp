#pragma once
// What the condition analysis reads of the rest of the template model: the declared
// parameters (only names and allowed values are used), the mappings table, the caller's
// pseudo-parameter values and the shared budget tracker.
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/template_model/resolver/mappings.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace formwork::template_model::conditions {

using budget::BudgetKind;
using budget::BudgetTracker;
using model::PseudoParameterOverrides;
// Parameter name to its declaration; the analysis reads names and allowed values only.
using resolver::ParameterInfo;
using resolver::ParameterTable;
// Mapping name to top-level key to second-level key to the value as authored.
using resolver::MappingsTable;

}  // namespace formwork::template_model::conditions
