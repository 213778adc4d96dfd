#include "formwork/guard/limits.hpp"

namespace formwork::guard {

namespace {
thread_local BuildBudget* t_budget = nullptr;
}  // namespace

BudgetScope::BudgetScope(BuildBudget& b) : saved_(t_budget) { t_budget = &b; }
BudgetScope::~BudgetScope() { t_budget = saved_; }

std::string charge_bytes(uint64_t n) {
  if (t_budget == nullptr) return {};
  if (n > limits::kMaxBuiltBytes - t_budget->bytes)
    return "evaluation would build more than " + std::to_string(limits::kMaxBuiltBytes) + " bytes";
  t_budget->bytes += n;
  return {};
}

std::string charge_elements(uint64_t n) {
  if (t_budget == nullptr) return {};
  if (n > limits::kMaxBuiltElements - t_budget->elements)
    return "evaluation would build more than " + std::to_string(limits::kMaxBuiltElements) + " elements";
  t_budget->elements += n;
  return {};
}

std::string charge_compile(uint64_t cost) {
  if (t_budget == nullptr || t_budget->steps == nullptr) return {};
  *t_budget->steps += cost;
  if (*t_budget->steps > limits::kMaxSteps)
    return "evaluation exceeded " + std::to_string(limits::kMaxSteps) + " steps";
  return {};
}

}  // namespace formwork::guard
