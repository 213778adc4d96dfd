// Expand and compare: the findings of a template with conditions, each with its scenario,
// equal the union of the findings of its concrete templates, in both engines. Run over the
// conditional shapes in fixtures/conditional/, over every template written out in the
// components' tests that declares conditions, and over the sample templates beside the checkout
// when they are at hand (at most 8 conditions each).
//
// Known differences are rows of the exception tables below, one per (fixture, engine, rule,
// location, kind) with the fault class as reason; a row names the place ("Entity.Path"), so it
// covers no loss beside it. Rows whose reason ends "not mended yet" name faults that are known
// and still open. A template whose validation runs out
// of its analysis budget is a difference ("incomplete"), never a skip. The test fails on a difference no row covers and on a
// row that covers no difference, so the tables shrink as faults are mended. To regenerate:
//   FW_EXPANSION_ROWS=1 build/composite-engine/composite_engine_expansion_tests
// prints every current difference as a row, or
//   build/tools/fw-expand/fw-expand --rows --written-out composite-engine/tests/fixtures/conditional/*
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formwork/expansion_check/expansion_check.hpp"
#include "expansion/expect_table.hpp"

namespace {

namespace ec = formwork::expansion_check;

// Differences on the conditional shapes (fixtures/conditional/).
const std::vector<ec::ExceptionRow> kConditionalShapeExceptions = {
    {"conditional/dependencies_on_conditional_resources.yaml", "both", "E3005", "DevTopic.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"conditional/references_in_branches_of_images_and_dependencies.yaml", "both", "E3005", "Queue.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W2001", "PrivateSubnet1AID.Parameters/PrivateSubnet1AID", "lost", "the parameter is referenced only in a branch no kept assignment takes: the template references it, no concrete template does"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W2001", "PrivateSubnet2AID.Parameters/PrivateSubnet2AID", "lost", "the parameter is referenced only in a branch no kept assignment takes: the template references it, no concrete template does"},
};

// Differences on the templates written out in the components' tests.
const std::vector<ec::ExceptionRow> kWrittenOutExceptions = {
    {"composite-engine/tests/engine_agreement_fresh_collection_test.cpp#f351ff2f", "both", "W2506", "NodeImageId.Parameters/NodeImageId", "lost", "a parameter is judged once per template: its Default '' makes it an optional override, which the expansion drops with the Default"},
    {"composite-engine/tests/engine_agreement_real_templates_test.cpp#35a1893a", "both", "W2506", "RestoreImageId.Parameters/RestoreImageId", "lost", "a parameter is judged once per template: its Default '' makes it an optional override, which the expansion drops with the Default"},
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "E3005", "DevQueue.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "E3005", "Plain.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"cel-engine/tests/references_rules_test.cpp#0d795e38", "both", "E3005", "Queue.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"cel-engine/tests/references_rules_test.cpp#0d795e38", "both", "F1018", "Queue.Properties.Tags.0.Value", "lost", "concrete template references a resource its expansion removed"},
    {"composite-engine/tests/engine_agreement_real_template_pairs_test.cpp#ca2a29e1", "both", "W9011", "Db2.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"composite-engine/tests/engine_agreement_structure_test.cpp#f359d67c", "both", "F6101", "O1.Outputs/O1/Value.Fn::GetAtt.0", "lost", "concrete template references a resource its expansion removed"},
    {"rego-engine/tests/conversion_input_test.cpp#d6fe5430", "both", "E3005", "Queue.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"template-model/tests/checks_model_conditions_test.cpp#61a29f71", "both", "W1001", "R2.Properties.TopicName", "false", "W1001 where no kept assignment removes the target (an undeclared condition the expansion cannot decide, or a target removed together with its source)"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "E3001", "Plain", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "F0000", "Plain.Properties.N", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/reader_json_one_pass_test.cpp#0412e74e", "both", "F0010", "R.Properties.N.Fn::Sub.1", "false", "the read template keeps a malformed Fn::Sub without its second argument, so the concrete template written from it cannot show the defect"},
};

// Differences on the sample templates beside the checkout (those with at most 8 conditions and
// no transform).
const std::vector<ec::ExceptionRow> kSampleTemplateExceptions = {
    {"sample-templates/CloudFormation/MacrosExamples/PyPlate/python.yaml", "both", "W1103", "-", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/ElastiCache/Elasticache-snapshot.yaml", "both", "W1103", "-", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/RDS/RDS_MySQL_With_Read_Replica.yaml", "both", "W2001", "EC2SecurityGroup.Parameters/EC2SecurityGroup", "lost", "the parameter is used only by a resource the validation's region rules out: the template uses it, the concrete template for that region has lost the resource"},
    {"sample-templates/Solutions/ADConnector/templates/ADCONNECTOR.cfn.json", "both", "E1002", "-", "false", "the size limit is judged on the template's text; a concrete template written from it is shorter"},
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
