// The per-question step budget of the satisfiability search holds inside every walk: hostile
// condition sets whose single question would run for billions of steps stop at the budget,
// answer Unknown and record it. Work is read from the model's step counter, never a clock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "conditions_fixture.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::conditions {

namespace {

using testing::cond_ref;
using testing::declared;
using testing::eq_ref;
using testing::IrFixture;

Json and_of(std::vector<Json> items) { return Json{{"Fn::And", Json(std::move(items))}}; }

// The most one question may charge: its budget and the last charge that went past it.
constexpr std::uint64_t QUESTION_CEILING = MAX_QUERY_STEPS + 1'000;

// M tests Env; D0 = And(M, M), or And(M, D<levels>) when `cycle`, and each
// Dk = And(D(k-1), D(k-1)). Once M is required true its value is read from the mark, so
// without a memo per mark epoch evaluating Dn would walk 2^n paths; inside a reference cycle
// no value may be kept at all, and only the step budget ends the walk.
std::vector<std::pair<std::string, Json>> doubling_dag(int levels, bool cycle = false) {
  std::vector<std::pair<std::string, Json>> section;
  section.emplace_back("M", eq_ref("Env", "x"));
  section.emplace_back("D0", and_of({cond_ref("M"), cond_ref(cycle ? fmt::format("D{}", levels) : "M")}));
  for (int k = 1; k <= levels; ++k) {
    const std::string below = fmt::format("D{}", k - 1);
    section.emplace_back(fmt::format("D{}", k), and_of({cond_ref(below), cond_ref(below)}));
  }
  return section;
}

struct HostileQuestion {
  const char* shape;
  std::function<ConditionModel(IrFixture&)> build;
  resolved_value::ConditionScenario question;
};

TEST(ConditionSearchBudget, HostileQuestionsStopAtTheStepBudget) {
  const HostileQuestion cases[] = {
      {"a doubling chain of 40 conditions closed into a cycle, behind a required one",
       [](IrFixture& f) {
         f.conditions(doubling_dag(40, /*cycle=*/true));
         return f.model({{"Env", declared()}});
       },
       {{"M", true}, {"D40", true}}},
      {"1,000 rules over a 100,000-condition chain",
       [](IrFixture& f) {
         constexpr int N = 100'000;
         std::vector<std::pair<std::string, Json>> section;
         for (int i = 0; i + 1 < N; ++i) section.emplace_back(fmt::format("C{}", i), cond_ref(fmt::format("C{}", i + 1)));
         section.emplace_back(fmt::format("C{}", N - 1), eq_ref("Env", "x"));
         f.conditions(section);
         ConditionModel m = f.model({{"Env", declared()}, {"Size", declared()}});
         std::vector<RuleEntry> rules;
         for (int r = 0; r < 1000; ++r) {
           rules.push_back(RuleEntry{fmt::format("R{}", r), f.add(cond_ref("C0")), {f.add(eq_ref("Size", fmt::format("s{}", r)))}});
         }
         m.register_rule_implications(f.ir, rules);
         return m;
       },
       {{"C0", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    IrFixture f;
    ConditionModel m = c.build(f);
    const std::uint64_t before = m.work_counter();
    EXPECT_EQ(m.satisfiability(c.question), SatisfiabilityResult::Unknown);
    const std::uint64_t spent = m.work_counter() - before;
    EXPECT_GT(spent, MAX_QUERY_STEPS);
    EXPECT_LE(spent, QUESTION_CEILING);
    EXPECT_EQ(f.tracker->recorded(), std::vector<BudgetKind>{BudgetKind::ConditionSatIterationsPerQuery});
  }
}

TEST(ConditionSearchBudget, AcyclicDoublingChainIsAnsweredExactly) {
  // About 1.8 KB as a template: each condition is evaluated once per mark epoch, so the
  // question is answered well inside its budget, for 10 levels as for 40.
  for (const int levels : {10, 40}) {
    SCOPED_TRACE(levels);
    IrFixture f;
    f.conditions(doubling_dag(levels));
    ConditionModel m = f.model({{"Env", declared()}});
    const std::string top = fmt::format("D{}", levels);
    EXPECT_EQ(m.satisfiability({{"M", true}, {top, true}}), SatisfiabilityResult::Satisfiable);
    EXPECT_EQ(m.satisfiability({{"M", false}, {top, true}}), SatisfiabilityResult::Unsatisfiable);
    EXPECT_EQ(m.satisfiability({{"M", true}, {top, false}}), SatisfiabilityResult::Unsatisfiable);
    EXPECT_LT(m.work_counter(), 100u * static_cast<std::uint64_t>(levels));
    EXPECT_TRUE(f.tracker->recorded().empty());
  }
}

TEST(ConditionSearchBudget, InputDocumentOfADoublingTemplateIsBoundedPerQuestion) {
  // A template of about 2 KB: the doubling chain, and resources on its conditions. Writing its
  // rule-input document asks condition questions; none may pass its budget by more than the
  // last charge, so the whole document costs at most a few budgets.
  std::string conditions = R"("M": {"Fn::Equals": [{"Ref": "Env"}, "x"]}, "D0": {"Fn::And": [{"Condition": "M"}, {"Condition": "M"}]})";
  for (int k = 1; k <= 36; ++k) {
    conditions += fmt::format(R"(, "D{0}": {{"Fn::And": [{{"Condition": "D{1}"}}, {{"Condition": "D{1}"}}]}})", k, k - 1);
  }
  const std::string text = fmt::format(R"({{
    "Parameters": {{"Env": {{"Type": "String"}}}},
    "Conditions": {{{}}},
    "Resources": {{
      "A": {{"Type": "AWS::SNS::Topic", "Condition": "M"}},
      "B": {{"Type": "AWS::SNS::Topic", "Condition": "D36"}},
      "C": {{"Type": "AWS::SNS::Topic", "Condition": "D36", "DependsOn": "A"}}
    }}
  }})", conditions);
  ASSERT_LT(text.size(), 3000u);
  auto parsed = model::SemanticModel::parse(text);
  ASSERT_TRUE(parsed.ok());
  const model::SemanticModel& m = **parsed;
  auto doc = diagnostic::semantic_model_to_input_json(m);
  ASSERT_TRUE(doc.ok());
  EXPECT_LE(m.condition_model().work_counter(), 64 * QUESTION_CEILING);
}

}  // namespace
}  // namespace formwork::template_model::conditions
