/*
 * Holds the ordered table of native rule functions and runs them on one evaluation context. A
 * registry is only a span over that table, so creating one copies no slots. Running it calls each
 * function in table order, bounds that function's findings, appends them to the common list and
 * bounds the list again.
 */
#include "formwork/cel_engine/native_registry.hpp"

#include "formwork/validation_engine/engine/findings.hpp"

// One include per native rule family.
#include "formwork/cel_engine/rules/structure.hpp"
#include "formwork/cel_engine/rules/intrinsics.hpp"
#include "formwork/cel_engine/rules/references.hpp"
#include "formwork/cel_engine/rules/best_practices.hpp"
#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/cel_engine/rules/resources.hpp"
#include "formwork/cel_engine/rules/resources_pass.hpp"
#include "formwork/cel_engine/rules/conditions.hpp"

namespace formwork::cel_engine {
namespace {

// The slot table, in evaluation order: one line per function.
const std::vector<NativeRuleSlot>& slot_table() {
  // A function-local static is built once, on first use, and lives until program exit, which keeps
  // the span held by every registry valid.
  static const std::vector<NativeRuleSlot> table = {
      {"eval_structure", &rules::structure::eval_structure},
      {"eval_template_size_and_transforms", &rules::structure::eval_template_size_and_transforms},
      {"eval_intrinsics", &rules::intrinsics::eval_intrinsics},
      {"eval_intrinsic_params", &rules::intrinsics::eval_intrinsic_params},
      {"eval_unused_sub_keys", &rules::intrinsics::eval_unused_sub_keys},
      {"eval_raw_pseudo_params", &rules::intrinsics::eval_raw_pseudo_params},
      {"eval_secretsmanager_arn", &rules::intrinsics::eval_secretsmanager_arn},
      {"eval_references", &rules::references::eval_references},
      {"eval_best_practices", &rules::best_practices::eval_best_practices},
      {"eval_retention_period_rules", &rules::best_practices::eval_retention_period_rules},
      {"eval_deprecated_resource_types", &rules::best_practices::eval_deprecated_resource_types},
      {"eval_sensitive_port_rules", &rules::best_practices::eval_sensitive_port_rules},
      {"eval_resources", &rules::resources::eval_resources},
      {"eval_extra_resources", &rules::resources_extra::eval_extra_resources},
      {"eval_condition_dependencies", &rules::conditions::eval_condition_dependencies},
      {"eval_unreachable_if_branches", &rules::conditions::eval_unreachable_if_branches},
  };
  return table;
}

}  // namespace

NativeRuleRegistry NativeRuleRegistry::create() { return NativeRuleRegistry(slot_table()); }

std::vector<diagnostics::Diagnostic> NativeRuleRegistry::run(const EvalContext& context) const {
  std::vector<diagnostics::Diagnostic> out;
  // One object serves the whole loop and is applied to the same growing list each time. The
  // context's model is dereferenced here, so it must not be null.
  validation_engine::engine::GrowingFindingsBound bound(*context.model);
  for (const auto& slot : slots_) {
    auto found = slot.fn(context);
    // Applied to one function's findings alone, before they are mixed with those of earlier
    // functions.
    validation_engine::engine::bound_rule_findings(found, *context.model);
    // While nothing has been collected, the whole vector is taken over instead of moving its
    // elements one by one.
    if (out.empty()) {
      out = std::move(found);
    } else {
      out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // Called after every function rather than once at the end, so it sees the list at each stage
    // of its growth.
    bound(out);
  }
  return out;
}

}  // namespace formwork::cel_engine
