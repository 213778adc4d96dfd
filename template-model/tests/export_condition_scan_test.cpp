// The exclusion scan of the rule-input document asks one satisfiability question per pair of
// conditions: it pays for every question, those answered from the memo included, out of its
// share of the satisfiability budget, and stops with the budget recorded once that is spent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "hostile_shapes.hpp"

namespace {

namespace tm = formwork::template_model;

struct ConditionScanCase {
  const char* shape;
  std::string text;
};

TEST(ConditionExclusionScan, StopsWithinItsShareOfTheSatisfiabilityBudget) {
  // The scan's share: a fourth of the model-wide work, each question costing at least 128 steps.
  constexpr std::uint64_t kScanShare = tm::conditions::MAX_TOTAL_SAT_WORK / 4;
  constexpr std::uint64_t kMostQuestions = kScanShare / 128 + 1;
  const ConditionScanCase cases[] = {
      // 499,500 pairs, nearly all answered from the memo or split into parts answered before.
      {"1,000 wide Fn::Or conditions", fw_hostile::wide_or_conditions(1000)},
      // Each question follows the chain: many steps per question.
      {"2,000 conditions, each the Fn::Not of the one before", fw_hostile::not_condition_chain(2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto parsed = tm::model::SemanticModel::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    const auto& model = **parsed;
    const auto& conditions = model.condition_model();
    const auto before = conditions.sat_counters();
    const std::uint64_t work_before = conditions.work_counter();
    (void)tm::diagnostic::diagnostic_model_summary(model);
    const auto after = conditions.sat_counters();
    EXPECT_LE(after.questions - before.questions, kMostQuestions);
    // One question may run to its own limit past the share before the scan sees it spent.
    EXPECT_LE(conditions.work_counter() - work_before, kScanShare + tm::conditions::MAX_QUERY_STEPS);
    const auto recorded = model.budget_tracker->recorded();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), tm::budget::BudgetKind::ConditionSatIterationsTotal),
              recorded.end());
  }
}

TEST(ConditionExclusionScan, AFewConditionsAreScannedWhole) {
  auto parsed = tm::model::SemanticModel::parse(fw_hostile::wide_or_conditions(20));
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  const auto summary = tm::diagnostic::diagnostic_model_summary(**parsed);
  // Every pair compares the one parameter with values no other condition names.
  EXPECT_EQ(summary.condition_exclusions.size(), 20u * 19u / 2u);
  EXPECT_TRUE((*parsed)->budget_tracker->recorded().empty());
}

}  // namespace
