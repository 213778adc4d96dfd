#pragma once
// The work caller code may do in one validation. Every caller CEL rule run, every caller Rego
// package and every Guard file spends from one allowance, so many rule files, packages or
// resources never multiply what one of them may do. The interpreters count their own steps,
// priced alike by the work they do (a node evaluated, a value visited, a byte built, an
// instruction of a pattern program run over a byte of text); a run is given what is left of the
// allowance as its step limit, and the steps it took are spent when it ends. A run that passes
// its limit fails with its language's limit error.
//
// Building a finding (its text, its entity, its place in the template) is work too: each one a
// caller rule makes is paid for from the allowance. And once the validation holds as many
// findings as its report may keep, a finding that comes after the last of them in report order
// can never be kept: the allowance knows that last one, so that no rule spends work whose only
// product is findings that would be dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/rules/severity.hpp"

namespace formwork::validation_engine::engine {

class CallerAllowance {
 public:
  static constexpr std::uint64_t kSteps = 100'000'000;
  // The price of building one finding, besides a step per byte of its texts.
  static constexpr std::uint64_t kFindingSteps = 64;
  static constexpr std::uint64_t finding_steps(std::size_t text_bytes) { return kFindingSteps + text_bytes; }

  explicit CallerAllowance(std::uint64_t steps = kSteps) : remaining_(steps), size_(steps) {}
  // The step limit of the next run: what is left, never more than the language's own limit.
  std::uint64_t limit(std::uint64_t language_limit) const {
    return remaining_ < language_limit ? remaining_ : language_limit;
  }
  // Spends the steps a run took (all that is left, when it took more).
  void spend(std::uint64_t steps) { remaining_ = steps < remaining_ ? remaining_ - steps : 0; }
  std::uint64_t remaining() const { return remaining_; }
  std::uint64_t size() const { return size_; }
  // Pays for building one finding whose texts take `text_bytes`; false (and nothing left) when
  // what is left cannot pay for it.
  bool pay_finding(std::size_t text_bytes);
  // The findings paid for so far.
  std::uint64_t findings_paid() const { return findings_paid_; }
  // The text that names the allowance in a limit error.
  std::string spent_text() const;

  // Told by a bound over findings of this validation that holds as many as the report may keep:
  // the last of them in report order. The earliest such finding told is kept.
  void narrow_findings(const diagnostics::Diagnostic& last_kept);
  // Whether a finding of this rule, of this severity, can still be kept in the report.
  bool keeps_rule(rules::Severity severity, std::string_view rule_id) const;
  // Whether this finding can still be kept in the report.
  bool keeps(const diagnostics::Diagnostic& finding) const;

 private:
  std::uint64_t remaining_;
  std::uint64_t size_;
  std::uint64_t findings_paid_ = 0;
  std::optional<diagnostics::Diagnostic> last_kept_;
};

// Makes one allowance that of the validation under way on this thread while it lives. An engine
// opens one around its rule evaluation; one opened while another is open on the thread (an
// engine run by the composite engine) shares the outer one.
class CallerAllowanceScope {
 public:
  // The allowance of kSteps, or of `steps` (for tests), when no other is open.
  explicit CallerAllowanceScope(std::uint64_t steps = CallerAllowance::kSteps);
  ~CallerAllowanceScope();
  CallerAllowanceScope(const CallerAllowanceScope&) = delete;
  CallerAllowanceScope& operator=(const CallerAllowanceScope&) = delete;

  CallerAllowance& allowance() { return *in_use_; }
  const CallerAllowance& allowance() const { return *in_use_; }

 private:
  CallerAllowance own_;
  CallerAllowance* in_use_;
  bool outermost_;
};

// The allowance of the validation under way on this thread, or null when none is open.
CallerAllowance* current_caller_allowance();

}  // namespace formwork::validation_engine::engine
