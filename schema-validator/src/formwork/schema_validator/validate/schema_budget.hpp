#pragma once
// The per-thread set of schema budgets that ran out in code that cannot reach the model (the
// value matchers), drained into the model when a walk or an enrichment ends.
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::schema_validator {

using template_model::budget::BudgetKind;

// Records that nested schema matching stopped at its depth limit ("schemaMatchDepth").
void record_schema_budget_exhaustion();
// Empties the calling thread's set without recording anything.
void reset_schema_budget_exhaustions();
// The kinds recorded on the calling thread and not yet drained, ascending.
std::vector<BudgetKind> pending_schema_budget_exhaustions();
// Moves the calling thread's set into the model's budget tracker, in ascending kind order.
void drain_schema_budget_exhaustions(const template_model::model::SemanticModel& model);

}  // namespace formwork::schema_validator
