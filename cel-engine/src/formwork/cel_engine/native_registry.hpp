#pragma once
// The native rule functions of the CEL engine, in their fixed evaluation order.
#include <span>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/eval_context.hpp"
#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::cel_engine {

// A native rule function: reads the context, returns its findings; it cannot fail and keeps
// no reference to the context.
using NativeRuleFn = std::vector<diagnostics::Diagnostic> (*)(const EvalContext&);

struct NativeRuleSlot {
  std::string_view name;  // "eval_structure"
  NativeRuleFn fn;
};

class NativeRuleRegistry {
 public:
  // The registered functions in slot order.
  static NativeRuleRegistry create();

  std::span<const NativeRuleSlot> functions() const noexcept { return slots_; }
  std::size_t size() const noexcept { return slots_.size(); }

  // Every function in order, findings concatenated.
  std::vector<diagnostics::Diagnostic> run(const EvalContext& context) const;

 private:
  explicit NativeRuleRegistry(std::span<const NativeRuleSlot> slots) : slots_(slots) {}
  std::span<const NativeRuleSlot> slots_;
};

}  // namespace formwork::cel_engine
