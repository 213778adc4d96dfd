// A built-in rule that asks for the resources of a type the template lacks, by its name, or
// iterates a section the template leaves empty, takes no steps; one whose type is worked out
// while it runs, or whose type is present, is evaluated. Measured by a step budget that many
// such rules overrun only when they are evaluated.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/template_model/model/budget.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::template_model::budget::BudgetKind;

constexpr std::string_view kSkippedRulesTemplate = R"(
Resources:
  Bucket:
    Type: AWS::S3::Bucket
)";

// This many definitions of one body: evaluated, each takes a few steps, and together they
// overrun the budget below; passed over, none.
constexpr int kSkippedRulesDefinitions = 400;
constexpr re::PackageStepBudget kSkippedRulesBudget{1'000, 0};

std::string skipped_rules_module(const char* body) {
  std::string text = "package resources\nimport rego.v1\n";
  for (int i = 0; i < kSkippedRulesDefinitions; ++i) {
    text += fmt::format("violation contains id if {{\n  cfn_rule_active(\"E3012\")\n{}\n  id == \"none\"\n}}\n", body);
  }
  return text;
}

bool skipped_rules_stopped(const tmm::SemanticModel& model) {
  const auto kinds = model.budget_tracker->recorded();
  return std::find(kinds.begin(), kinds.end(), BudgetKind::PolicyEvaluationSteps) != kinds.end();
}

TEST(EngineSkippedRules, RulesThatCannotFindAnythingTakeNoSteps) {
  struct SkippedRulesCase {
    const char* what;
    const char* body;
    bool stopped;
  };
  const SkippedRulesCase cases[] = {
      {"an absent type named", "  some id in resources_of_type(\"AWS::Lambda::Function\")", false},
      {"an empty section", "  some id, _ in input.outputs", false},
      {"an absent type worked out while the rule runs",
       "  t := \"AWS::Lambda::Function\"\n  some id in resources_of_type(t)", true},
      {"a present type", "  some id in resources_of_type(\"AWS::S3::Bucket\")", true},
      {"a section with entries", "  some id, _ in input.resources", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = skipped_rules_module(c.body);
    auto engine = engine_with_builtins({{"resources/many.rego", text}}, {}, kSkippedRulesBudget);
    ASSERT_NE(engine, nullptr);
    const auto model = model_of(kSkippedRulesTemplate);
    auto findings = engine->evaluate_rules(model, {});
    ASSERT_TRUE(findings.ok()) << findings.error().text();
    EXPECT_EQ(rule_ids(*findings), std::vector<std::string>{});
    EXPECT_EQ(skipped_rules_stopped(*model), c.stopped);
  }
}

}  // namespace
}  // namespace rego_test
