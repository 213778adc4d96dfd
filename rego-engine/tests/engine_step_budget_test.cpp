// Package step budgets: a built-in package's budget grows with the template's entries; one that
// runs out of it leaves its own findings out and records policyEvaluationSteps, and every other
// package's findings stay, through to the report. A caller package keeps its fixed budget and
// fails the validation past it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::template_model::budget::BudgetKind;

constexpr std::string_view kStepBudgetTemplate = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
  Topic:
    Type: AWS::SNS::Topic
  Bucket:
    Type: AWS::S3::Bucket
)";

// One finding per resource, cheap.
const re::PolicyModule kStepBudgetStructure = {
    "structure/s.rego",
    "package structure\nimport rego.v1\n"
    "violation contains {\"rule_id\": \"E3012\", \"message\": id, \"resource_id\": id} if {\n"
    "  some id, _ in input.resources\n}\n"};

// Work that grows with the resources (a few thousand steps each) and finds nothing.
const re::PolicyModule kStepBudgetResources = {
    "resources/r.rego",
    "package resources\nimport rego.v1\n"
    "violation contains x if {\n  some _, _ in input.resources\n  some x in numbers.range(1, 2000)\n  x < 0\n}\n"};

// A finding after the work, so a package that stops gives none of it.
const re::PolicyModule kStepBudgetBestPractices = {
    "best_practices/b.rego",
    "package best_practices\nimport rego.v1\n"
    "violation contains {\"rule_id\": \"W3010\", \"message\": \"late\", \"resource_id\": \"Queue\"} if {\n"
    "  count([x | some _, _ in input.resources; some x in numbers.range(1, 2000)]) > 0\n}\n"};

bool step_budget_recorded(const tmm::SemanticModel& model) {
  const auto kinds = model.budget_tracker->recorded();
  return std::find(kinds.begin(), kinds.end(), BudgetKind::PolicyEvaluationSteps) != kinds.end();
}

TEST(EngineStepBudget, BuiltInPackagesGrowWithTheTemplateAndStopAlone) {
  struct StepBudgetCase {
    const char* name;
    re::PackageStepBudget steps;
    std::vector<std::string> rule_ids;  // in evaluation order
    bool recorded;
  };
  // The resources package takes about 3 x 2,000 steps on the template; the best-practice
  // package's comprehension builds 6,000 members, each paid for by the bytes of its handle
  // besides, some 100,000 steps in all.
  const StepBudgetCase cases[] = {
      {"the default budget", {}, {"E3012", "E3012", "E3012", "W3010"}, false},
      {"a small base with a per-entry allowance", {3'000, 50'000}, {"E3012", "E3012", "E3012", "W3010"}, false},
      {"the same base without the allowance", {3'000, 0}, {"E3012", "E3012", "E3012"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = engine_with_builtins({kStepBudgetStructure, kStepBudgetResources, kStepBudgetBestPractices}, {},
                                       c.steps);
    ASSERT_NE(engine, nullptr);
    const auto model = model_of(kStepBudgetTemplate);
    auto findings = engine->evaluate_rules(model, {});
    ASSERT_TRUE(findings.ok()) << findings.error().text();
    EXPECT_EQ(rule_ids(*findings), c.rule_ids);
    EXPECT_EQ(step_budget_recorded(*model), c.recorded);
  }
}

TEST(EngineStepBudget, AStoppedPackageMakesTheReportIncomplete) {
  auto engine = engine_with_builtins({kStepBudgetStructure, kStepBudgetResources}, {}, {3'000, 0});
  ASSERT_NE(engine, nullptr);
  auto report = ve::validate_bytes_with_path(*engine, validator(), kStepBudgetTemplate, {}, "t.yaml");
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(report->status, dg::ReportStatus::AnalysisIncomplete);
  ASSERT_TRUE(report->metadata.budget_exhaustions.has_value());
  ASSERT_EQ(report->metadata.budget_exhaustions->size(), 1U);
  EXPECT_EQ(report->metadata.budget_exhaustions->front().kind, "policyEvaluationSteps");
  std::vector<std::string> ids = rule_ids(report->diagnostics);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "E3012"), 3);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "W9052"), 1);
}

TEST(EngineStepBudget, ACallerPackageKeepsItsFixedBudget) {
  // The allowance per entry would cover it; a caller package has the base alone.
  auto engine = engine_with_builtins(
      {kStepBudgetStructure},
      caller_config({{"org/busy.rego", "package org.busy\nimport rego.v1\n"
                                       "violation contains x if {\n  some _, _ in input.resources\n"
                                       "  some x in numbers.range(1, 2000)\n  x < 0\n}\n"}}),
      {3'000, 1'000'000});
  ASSERT_NE(engine, nullptr);
  const auto model = model_of(kStepBudgetTemplate);
  auto findings = engine->evaluate_rules(model, {});
  ASSERT_FALSE(findings.ok());
  EXPECT_NE(findings.error().text().find("Custom rule package 'data.org.busy.violation' failed to evaluate"),
            std::string::npos)
      << findings.error().text();
  EXPECT_FALSE(step_budget_recorded(*model));
}

}  // namespace
}  // namespace rego_test
