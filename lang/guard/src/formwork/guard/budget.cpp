#include "formwork/guard/limits.hpp"

namespace formwork::guard {

namespace {
thread_local BuildBudget* t_budget = nullptr;

std::string charge_to(uint64_t BuildBudget::*used, uint64_t limit, uint64_t n, const char* what) {
  if (t_budget == nullptr) return {};
  if (n > limit - t_budget->*used)
    return "evaluation would build more than " + std::to_string(limit) + " " + what;
  t_budget->*used += n;
  return {};
}
}  // namespace

BudgetScope::BudgetScope(BuildBudget& b) : saved_(t_budget) { t_budget = &b; }
BudgetScope::~BudgetScope() { t_budget = saved_; }

std::string charge_bytes(uint64_t n) { return charge_to(&BuildBudget::bytes, limits::kMaxBuiltBytes, n, "bytes"); }

std::string charge_elements(uint64_t n) {
  return charge_to(&BuildBudget::elements, limits::kMaxBuiltElements, n, "elements");
}

std::string charge_compile(uint64_t cost) { return charge_steps(cost); }

std::string charge_steps(uint64_t steps) {
  if (t_budget == nullptr || t_budget->steps == nullptr) return {};
  *t_budget->steps = steps > UINT64_MAX - *t_budget->steps ? UINT64_MAX : *t_budget->steps + steps;
  if (*t_budget->steps > t_budget->step_limit)
    return "evaluation exceeded " + std::to_string(t_budget->step_limit) + " steps";
  return {};
}

}  // namespace formwork::guard
