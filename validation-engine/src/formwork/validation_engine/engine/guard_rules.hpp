#pragma once
// The caller's Guard rules evaluated against a built model: the model answers the rule set's
// questions about paths, entities and spans, and supplies the template as written.
#include "formwork/guard_translator/rule_set.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::validation_engine::engine {

// The findings of every Guard file of `set` over the model's authored template, or the first
// file's error as a message error. The files spend from the caller allowance of the validation
// under way on this thread (their own when none is open).
RuleFindings evaluate_guard_rules(const guard_translator::GuardRuleSet& set, const Model& model);

}  // namespace formwork::validation_engine::engine
