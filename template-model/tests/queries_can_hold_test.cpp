// "Can this hold": the one question every check asks of a scenario, with or without the
// Condition a resource is created under, and the one reading of a question the condition search
// leaves open.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "queries_support.hpp"

namespace queries_test {
namespace {

using tmod::model::scenario_can_hold;
using tmod::model::scenario_reachable_for;
using tmod::resolved_value::ConditionScenario;

constexpr std::string_view kTemplate = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Never: !Equals [a, b]
  IsDev: !Equals [!Ref Env, dev]
  IsTest: !Equals [!Ref Env, test]
Resources:
  Open:
    Type: AWS::SQS::Queue
  Gated:
    Type: AWS::SQS::Queue
    Condition: Never
  DevOnly:
    Type: AWS::SQS::Queue
    Condition: IsDev
)";

TEST(QueriesCanHold, OneAnswerWithOrWithoutTheResourceCondition) {
  const auto model = build_model(kTemplate);
  ASSERT_NE(model, nullptr);
  struct Case {
    const char* name;
    ConditionScenario scenario;
    std::optional<std::string_view> resource;  // the resource whose Condition must hold too
    bool holds;
  };
  const Case cases[] = {
      {"nothing asked", {}, std::nullopt, true},
      {"a condition that can hold", {{"IsProd", true}}, std::nullopt, true},
      {"a condition that never holds", {{"Never", true}}, std::nullopt, false},
      {"two conditions that exclude each other", {{"IsProd", true}, {"IsDev", true}}, std::nullopt, false},
      {"a resource with no Condition", {{"IsProd", true}}, "Open", true},
      {"a resource whose Condition never holds", {}, "Gated", false},
      {"a scenario that sets the resource's Condition false", {{"IsDev", false}}, "DevOnly", false},
      {"a scenario the resource's Condition excludes", {{"IsProd", true}}, "DevOnly", false},
      {"a scenario the resource's Condition allows", {{"IsProd", false}}, "DevOnly", true},
      {"a resource the model lacks adds nothing", {{"IsProd", true}}, "Missing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.resource) {
      EXPECT_EQ(scenario_can_hold(*model, c.scenario), c.holds);
      continue;
    }
    EXPECT_EQ(scenario_reachable_for(*model, c.scenario, *c.resource), c.holds);
    const auto* resource = tmod::model::resource(*model, *c.resource);
    const std::optional<std::string_view> condition =
        resource != nullptr && resource->condition ? std::optional<std::string_view>(*resource->condition)
                                                   : std::nullopt;
    EXPECT_EQ(scenario_can_hold(*model, c.scenario, condition), c.holds);
  }
}

// Once the search has spent its budget it gives no answer, and a scenario it could not settle
// counts as one that can hold: no finding is dropped on an open question. A scenario that sets
// the resource's Condition false needs no search.
TEST(QueriesCanHold, AQuestionTheSearchLeavesOpenCanHold) {
  const auto model = build_model(kTemplate);
  ASSERT_NE(model, nullptr);
  model->condition_model().charge_work(tmod::conditions::MAX_TOTAL_SAT_WORK);
  const ConditionScenario unsettled{{"IsProd", true}, {"IsDev", true}, {"IsTest", false}};
  EXPECT_TRUE(scenario_can_hold(*model, unsettled));
  EXPECT_TRUE(scenario_reachable_for(*model, unsettled, "Open"));
  EXPECT_FALSE(scenario_can_hold(*model, {{"Never", false}}, "Never"));
}

}  // namespace
}  // namespace queries_test
