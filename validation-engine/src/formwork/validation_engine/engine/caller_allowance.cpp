#include "formwork/validation_engine/engine/caller_allowance.hpp"

#include <fmt/format.h>

namespace formwork::validation_engine::engine {

namespace {
thread_local CallerAllowance* t_allowance = nullptr;
}  // namespace

std::string CallerAllowance::spent_text() const {
  return fmt::format("the caller rules of this validation used up their allowance of {} steps", size_);
}

CallerAllowanceScope::CallerAllowanceScope(std::uint64_t steps)
    : own_(steps), in_use_(t_allowance != nullptr ? t_allowance : &own_), outermost_(t_allowance == nullptr) {
  if (outermost_) t_allowance = &own_;
}

CallerAllowanceScope::~CallerAllowanceScope() {
  if (outermost_) t_allowance = nullptr;
}

}  // namespace formwork::validation_engine::engine
