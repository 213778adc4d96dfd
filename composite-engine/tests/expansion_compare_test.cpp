// Expand and compare: the findings of a template with conditions, each with its scenario,
// equal the union of the findings of its concrete templates, in both engines. Run over the
// conditional shapes in fixtures/conditional/, over every template written out in the
// components' tests that declares conditions, and over the sample templates beside the checkout
// when they are at hand (at most 8 conditions each).
//
// Known differences are rows of the exception tables below, one per (fixture, engine, rule,
// kind) with the fault class as reason. The test fails on a difference no row covers and on a
// row that covers no difference, so the tables shrink as faults are mended. To regenerate:
//   FW_EXPANSION_ROWS=1 build/composite-engine/composite_engine_expansion_tests
// prints every current difference as a row, or
//   build/tools/fw-expand/fw-expand --rows --written-out composite-engine/tests/fixtures/conditional/*
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "expansion/expansion_check.hpp"
#include "expansion/expect_table.hpp"

namespace {

namespace ec = formwork::expansion_check;

// Differences on the conditional shapes (fixtures/conditional/).
const std::vector<ec::ExceptionRow> kConditionalShapeExceptions = {
    {"conditional/dependencies_on_conditional_resources.yaml", "both", "F1020", "lost", "concrete template references a resource its expansion removed"},
};

// Differences on the templates written out in the components' tests.
const std::vector<ec::ExceptionRow> kWrittenOutExceptions = {
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "F1020", "lost", "concrete template references a resource its expansion removed"},
    {"cel-engine/tests/references_rules_test.cpp#0d795e38", "both", "F1018", "lost", "concrete template references a resource its expansion removed"},
    {"composite-engine/tests/engine_agreement_real_template_pairs_test.cpp#ca2a29e1", "both", "W9011", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"composite-engine/tests/engine_agreement_structure_test.cpp#f359d67c", "both", "F6101", "lost", "concrete template references a resource its expansion removed"},
    {"rego-engine/tests/conversion_input_test.cpp#d6fe5430", "both", "F1020", "lost", "concrete template references a resource its expansion removed"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "E3001", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "F0000", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/reader_json_one_pass_test.cpp#0412e74e", "both", "F0010", "false", "the read template keeps a malformed Fn::Sub without its second argument, so the concrete template written from it cannot show the defect"},
};

// Differences on the sample templates beside the checkout (those with at most 8 conditions and
// no transform).
const std::vector<ec::ExceptionRow> kSampleTemplateExceptions = {
    {"sample-templates/CloudFormation/MacrosExamples/PyPlate/python.yaml", "both", "W1103", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/ElastiCache/Elasticache-snapshot.yaml", "both", "W1103", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/RDS/RDS_MySQL_With_Read_Replica.yaml", "both", "W2001", "lost", "the parameter is used only by a resource the validation's region rules out: the template uses it, the concrete template for that region has lost the resource"},
    {"sample-templates/Solutions/ADConnector/templates/ADCONNECTOR.cfn.json", "both", "E1002", "false", "the size limit is judged on the template's text; a concrete template written from it is shorter"},
    {"sample-templates/Solutions/ADConnector/templates/ADCONNECTOR.cfn.json", "both", "F1020", "lost", "concrete template references a resource its expansion removed"},
};

void expect_table_holds(const std::vector<ec::NamedTemplate>& templates, const std::vector<ec::ExceptionRow>& table) {
  std::vector<ec::FixtureDifferences> found;
  std::size_t compared = 0;
  std::size_t concrete = 0;
  std::string skipped;
  for (const auto& t : templates) {
    const auto result = ec::compare(t.text);
    if (!result.skipped.empty()) {
      skipped += "  " + t.fixture + ": " + result.skipped + "\n";
      continue;
    }
    ++compared;
    concrete += result.assignments;
    if (!result.differences.empty()) found.push_back({t.fixture, result.differences});
  }
  ec::expect_table_describes(found, table);
  std::printf("compared %zu of %zu templates (%zu concrete templates per engine); not compared:\n%s", compared,
              templates.size(), concrete, skipped.c_str());
}

TEST(ExpansionCompare, ConditionalShapes) {
  const auto templates = ec::conditional_shape_templates();
  ASSERT_FALSE(templates.empty()) << "the conditional fixtures are missing";
  expect_table_holds(templates, kConditionalShapeExceptions);
}

TEST(ExpansionCompare, TemplatesWrittenOutInTheTests) {
  const auto templates = ec::written_out_templates_with_conditions();
  if (templates.empty()) GTEST_SKIP() << "the source tree is not at hand";
  expect_table_holds(templates, kWrittenOutExceptions);
}

TEST(ExpansionCompare, SampleTemplates) {
  const auto templates = ec::sample_templates();
  if (templates.empty()) GTEST_SKIP() << "the sample templates are not beside the checkout";
  expect_table_holds(templates, kSampleTemplateExceptions);
}

}  // namespace
