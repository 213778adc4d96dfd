/*
 * Keeps the step budget that caller rules share in one validation, and the cut-off finding after
 * which nothing more can be kept. A scope publishes its budget through a thread-local pointer, so
 * nested scopes reach the same one. Paying lowers the budget, and narrowing moves the cut-off only
 * towards earlier findings.
 */
#include "formwork/validation_engine/engine/caller_allowance.hpp"

#include <fmt/format.h>

#include "formwork/rules/helpers.hpp"
#include "formwork/validation_engine/engine/findings.hpp"

namespace formwork::validation_engine::engine {

namespace {
thread_local CallerAllowance* t_allowance = nullptr;
}  // namespace

std::string CallerAllowance::spent_text() const {
  return fmt::format("the caller rules of this validation used up their allowance of {} steps", size_);
}

bool CallerAllowance::pay_finding(std::size_t text_bytes) {
  const std::uint64_t price = finding_steps(text_bytes);
  // With 100 steps left, a finding with 40 text bytes costs 104: the rest is forfeited, so a
  // cheaper finding fails afterwards too.
  if (price > remaining_) {
    remaining_ = 0;
    return false;
  }
  remaining_ -= price;
  ++findings_paid_;
  return true;
}

void CallerAllowance::narrow_findings(const diagnostics::Diagnostic& last_kept) {
  if (last_kept_ && compare_in_report_order(*last_kept_, last_kept) <= 0) return;
  last_kept_ = last_kept;
}

bool CallerAllowance::keeps_rule(rules::Severity severity, std::string_view rule_id) const {
  if (!last_kept_) return true;
  // Findings are ordered by severity (highest first), rule number and rule identifier before
  // anything else: a rule that sorts after the last finding kept has nothing that can be kept.
  if (severity != last_kept_->severity) return severity > last_kept_->severity;
  const std::uint32_t number = rules::rule_number(rule_id);
  const std::uint32_t last_number = rules::rule_number(last_kept_->rule_id);
  if (number != last_number) return number < last_number;
  // Equality passes because the rule of the last kept finding may still make one that sorts
  // earlier.
  return rule_id <= std::string_view(last_kept_->rule_id);
}

bool CallerAllowance::keeps(const diagnostics::Diagnostic& finding) const {
  return !last_kept_ || compare_in_report_order(finding, *last_kept_) <= 0;
}

CallerAllowance* current_caller_allowance() { return t_allowance; }

CallerAllowanceScope::CallerAllowanceScope(std::uint64_t steps)
    : own_(steps), in_use_(t_allowance != nullptr ? t_allowance : &own_), outermost_(t_allowance == nullptr) {
  if (outermost_) t_allowance = &own_;
}

CallerAllowanceScope::~CallerAllowanceScope() {
  // An inner scope must leave the pointer alone, as the outer budget is still in use.
  if (outermost_) t_allowance = nullptr;
}

}  // namespace formwork::validation_engine::engine
