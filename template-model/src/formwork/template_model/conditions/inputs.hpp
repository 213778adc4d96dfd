#pragma once
// What the condition analysis reads of the rest of the template model: the declared
// parameters (only names and allowed values are used), the mappings table, the caller's
// pseudo-parameter values and the shared budget tracker.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"

namespace formwork::template_model::conditions {

using budget::BudgetKind;
using budget::BudgetTracker;
using model::PseudoParameterOverrides;

// A declared parameter as the condition analysis sees it.
struct ParameterInfo {
  std::optional<std::vector<std::string>> allowed_values;
};

// Parameter name to its declaration.
using ParameterTable = std::unordered_map<std::string, ParameterInfo>;

// Mapping name to top-level key to second-level key to the value as authored.
using MappingsTable =
    std::unordered_map<std::string,
                       std::unordered_map<std::string, std::unordered_map<std::string, Json>>>;

}  // namespace formwork::template_model::conditions
