#include <gtest/gtest.h>

#include <pthread.h>


#include <string>
#include <vector>

#include "formwork/template_model/scenarios/value_scenarios.hpp"
#include "values_builders.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using namespace template_model::testing;

TEST(ValuesScenarios, BranchingAnywhereInside) {
  EXPECT_TRUE(contains_scenario_branching(*E({})));
  EXPECT_TRUE(contains_scenario_branching(*M({{"K", L({C("1"), If("C", C("1"), C("2"))})}})));
  EXPECT_FALSE(contains_scenario_branching(*L({C("1"), Ref("R"), Dyn("d")})));
  EXPECT_FALSE(contains_scenario_branching(*C(R"({"__enum":[1,2]})")));
}

TEST(ValuesConditionScenario, PersistentMapSemantics) {
  ConditionScenario a{{"X", true}};
  ConditionScenario b = a.with("Y", false);
  EXPECT_EQ(a.size(), 1u);  // the original is unchanged
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.get("Y"), false);
  EXPECT_FALSE(b.get("Z").has_value());
  // Order of addition does not matter for equality.
  EXPECT_EQ(b, (ConditionScenario{{"Y", false}, {"X", true}}));
  EXPECT_NE(b, (ConditionScenario{{"Y", true}, {"X", true}}));
  // Replacing keeps one pair per name.
  b.set("X", false);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.get("X"), false);
  EXPECT_EQ(a.get("X"), true);
  // A contradictory merge leaves the scenario unchanged.
  ConditionScenario m{{"X", true}};
  EXPECT_FALSE(m.merge(ConditionScenario{{"Z", true}, {"X", false}}));
  EXPECT_EQ(m, (ConditionScenario{{"X", true}}));
  EXPECT_TRUE(m.merge(ConditionScenario{{"Z", true}, {"X", true}}));
  EXPECT_EQ(m, (ConditionScenario{{"X", true}, {"Z", true}}));

}

TEST(ValuesConditionScenario, LongChainIsReleasedOnASmallStack) {
  // Destroying a long chain must not recurse once per pair: release one on a thread
  // with a 128 KiB stack.
  auto* longest = new ConditionScenario();
  for (int i = 0; i < 20000; ++i) longest->set("C" + std::to_string(i), true);
  ASSERT_EQ(longest->size(), 20000u);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  delete static_cast<ConditionScenario*>(p);
                  return nullptr;
                },
                longest),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace formwork::template_model::resolved_value
