/*
 * Keeps a bit set per thread, one bit for each budget kind, so that code without a model can flag
 * an exhaustion and a later caller that holds one can record it.
 */
#include "formwork/schema_validator/validate/schema_budget.hpp"

#include <bitset>

#include "formwork/template_model/model/queries.hpp"

namespace formwork::schema_validator {

namespace budget = template_model::budget;

namespace {

std::bitset<budget::BUDGET_KIND_COUNT>& pending() {
  thread_local std::bitset<budget::BUDGET_KIND_COUNT> set;
  return set;
}

}  // namespace

void record_schema_budget_exhaustion() { pending().set(static_cast<std::size_t>(BudgetKind::SchemaMatchDepth)); }

void reset_schema_budget_exhaustions() { pending().reset(); }

std::vector<BudgetKind> pending_schema_budget_exhaustions() {
  std::vector<BudgetKind> out;
  for (BudgetKind kind : budget::ALL_BUDGET_KINDS)
    if (pending().test(static_cast<std::size_t>(kind))) out.push_back(kind);
  return out;
}

void drain_schema_budget_exhaustions(const template_model::model::SemanticModel& model) {
  // Takes the list before the reset, because clearing the set erases what is to be recorded; a
  // second drain with nothing new then records nothing.
  const std::vector<BudgetKind> kinds = pending_schema_budget_exhaustions();
  pending().reset();
  for (BudgetKind kind : kinds) template_model::model::record_budget_exhaustion(model, kind);
}

}  // namespace formwork::schema_validator
