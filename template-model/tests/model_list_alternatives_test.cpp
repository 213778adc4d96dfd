// Lists read item by item: the positions of a list property, the per-scenario counts of its
// items folded one item at a time, and the authored path of the branch a scenario chooses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/template_model/model/list_alternatives.hpp"
#include "model_support.hpp"

namespace {

using namespace model_test;
namespace tmm = formwork::template_model::model;

std::string list_template(std::string_view list) {
  return fmt::format(R"(
Parameters:
  Sw: {{Type: String, AllowedValues: ['true', 'false']}}
  Mode: {{Type: String, AllowedValues: [a, b]}}
  Env: {{Type: String}}
Conditions:
  C: !Equals [!Ref Sw, 'true']
  D: !Equals [!Ref Mode, b]
  NotC: !Not [!Condition C]
  E: !Equals [!Ref Env, prod]
Resources:
  R:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: {}
)",
                     list);
}

// "items/others scenario" per tally, the scenario as "C=true;D=false;" or "-".
std::set<std::string> tally_lines(const tmm::SemanticModel& m) {
  const auto essential_or_unknown = [](const tmm::ResolvedValuePtr& v) {
    if (v == nullptr) return true;
    const auto known = tmm::known_value_json(*v);
    return !known || *known != Json(false);
  };
  std::set<std::string> out;
  for (const auto& t : tmm::list_tallies(m, "R", "Properties.ContainerDefinitions", "Essential", essential_or_unknown, 2)) {
    std::string scenario;
    for (const auto& [name, truth] : t.scenario.entries()) scenario += fmt::format("{}={};", name, truth);
    out.insert(fmt::format("{}/{} {}", t.items, t.others, scenario.empty() ? "-" : scenario));
  }
  return out;
}

struct ListTallyCase {
  const char* name;
  std::string_view list;
  std::size_t positions;
  std::set<std::string> tallies;
};

const ListTallyCase kListTallyCases[] = {
    {"plain list", "[{Essential: false}, {Essential: true}]", 2, {"2/1 -"}},
    {"an item kept by a condition", "[{Essential: false}, !If [C, {Essential: false}, !Ref AWS::NoValue]]", 2,
     {"2/0 C=true;", "1/0 C=false;"}},
    {"a member chosen in each branch", "[{Essential: false}, {Essential: !If [C, true, false]}]", 2,
     {"2/1 C=true;", "2/0 C=false;"}},
    {"a member removed in one branch", "[{Essential: !If [D, !Ref AWS::NoValue, false]}]", 1,
     {"1/1 D=true;", "1/0 D=false;"}},
    // Branches that leave the counts alike are joined: the fold carries no scenario for them.
    {"branches alike", "[{Essential: !If [C, false, false]}, {Essential: !If [D, false, false]}]", 2, {"2/0 -"}},
    {"the whole list chosen", "!If [C, [{Essential: false}], [{Essential: false}, {Essential: false}, {}]]", 3,
     {"1/0 C=true;", "2/1 C=false;"}},
    // Items of conditions that cannot hold together are never counted together.
    {"items that exclude each other",
     "[!If [C, {Essential: false}, !Ref AWS::NoValue], !If [NotC, {Essential: false}, !Ref AWS::NoValue]]", 2,
     {"1/0 C=false;NotC=true;", "1/0 C=true;NotC=false;"}},
    // Each count holds under the one canonical form of its scenarios (prime scenarios, none the
    // others cover): two items where C and (D or E) hold is {C, D} or {C, E}, never a split that
    // depends on the order the branches came in.
    {"counts in their canonical form",
     "[!If [C, {Essential: false}, !Ref AWS::NoValue],"
     " !If [D, {Essential: false}, !If [E, {Essential: false}, !Ref AWS::NoValue]]]",
     2,
     {"2/0 C=true;D=true;", "2/0 C=true;E=true;", "1/0 C=true;D=false;E=false;", "1/0 C=false;D=true;",
      "1/0 C=false;E=true;", "0/0 C=false;D=false;E=false;"}},
    {"no list", "!Ref AWS::NoValue", 0, {}},
};

TEST(ListAlternatives, TalliesFoldEachItemWithItsScenario) {
  for (const auto& c : kListTallyCases) {
    SCOPED_TRACE(c.name);
    const auto m = build(list_template(c.list));
    ASSERT_TRUE(m);
    EXPECT_EQ(tmm::list_positions(*m, "R", "Properties.ContainerDefinitions"), c.positions);
    EXPECT_EQ(tally_lines(*m), c.tallies);
  }
}

TEST(ListAlternatives, BranchPathNamesTheBranchTheScenarioChooses) {
  const auto m = build(list_template("!If [C, [{Essential: !If [D, true, false]}], []]"));
  ASSERT_TRUE(m);
  using formwork::template_model::resolved_value::ConditionScenario;
  constexpr std::string_view path = "Properties.ContainerDefinitions.0.Essential";
  EXPECT_EQ(tmm::branch_path(*m, "R", path, ConditionScenario{{"C", true}, {"D", false}}),
            "Properties.ContainerDefinitions.Fn::If.1.0.Essential.Fn::If.2");
  EXPECT_EQ(tmm::branch_path(*m, "R", path, ConditionScenario{}), std::string(path));
  EXPECT_EQ(tmm::branch_path(*m, "Nobody", path, ConditionScenario{}), std::string(path));
}

}  // namespace
