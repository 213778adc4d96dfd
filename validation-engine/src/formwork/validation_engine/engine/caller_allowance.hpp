#pragma once
// The work caller code may do in one validation. Every caller CEL rule run, every caller Rego
// package and every Guard file spends from one allowance, so many rule files, packages or
// resources never multiply what one of them may do. The interpreters count their own steps,
// priced alike by the work they do (a node evaluated, a value visited, a byte built, an
// instruction of a pattern program run over a byte of text); a run is given what is left of the
// allowance as its step limit, and the steps it took are spent when it ends. A run that passes
// its limit fails with its language's limit error.
#include <cstdint>
#include <string>

namespace formwork::validation_engine::engine {

class CallerAllowance {
 public:
  static constexpr std::uint64_t kSteps = 100'000'000;

  explicit CallerAllowance(std::uint64_t steps = kSteps) : remaining_(steps), size_(steps) {}
  // The step limit of the next run: what is left, never more than the language's own limit.
  std::uint64_t limit(std::uint64_t language_limit) const {
    return remaining_ < language_limit ? remaining_ : language_limit;
  }
  // Spends the steps a run took (all that is left, when it took more).
  void spend(std::uint64_t steps) { remaining_ = steps < remaining_ ? remaining_ - steps : 0; }
  std::uint64_t remaining() const { return remaining_; }
  std::uint64_t size() const { return size_; }
  // The text that names the allowance in a limit error.
  std::string spent_text() const;

 private:
  std::uint64_t remaining_;
  std::uint64_t size_;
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

}  // namespace formwork::validation_engine::engine
