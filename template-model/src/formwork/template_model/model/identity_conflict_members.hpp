#pragma once
// Who a primary-identifier clash names: under each scenario in which a resource clashes, the
// members of its group that hold the same values there, and only those.
#include <set>
#include <string>
#include <vector>

#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

struct ConflictMembersUnder {
  resolved_value::ConditionScenario scenario;
  std::set<std::string> resources;  // the resource itself included
};

// For one resource of the conflict, its clash scenarios, each split on the conditions that
// decide whether another member is there, so that every deployment of a scenario has the same
// members: one entry per piece with the members it names. A member that holds the values in
// only part of a scenario splits it on a condition of its own scenario; past
// MAX_CONFLICT_MEMBER_SPLITS pieces of one scenario a piece names every member that can be
// there, and a group past MAX_CONFLICT_MEMBERS_SPLIT members (or whose members hold more than
// MAX_CONFLICT_SCENARIOS_SPLIT clash scenarios together) names all of them under each scenario:
// the questions would be asked of every pair of members' scenarios.
inline constexpr std::size_t MAX_CONFLICT_MEMBER_SPLITS = 16;
inline constexpr std::size_t MAX_CONFLICT_MEMBERS_SPLIT = 64;
inline constexpr std::size_t MAX_CONFLICT_SCENARIOS_SPLIT = 128;
std::vector<ConflictMembersUnder> conflict_members_under(const SemanticModel& m,
                                                         const PrimaryIdentifierConflict& conflict,
                                                         const std::string& id);

}  // namespace formwork::template_model::model
