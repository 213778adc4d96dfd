// The text of a caller package's findings is bounded in all: a long message on every resource
// stops at the bound, the rest of the findings are dropped unread, and the report says so
// through its budget finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::template_model::budget::BudgetKind;

std::string finding_text_template(int queues) {
  std::string t = "Resources:\n";
  for (int i = 0; i < queues; ++i) t += "  Q" + std::to_string(i) + ":\n    Type: AWS::SQS::Queue\n";
  return t;
}

// A caller package with one finding per resource whose message is `kib` KiB long (one shared
// text).
std::string finding_text_package(int kib) {
  return "package org.long\nimport rego.v1\n"
         "long := concat(\"\", [\"" + std::string(1024, 'm') + "\" | some _ in numbers.range(1, " + std::to_string(kib) +
         ")])\n"
         "violation contains {\"rule_id\": \"LONG1\", \"severity\": \"ERROR\", \"message\": long, \"resource_id\": id} if {\n"
         "  some id, _ in input.resources\n}\n";
}

// A Guard rule failing on every resource with a message of `kib` KiB.
std::string finding_text_guard(int kib) {
  return "rule LONG1 {\n  Resources.*.Type == \"AWS::None\" <<" + std::string(static_cast<std::size_t>(kib) * 1024, 'g') +
         ">>\n}\n";
}

struct FindingTextCase {
  const char* what;
  EngineConfig config;
  int queues;
  bool bounded;  // fewer findings than resources, and the budget recorded
};

TEST(EngineFindingText, CallerFindingsStopAtTheTextBound) {
  const FindingTextCase cases[] = {
      {"short Rego messages", caller_config({{"org/long.rego", finding_text_package(1)}}), 40, false},
      {"Rego messages of 1 MiB", caller_config({{"org/long.rego", finding_text_package(1024)}}), 40, true},
      {"short Guard messages", caller_config({}, {{"long.guard", finding_text_guard(1)}}), 40, false},
      {"Guard messages of 100 KiB", caller_config({}, {{"long.guard", finding_text_guard(100)}}), 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = engine_with_builtins({}, c.config);
    ASSERT_NE(engine, nullptr);
    const auto model = model_of(finding_text_template(c.queues));
    auto findings = engine->evaluate_rules(model, {});
    ASSERT_TRUE(findings.ok()) << findings.error().text();
    const auto ids = rule_ids(*findings);
    const auto kept = static_cast<int>(std::count(ids.begin(), ids.end(), "LONG1"));
    const auto kinds = model->budget_tracker->recorded();
    const bool recorded = std::find(kinds.begin(), kinds.end(), BudgetKind::FindingTextPerRule) != kinds.end();
    EXPECT_EQ(recorded, c.bounded);
    if (!c.bounded) {
      EXPECT_EQ(kept, c.queues);
      continue;
    }
    // As many as fit in the bound, and no more.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, c.queues);
    std::size_t text = 0;
    for (const auto& d : *findings)
      if (d.rule_id == "LONG1") text += d.message.size();
    EXPECT_LE(text, formwork::diagnostics::kMaxFindingTextPerRule);
  }
}

}  // namespace
}  // namespace rego_test
