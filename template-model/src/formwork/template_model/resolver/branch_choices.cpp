// The choices of branches over the arguments of a function, walked without recursion: the open
// Conditionals of the way down are kept as frames, so a long chain of nested Fn::If costs no
// stack.
#include "formwork/template_model/resolver/branch_choices.hpp"

#include "formwork/common/json.hpp"

namespace formwork::template_model::resolver {

namespace {

bool is_no_value(const ResolvedValue& value) noexcept {
  const auto* c = value.as<Concrete>();
  return c != nullptr && c->value().is_null();
}

std::size_t alternatives_of(const ResolvedValue& value) noexcept {
  const auto* e = value.as<Enum>();
  return e == nullptr || e->variants.empty() ? 1 : e->variants.size();
}

}  // namespace

bool chosen_by_condition(const ResolvedValue& value) noexcept { return value.is<Conditional>(); }

bool any_chosen_by_condition(std::span<const ResolvedValuePtr> values) noexcept {
  for (const auto& v : values)
    if (chosen_by_condition(*v)) return true;
  return false;
}

const bool* BranchChoices::decision(const std::string& condition) const noexcept {
  for (auto it = decided_.rbegin(); it != decided_.rend(); ++it)
    if (it->first == condition) return &it->second;
  return nullptr;
}

const ResolvedValuePtr& BranchChoices::settle(const ResolvedValuePtr& value) const {
  const ResolvedValuePtr* at = &value;
  while (const auto* c = (*at)->as<Conditional>()) {
    const bool* side = decision(c->condition);
    if (side == nullptr) break;
    at = *side ? &c->if_true : &c->if_false;
  }
  return *at;
}

ResolvedValuePtr BranchChoices::over(std::span<const ResolvedValuePtr> args, bool drop_removed, const Apply& apply) {
  // One frame per condition decided on the way down: the true side is walked first, then the
  // false side, and the two close into one Conditional.
  struct Frame {
    const std::string* condition;
    ResolvedValuePtr if_true;
    bool on_false = false;
  };
  std::vector<Frame> frames;
  const std::size_t base = decided_.size();
  const auto stop = [&] {
    decided_.resize(base);
    return ResolvedValuePtr();
  };
  std::vector<ResolvedValuePtr> chosen;
  chosen.reserve(args.size());
  for (;;) {
    chosen.clear();
    const std::string* open = nullptr;
    for (const ResolvedValuePtr& arg : args) {
      const ResolvedValuePtr& v = settle(arg);
      if (const auto* c = v->as<Conditional>()) {
        open = &c->condition;
        break;
      }
      // Only a branch removes an item: a null written as the item itself stays.
      if (drop_removed && &v != &arg && is_no_value(*v)) continue;
      chosen.push_back(v);
    }
    if (open != nullptr) {
      frames.push_back(Frame{open, nullptr});
      decided_.emplace_back(*open, true);
      continue;
    }
    const std::size_t before = alternatives_;
    ResolvedValuePtr value = apply(chosen);
    if (!value) return stop();
    // An `apply` that walked choices of its own has counted them.
    if (alternatives_ == before) alternatives_ += alternatives_of(*value);
    if (exhausted()) return stop();
    bool next_side = false;
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (!f.on_false) {
        f.if_true = std::move(value);
        f.on_false = true;
        decided_.back().second = false;
        next_side = true;
        break;
      }
      // Both sides the same known value: the condition does not change it.
      const auto* t = f.if_true->as<Concrete>();
      const auto* e = value->as<Concrete>();
      if (t == nullptr || e == nullptr || t->value() != e->value())
        value = ResolvedValue::conditional(*f.condition, std::move(f.if_true), std::move(value));
      frames.pop_back();
      decided_.pop_back();
    }
    if (!next_side) return value;
  }
}

}  // namespace formwork::template_model::resolver
