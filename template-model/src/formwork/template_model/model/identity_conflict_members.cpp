#include "formwork/template_model/model/identity_conflict_members.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::model {

namespace {

using resolved_value::ConditionScenario;

enum class Presence { Absent, Partly, Present };

// Whether a member whose clash scenarios are `theirs` is there in every deployment of `under`,
// in none, or in part of them (then `split_on` names a condition of one of its scenarios that
// `under` leaves open).
Presence presence(const SemanticModel& m, const ConditionScenario& under, const std::vector<ConditionScenario>& theirs,
                  std::optional<std::string>& split_on) {
  bool some = false;
  for (const auto& t : theirs) {
    bool implied = true;
    bool contradicts = false;
    std::optional<std::string> open;
    for (const auto& [name, truth] : t.entries()) {
      const auto held = under.get(name);
      if (!held) {
        implied = false;
        if (!open) open = name;
      } else if (*held != truth) {
        contradicts = true;
        break;
      }
    }
    if (contradicts) continue;
    if (implied) return Presence::Present;
    ConditionScenario both = under;
    if (!both.merge(t) || !scenario_can_hold(m, both)) continue;
    some = true;
    if (!split_on) split_on = std::move(open);
  }
  return some ? Presence::Partly : Presence::Absent;
}

}  // namespace

std::vector<ConflictMembersUnder> conflict_members_under(const SemanticModel& m,
                                                         const PrimaryIdentifierConflict& conflict,
                                                         const std::string& id) {
  std::vector<ConflictMembersUnder> out;
  const auto own = conflict.scenarios.find(id);
  if (own == conflict.scenarios.end()) return out;
  // A large group names every member under each scenario: sorting out who is there would ask
  // about every pair of members' scenarios.
  std::size_t listed_scenarios = 0;
  for (const auto& [member, scenarios] : conflict.scenarios) listed_scenarios += scenarios.size();
  if (conflict.resources.size() > MAX_CONFLICT_MEMBERS_SPLIT || listed_scenarios > MAX_CONFLICT_SCENARIOS_SPLIT) {
    for (const ConditionScenario& scenario : own->second) out.push_back({scenario, conflict.resources});
    return out;
  }
  // Each other member's clash scenarios.
  std::vector<std::pair<const std::string*, std::vector<ConditionScenario>>> others;
  for (const std::string& other : conflict.resources) {
    if (other == id) continue;
    std::vector<ConditionScenario> theirs;
    if (const auto held = conflict.scenarios.find(other); held != conflict.scenarios.end())
      theirs = held->second;
    others.emplace_back(&other, std::move(theirs));
  }
  for (const ConditionScenario& scenario : own->second) {
    std::vector<ConditionScenario> pending{scenario};
    std::size_t pieces = 1;
    while (!pending.empty()) {
      ConditionScenario under = std::move(pending.back());
      pending.pop_back();
      ConflictMembersUnder piece{under, {id}};
      std::optional<std::string> split_on;
      for (const auto& [other, theirs] : others) {
        std::optional<std::string> open;
        const Presence p = presence(m, under, theirs, open);
        if (p == Presence::Absent) continue;
        if (p == Presence::Partly && !split_on) split_on = std::move(open);
        piece.resources.insert(*other);
      }
      // A member there in only part of the piece: the piece splits on one of its conditions.
      if (split_on && pieces < MAX_CONFLICT_MEMBER_SPLITS) {
        for (const bool truth : {false, true}) {
          ConditionScenario next = under.with(*split_on, truth);
          if (scenario_can_hold(m, next)) pending.push_back(std::move(next));
        }
        ++pieces;
        continue;
      }
      out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace formwork::template_model::model
