// The condition scenarios under which a task definition requires Fargate, and the joining
// and overlap of condition scenarios.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rx = formwork::cel_engine::rules::resources_extra;
using formwork::template_model::resolved_value::ConditionScenario;
using native_rule_test::NativeRuleHarness;

// IsProd and IsDev test the same parameter against different values, so they cannot both hold.
// Flag tests another parameter and can go with either. Never compares two different literals and
// cannot hold.
constexpr std::string_view FARGATE_SCENARIOS_FIXTURE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Other: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  Flag: !Equals [!Ref Other, x]
  Never: !Equals [a, b]
Resources:
  Both: {Type: AWS::ECS::TaskDefinition, Properties: {RequiresCompatibilities: [EC2, FARGATE]}}
  Lower: {Type: AWS::ECS::TaskDefinition, Properties: {RequiresCompatibilities: [fargate]}}
  Plain: {Type: AWS::ECS::TaskDefinition, Properties: {RequiresCompatibilities: FARGATE}}
  Absent: {Type: AWS::ECS::TaskDefinition, Properties: {}}
  Branch:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: !If [IsProd, [FARGATE], [EC2]]}
  NeverBranch:
    Type: AWS::ECS::TaskDefinition
    Properties: {RequiresCompatibilities: !If [Never, [FARGATE], [EC2]]}
)";

// Writes each scenario in its own braces, which keeps two cases apart: "{}" is one scenario
// without conditions, meaning unconditionally, while an empty text means no scenario at all.
std::string render(const std::vector<ConditionScenario>& scenarios) {
  std::string out;
  for (const auto& s : scenarios) {
    out += "{";
    for (const auto& [name, value] : s.entries()) out += name + (value ? "=T " : "=F ");
    out += "}";
  }
  return out;
}

TEST(ExtraFargateScenarios, RequiresFargate) {
  NativeRuleHarness h(FARGATE_SCENARIOS_FIXTURE);
  ASSERT_TRUE(h.ok());
  struct Case {
    std::string_view id;
    std::string expected;
  };
  // FARGATE must be an element of a list and in capitals, so Lower and Plain give no scenario.
  // Branch needs it only when IsProd holds. NeverBranch gives none, because the condition that
  // would choose its FARGATE list cannot be true.
  const Case cases[] = {{"Both", "{}"},         {"Lower", ""},        {"Plain", ""},
                        {"Absent", ""},         {"Branch", "{IsProd=T }"}, {"NeverBranch", ""}};
  for (const Case& c : cases) EXPECT_EQ(render(rx::fargate_condition_scenarios(h.model(), c.id)), c.expected) << c.id;
}

TEST(ExtraFargateScenarios, MergeAndOverlap) {
  NativeRuleHarness h(FARGATE_SCENARIOS_FIXTURE);
  ASSERT_TRUE(h.ok());
  const auto& m = h.model();
  struct Case {
    ConditionScenario first, second;
    std::string expected;  // "none" when nothing is returned
  };
  // A merge fails when one condition would need two values, and also when the combination cannot
  // occur. An empty scenario adds nothing, and equal ones collapse into one. The expected text has
  // Flag before IsProd although IsProd comes from the first scenario.
  const Case cases[] = {
      {{{"IsProd", true}}, {{"IsProd", false}}, "none"},
      {{{"IsProd", true}}, {{"Flag", false}}, "{Flag=F IsProd=T }"},
      {{{"IsProd", true}}, {{"IsDev", true}}, "none"},  // agree on names, cannot hold together
      {{}, {{"IsProd", true}}, "{IsProd=T }"},
      {{{"IsProd", true}}, {{"IsProd", true}}, "{IsProd=T }"},
  };
  for (const Case& c : cases) {
    const auto merged = rx::merge_reachable_scenario_conditions(m, "Both", c.first, c.second);
    EXPECT_EQ(merged ? render({*merged}) : "none", c.expected);
  }
  // With no scenarios to compare against there is no overlap, even for the unconditional scenario.
  EXPECT_FALSE(rx::scenario_overlaps_any(m, "Both", {}, {}));
  // Both candidates contradict IsProd, one through the shared parameter and one directly. In the
  // next check a single compatible candidate, Flag, is enough.
  EXPECT_FALSE(rx::scenario_overlaps_any(m, "Both", {{"IsProd", true}}, {{{"IsDev", true}}, {{"IsProd", false}}}));
  EXPECT_TRUE(rx::scenario_overlaps_any(m, "Both", {{"IsProd", true}}, {{{"IsDev", true}}, {{"Flag", true}}}));
}

}  // namespace
