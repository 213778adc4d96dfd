#pragma once
// UpdatePolicy and CreationPolicy written as Fn::If: each branch that gives a value that is no
// object is a fault of the template's structure under that branch's scenario, as the concrete
// template the branch chooses would give it. (The model build judges a value written directly.)
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::validation_engine {

// The findings of the policies chosen by conditions, in resource order, each holding under
// the scenario of its branch (the resource's own Condition included).
std::vector<diagnostics::Diagnostic> chosen_policy_shape_findings(const template_model::model::SemanticModel& model);

}  // namespace formwork::validation_engine
