#pragma once
// Functions over arguments that Fn::If chooses (Fn::Join over items or a list chosen by
// conditions, Fn::Sub over variables chosen by conditions): the function is applied once per
// choice of branches, and the answer is a Conditional over the conditions with one applied value
// per choice, so every reader that walks Conditionals sees the value each choice yields.
//
// A condition is decided once on every way down: where two arguments (or an argument and an
// enclosing Fn::If) test the same condition, only the choices that agree are made. Choices the
// conditions rule out otherwise are left to the readers, which drop what cannot hold.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::template_model::resolver {

// The most alternatives the choices of one value may give (an Enum answer counts each of its
// variants); the readers stop at the same number.
inline constexpr std::size_t MAX_BRANCH_CHOICES = 4096;

// Whether an argument is chosen by a condition at its top.
bool chosen_by_condition(const ResolvedValue& value) noexcept;
// Whether any argument is.
bool any_chosen_by_condition(std::span<const ResolvedValuePtr> values) noexcept;

class BranchChoices {
 public:
  using Decision = std::pair<std::string, bool>;
  // What a function gives for arguments no condition chooses; null stops the walk.
  using Apply = std::function<ResolvedValuePtr(const std::vector<ResolvedValuePtr>& chosen)>;

  // `decided`: the conditions already decided where the value stands (the enclosing branches).
  BranchChoices(std::vector<Decision> decided, std::size_t limit = MAX_BRANCH_CHOICES)
      : decided_(std::move(decided)), limit_(limit) {}

  // `apply` once per choice of the conditions at the top of the arguments, consistent with the
  // decisions made so far (an `apply` may itself call `over` for arguments it meets, and then
  // continues from the choice it stands in). With `drop_removed`, an argument whose chosen branch
  // is AWS::NoValue is left out, as an item of a list is. Null when `apply` gave null or the
  // alternatives passed the limit (`exhausted()`); nothing past the limit is applied.
  ResolvedValuePtr over(std::span<const ResolvedValuePtr> args, bool drop_removed, const Apply& apply);

  bool exhausted() const noexcept { return alternatives_ > limit_; }
  // Alternatives given so far.
  std::size_t alternatives() const noexcept { return alternatives_; }

 private:
  // The branch a decided condition chooses for `value`, down to a value no decided condition
  // chooses.
  const ResolvedValuePtr& settle(const ResolvedValuePtr& value) const;
  const bool* decision(const std::string& condition) const noexcept;

  std::vector<Decision> decided_;
  std::size_t limit_;
  std::size_t alternatives_ = 0;
};

}  // namespace formwork::template_model::resolver
