#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using Pairs = std::vector<std::pair<std::string, bool>>;

// A rank from a declaration order.
ConditionRank declared(std::vector<std::string> names) {
  return [names = std::move(names)](std::string_view name) -> std::optional<std::uint32_t> {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it - names.begin());
  };
}

ConditionScenario scenario(const Pairs& pairs) {
  ConditionScenario out;
  for (const auto& [name, value] : pairs) out.set(name, value);
  return out;
}

std::vector<Pairs> entries(const std::vector<ConditionScenario>& scenarios) {
  std::vector<Pairs> out;
  for (const auto& s : scenarios) out.push_back(s.entries());
  return out;
}

// The full assignments over `names` that some scenario of the list allows.
std::set<std::vector<bool>> templates(const std::vector<ConditionScenario>& list, const std::vector<std::string>& names) {
  std::set<std::vector<bool>> out;
  for (std::uint32_t bits = 0; bits < (1u << names.size()); ++bits) {
    std::vector<bool> assignment;
    for (std::size_t i = 0; i < names.size(); ++i) assignment.push_back(((bits >> i) & 1u) != 0);
    for (const auto& s : list) {
      bool allows = true;
      for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto held = s.get(names[i]); held && *held != assignment[i]) allows = false;
      if (allows) {
        out.insert(assignment);
        break;
      }
    }
  }
  return out;
}

// Every order the scenarios may arrive in gives one and the same canonical list, which describes
// exactly the templates the input does and splits on the conditions in declaration order.
TEST(ScenarioJoin, OneCanonicalSplitWhateverTheArrivalOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> declared;
    std::vector<Pairs> input;
    std::vector<Pairs> expected;  // each scenario's pairs by name, in the order the join gives them
  };
  const std::vector<Case> cases = {
      {"one engine's cover of a set",
       {"C1", "C2", "C3"},
       {{{"C1", true}, {"C2", true}}, {{"C1", true}, {"C2", false}, {"C3", true}}},
       {{{"C1", true}, {"C2", true}}, {{"C1", true}, {"C3", true}}}},
      {"the other engine's cover of the same set",
       {"C1", "C2", "C3"},
       {{{"C1", true}, {"C3", true}}, {{"C1", true}, {"C2", true}, {"C3", false}}},
       {{{"C1", true}, {"C2", true}}, {{"C1", true}, {"C3", true}}}},
      {"both truths of a condition hold without it", {"A"}, {{{"A", true}}, {{"A", false}}}, {{}}},
      {"a scenario another covers adds nothing", {"A", "B"}, {{{"A", true}, {"B", true}}, {{"A", true}}},
       {{{"A", true}}}},
      {"an empty scenario holds everywhere", {"A"}, {{{"A", true}}, {}}, {{}}},
      {"repeats, written in any order, are one", {"A", "B"},
       {{{"B", false}, {"A", true}}, {{"A", true}, {"B", false}}}, {{{"A", true}, {"B", false}}}},
      {"overlapping scenarios stay whole, in declaration order", {"B", "A"}, {{{"A", true}}, {{"B", true}}},
       {{{"B", true}}, {{"A", true}}}},
      {"a scenario the others cover goes", {"A", "B", "C"},
       {{{"A", true}, {"B", true}}, {{"A", false}, {"C", true}}, {{"B", true}, {"C", true}}},
       {{{"A", false}, {"C", true}}, {{"A", true}, {"B", true}}}},
      // Two covers of one set that share no scenario (a cycle of six primes, either half covers it).
      {"a cycle: one half", {"a", "b", "c"},
       {{{"a", false}, {"b", true}}, {{"b", false}, {"c", true}}, {{"a", true}, {"c", false}}},
       {{{"a", false}, {"c", true}}, {{"a", true}, {"c", false}}, {{"b", false}, {"c", true}}, {{"b", true}, {"c", false}}}},
      {"a cycle: the other half", {"a", "b", "c"},
       {{{"a", false}, {"c", true}}, {{"b", true}, {"c", false}}, {{"a", true}, {"b", false}}},
       {{{"a", false}, {"c", true}}, {{"a", true}, {"c", false}}, {{"b", false}, {"c", true}}, {{"b", true}, {"c", false}}}},
      {"names the Conditions section lacks come after, by name", {"Z"},
       {{{"M", true}, {"Z", true}}, {{"K", true}}},
       {{{"M", true}, {"Z", true}}, {{"K", true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ConditionScenario> input;
    for (const auto& pairs : c.input) input.push_back(scenario(pairs));
    std::vector<std::size_t> order(input.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::string> names;
    for (const auto& pairs : c.input)
      for (const auto& [name, value] : pairs) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    do {
      std::vector<ConditionScenario> arrived;
      for (const std::size_t i : order) arrived.push_back(input[i]);
      const JoinedScenarios joined = join_scenarios(arrived, declared(c.declared));
      EXPECT_TRUE(joined.canonical);
      EXPECT_EQ(entries(joined.scenarios), c.expected);
      EXPECT_EQ(templates(joined.scenarios, names), templates(input, names));
    } while (std::next_permutation(order.begin(), order.end()));
  }
  EXPECT_TRUE(join_scenarios({}, declared({})).scenarios.empty());
}

// A set whose decision diagram outgrows its bound ((a1 and b1) or ... or (a13 and b13), split on
// every a before any b, needs 2^13 nodes) is joined pairwise instead: exact, and marked as not
// canonical. In a rank that keeps each pair together the same set is canonical.
TEST(ScenarioJoin, PastTheDiagramBoundTheJoinStaysExact) {
  const auto pairs_of = [](std::size_t n) {
    std::vector<ConditionScenario> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(scenario({{"a" + std::to_string(i), true}, {"b" + std::to_string(i), true}}));
    return out;
  };
  const auto a_then_b = [](std::string_view name) -> std::optional<std::uint32_t> {
    const auto index = static_cast<std::uint32_t>(std::stoul(std::string(name.substr(1))));
    return name.front() == 'a' ? index : 100 + index;
  };
  const auto interleaved = [](std::string_view name) -> std::optional<std::uint32_t> {
    const auto index = static_cast<std::uint32_t>(std::stoul(std::string(name.substr(1))));
    return 2 * index + (name.front() == 'a' ? 0 : 1);
  };
  const auto input = pairs_of(13);
  const JoinedScenarios past = join_scenarios(input, a_then_b);
  EXPECT_FALSE(past.canonical);
  // No two of the pairs join: the pairwise join keeps each once.
  std::set<Pairs> kept;
  for (const auto& s : past.scenarios) kept.insert(s.entries());
  std::set<Pairs> given;
  for (const auto& s : input) given.insert(s.entries());
  EXPECT_EQ(kept, given);

  const JoinedScenarios within = join_scenarios(input, interleaved);
  EXPECT_TRUE(within.canonical);
  std::set<Pairs> canonical;
  for (const auto& s : within.scenarios) canonical.insert(s.entries());
  EXPECT_EQ(canonical, given);
}

}  // namespace
}  // namespace formwork::template_model::resolved_value
