// Heap and work bounds of caller rules. Allocations are counted by the template-model test
// helper, which replaces the global allocation functions of this test program only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../template-model/tests/alloc_counter.cpp"  // NOLINT(bugprone-suspicious-include)
#include "../../template-model/tests/scaling.hpp"
#include "formwork/cel_engine/custom_rules.hpp"
#include "formwork/common/json.hpp"
#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/validation_engine/engine/input_document.hpp"

namespace formwork::cel_engine {
namespace {

// Members and elements that no rule reads are checked but not kept: a large one costs a
// small fraction of its text, wherever it sits in the file.
TEST(CustomMemory, UnreadValuesAreNotKept) {
  std::string padding = "[";
  for (int i = 0; i < 500000; ++i) padding += i ? ",[0]" : "[0]";
  padding += "]";
  const std::string rule = R"({"rule_id": "R", "expression": "true", "message": "m", "severity": "INFO")";
  const std::string files[] = {
      R"({"padding": )" + padding + R"(, "rules": [)" + rule + "}]}",
      R"({"rules": [)" + rule + R"(, "padding": )" + padding + "}]}",
      "[[" + rule + R"(, "padding": )" + padding + "}]]",
  };
  for (const std::string& content : files) {
    const std::vector<validation_engine::ExternalRuleSource> sources = {{"f", content}};
    fw_test_alloc::reset_peak();
    const long long before = fw_test_alloc::live_bytes();
    auto loaded = load_custom_rules(sources);
    const long long growth = fw_test_alloc::peak_bytes() - before;
    ASSERT_TRUE(loaded.ok()) << loaded.error().substr(0, 300);
    EXPECT_EQ(loaded->size(), 1u);
    EXPECT_LT(growth, static_cast<long long>(content.size() / 4)) << content.substr(0, 40);
  }
}

std::vector<CustomRule> load(const std::vector<std::string>& rule_objects) {
  std::string file = R"({"rules": [)";
  for (std::size_t i = 0; i < rule_objects.size(); ++i) file += (i ? ", " : "") + rule_objects[i];
  auto loaded = load_custom_rules({validation_engine::ExternalRuleSource{"f", file + "]}"}});
  if (!loaded) ADD_FAILURE() << loaded.error();
  return loaded ? std::move(*loaded) : std::vector<CustomRule>{};
}

// Allocations of one evaluation of `rules` over a template of n buckets (the model and the
// rule-input document are built before counting).
long long evaluation_work(const std::vector<CustomRule>& rules, std::size_t n) {
  std::string text = R"({"Resources": {)";
  for (std::size_t i = 0; i < n; ++i)
    text += (i ? "," : "") + std::string("\"B") + std::to_string(i) +
            R"(": {"Type": "AWS::S3::Bucket", "Properties": {"BucketName": "b", "Tags": [{"Key": "k", "Value": "v"}]}})";
  auto model = template_model::model::SemanticModel::parse(text + "}}");
  if (!model) {
    ADD_FAILURE() << model.error().display();
    return -1;
  }
  auto doc = validation_engine::engine::semantic_model_to_input_json(**model);
  if (!doc) {
    ADD_FAILURE() << doc.error().text();
    return -1;
  }
  std::vector<diagnostics::Diagnostic> findings;
  const long long before = fw_test_alloc::allocation_count();
  auto ran = evaluate_custom_rules(rules, *doc, **model, {}, findings);
  const long long work = fw_test_alloc::allocation_count() - before;
  EXPECT_TRUE(ran.ok());
  return work;
}

// Every run builds a context, but a context costs the same whatever the template's size:
// runs over 4x the resources take about 4x the work, never 16x.
TEST(CustomScaling, EvaluationIsLinearInTheResources) {
  const auto per_resource = load({
      R"({"rule_id": "A", "resource_type": "AWS::S3::Bucket", "severity": "INFO", "message": "{name}",)"
      R"( "expression": "properties.BucketName == 'b' && resources[name].resourceType == 'AWS::S3::Bucket'"})",
      R"({"rule_id": "B", "resource_type": "AWS::S3::Bucket", "severity": "INFO", "message": "{name}",)"
      R"x( "expression": "resolved_properties.Tags.exists(t, t.Key == 'k')"})x"});
  const auto template_level = load({
      R"({"rule_id": "C", "severity": "INFO", "message": "m", "expression": "size(resources) > 0"})",
      R"({"rule_id": "D", "severity": "INFO", "message": "m", "expression": "'B0' in resources"})"});
  fw_test_scaling::expect_linear({
      {"rules per resource", 25, [&](std::size_t n) { return evaluation_work(per_resource, n); }},
      {"template-level rules", 25, [&](std::size_t n) { return evaluation_work(template_level, n); }},
  });
}

// A rule firing on every resource with a long message: its findings stop at the bound on their
// text, and the budget is recorded for the report.
TEST(CustomBounds, FindingTextStopsAtItsBound) {
  struct FindingTextCase {
    std::size_t message_bytes;
    std::size_t buckets;
    bool bounded;
  };
  const FindingTextCase cases[] = {{100, 50, false}, {60 * 1024, 400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message_bytes);
    const auto rules = load({R"({"rule_id": "LONG", "resource_type": "AWS::S3::Bucket", "severity": "INFO", "message": "{name})" +
                             std::string(c.message_bytes, 'm') + R"(", "expression": "true"})"});
    std::string text = R"({"Resources": {)";
    for (std::size_t i = 0; i < c.buckets; ++i)
      text += (i ? "," : "") + std::string("\"B") + std::to_string(i) + R"(": {"Type": "AWS::S3::Bucket"})";
    auto model = template_model::model::SemanticModel::parse(text + "}}");
    ASSERT_TRUE(model) << model.error().display();
    auto doc = validation_engine::engine::semantic_model_to_input_json(**model);
    ASSERT_TRUE(doc) << doc.error().text();
    std::vector<diagnostics::Diagnostic> findings;
    ASSERT_TRUE(evaluate_custom_rules(rules, *doc, **model, {}, findings).ok());
    std::size_t total = 0;
    for (const auto& d : findings) total += d.message.size();
    const auto kinds = (*model)->budget_tracker->recorded();
    const bool recorded =
        std::find(kinds.begin(), kinds.end(), template_model::budget::BudgetKind::FindingTextPerRule) != kinds.end();
    EXPECT_EQ(recorded, c.bounded);
    EXPECT_LE(total, diagnostics::kMaxFindingTextPerRule);
    if (c.bounded) {
      EXPECT_GT(findings.size(), 0u);
      EXPECT_LT(findings.size(), c.buckets);
    } else {
      EXPECT_EQ(findings.size(), c.buckets);
    }
  }
}

}  // namespace
}  // namespace formwork::cel_engine
