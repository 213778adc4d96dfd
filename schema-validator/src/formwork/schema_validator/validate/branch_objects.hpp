#pragma once
// Objects that conditions choose: the key sets an object value can have, each with the
// scenario it holds under, and the merge of the findings made per key set.
//
// An object written under Fn::If, or with a member whose value is AWS::NoValue in some branch,
// has several key sets. Each is validated on its own (required keys, dependencies, oneOf and
// anyOf, unexpected keys), so a key one branch lacks is missing there and a key two branches
// use in turn never meets the other. A finding every key set makes is then reported once,
// under what the sets have in common; one that only some sets make keeps the scenario of
// those sets.
#include <cstddef>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "formwork/diagnostics/diagnostic.hpp"
#include "formwork/schema_validator/validate/scenario_filter.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"

namespace formwork::schema_validator {

// One key set of an object value and the scenario under which the value has it.
struct ObjectKeySet {
  std::vector<std::string> keys;  // in authored order
  ConditionScenario scenario;
};

// Key sets enumerated for one object value.
inline constexpr std::size_t MAX_OBJECT_KEY_SETS = template_model::budget::LISTED_ALTERNATIVES_LIMIT;

// The key sets of the object value, each satisfiable under the model's conditions: one per
// branch the Conditionals above the object choose and per presence of members that are
// absent in some branch. Values that are not objects (intrinsic objects included) give no
// key set. None when more than MAX_OBJECT_KEY_SETS would be needed.
std::optional<std::vector<ObjectKeySet>> object_key_sets(const SemanticModel& model,
                                                         const template_model::resolver::ResolvedValuePtr& value,
                                                         const std::function<bool(std::string_view)>& unread = nullptr);
// The same for the alternatives of a value already enumerated (each extends its scenario),
// appended to `out`; false when more than MAX_OBJECT_KEY_SETS would be needed.
//
// `unread` names the members whose presence no keyword of the object's schema reads (allowed,
// never required, depended on or grouped): each is listed in every key set without splitting
// the sets by the conditions that decide it, so the sets grow only with the members that matter.
using UnreadMember = std::function<bool(std::string_view key)>;
bool append_object_key_sets(const SemanticModel& model, const template_model::resolver::ResolvedValuePtr& value,
                            const ConditionScenario& base, std::vector<ObjectKeySet>& out,
                            const UnreadMember& unread = nullptr);

// The scenario as findings carry it.
diagnostics::ScenarioMap scenario_map_of(const ConditionScenario& scenario);

// The pairs every scenario holds with the same truth value.
ConditionScenario common_assignment(const std::vector<const ConditionScenario*>& scenarios);

}  // namespace formwork::schema_validator
