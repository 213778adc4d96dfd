// The condition rules over small templates: references between resources whose conditions
// exclude each other, DependsOn on a conditional resource without a matching condition, and
// Fn::If branches that no condition scenario reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/conditions.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rc = formwork::cel_engine::rules::conditions;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;

constexpr std::string_view FIXTURE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  ProdBucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
  DevQueue:
    Type: AWS::SQS::Queue
    Condition: IsDev
    DependsOn: ProdBucket
    Properties:
      QueueName: !Ref ProdBucket
  Plain:
    Type: AWS::SQS::Queue
    DependsOn: ProdBucket
    Properties:
      QueueName: !If [IsProd, !If [IsProd, a, b], c]
  ProdQueue:
    Type: AWS::SQS::Queue
    Condition: IsProd
    DependsOn: ProdBucket
    Properties:
      QueueName: !If [IsProd, a, b]
      DelaySeconds: !If [IsDev, 1, 2]
Outputs:
  Out:
    Condition: IsDev
    Value: !If [IsProd, x, y]
)";

TEST(ConditionRules, FixtureFindings) {
  const NativeRuleHarness h(FIXTURE);
  ASSERT_TRUE(h.ok());
  Lines lines = finding_lines(h.run(&rc::eval_condition_dependencies));
  for (auto& l : finding_lines(h.run(&rc::eval_unreachable_if_branches))) lines.push_back(std::move(l));
  EXPECT_EQ(lines,
            (Lines{
                "W2503 | DevQueue.Properties.QueueName | Resource 'DevQueue' (condition 'IsDev') references "
                "'ProdBucket' (condition 'IsProd'), but these conditions are mutually exclusive - this reference "
                "will always fail",
                "W2503 | DevQueue.DependsOn | Resource 'DevQueue' (condition 'IsDev') references 'ProdBucket' "
                "(condition 'IsProd'), but these conditions are mutually exclusive - this reference will always fail",
                "W2502 | DevQueue.DependsOn | Resource 'DevQueue' has DependsOn 'ProdBucket' which is conditional "
                "(condition 'IsProd'), but 'DevQueue' does not have a matching condition",
                "W2502 | Plain.DependsOn | Resource 'Plain' has DependsOn 'ProdBucket' which is conditional "
                "(condition 'IsProd'), but 'Plain' does not have a matching condition",
                "W1028 | Plain.Properties.QueueName.Fn::If.1.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting "
                "condition 'IsProd' to False from current status True",
                "W1028 | ProdQueue.Properties.QueueName.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting "
                "condition 'IsProd' to False from current status True",
                "W1028 | ProdQueue.Properties.DelaySeconds.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting "
                "condition 'IsDev' to True",
                "W1028 | Outputs/Out/Value.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition "
                "'IsProd' to True",
            }));
}

TEST(ConditionRules, UnmatchedDependsOnFix) {
  std::vector<std::string> fixes;
  for (const auto& d : run_native_rule(&rc::eval_condition_dependencies, FIXTURE))
    fixes.push_back(d.rule_id + ": " + d.suggested_fix.value_or("<none>"));
  EXPECT_EQ(fixes, (Lines{"W2503: <none>", "W2503: <none>", "W2502: Add Condition: IsProd to resource 'DevQueue'",
                          "W2502: Add Condition: IsProd to resource 'Plain'"}));
}

TEST(ConditionRules, ExclusiveReferenceNamesItsTarget) {
  const NativeRuleHarness h(FIXTURE);
  const auto findings = h.run(&rc::eval_condition_dependencies);
  ASSERT_FALSE(findings.empty());
  const auto& d = findings.front();
  ASSERT_EQ(d.rule_id, "W2503");
  ASSERT_TRUE(d.related_resources.has_value());
  ASSERT_EQ(d.related_resources->size(), 1u);
  const auto& related = d.related_resources->front();
  ASSERT_TRUE(related.resource.has_value());
  EXPECT_EQ(related.resource->id, "ProdBucket");
  EXPECT_EQ(related.resource->resource_type, "AWS::S3::Bucket");
  EXPECT_EQ(related.message, "Conditional resource 'ProdBucket' (condition 'IsProd')");
  ASSERT_TRUE(related.location.has_value());
  EXPECT_EQ(related.location->start_line, 8u);  // the line of "ProdBucket:" in the fixture
}

// Templates where the dependency rules must stay silent.
TEST(ConditionRules, SilentDependencies) {
  struct Row {
    const char* name;
    const char* text;
  };
  const Row rows[] = {
      {"no resource has a condition", R"(
Parameters: {Env: {Type: String, AllowedValues: [prod, dev]}}
Conditions: {IsProd: !Equals [!Ref Env, prod]}
Resources:
  A: {Type: AWS::SQS::Queue}
  B: {Type: AWS::SQS::Queue, DependsOn: A, Properties: {QueueName: !GetAtt A.QueueName}}
Outputs:
  O: {Condition: IsProd, Value: !Ref A}
)"},
      {"the dependent's condition implies the target's, and outputs are not checked", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsBigProd
    DependsOn: Bucket
    Properties: {QueueName: !Ref Bucket}
  Free: {Type: AWS::SQS::Queue, DependsOn: Q2}
  Q2: {Type: AWS::SQS::Queue}
Outputs:
  O: {Condition: IsDev, Value: !Ref Bucket}
)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(finding_lines(run_native_rule(&rc::eval_condition_dependencies, row.text)), Lines{});
  }
}

// Fn::If branches in a resource whose condition, or enclosing Fn::If, decides them.
TEST(ConditionRules, UnreachableBranches) {
  constexpr std::string_view HEAD = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
  Never: !Equals [a, b]
Resources:
  Q:
    Type: AWS::SQS::Queue
)";
  struct Row {
    const char* name;
    const char* resource;  // the resource's Condition and Properties lines
    Lines expected;
  };
  const Row rows[] = {
      {"the resource's own condition decides the Fn::If",
       "    Condition: IsProd\n    Properties: {QueueName: !If [IsProd, a, b]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting condition 'IsProd' "
        "to False from current status True"}},
      {"an Fn::If on a condition that excludes the enclosing one",
       "    Properties: {QueueName: !If [IsProd, !If [IsDev, a, b], c]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition "
        "'IsDev' to True"}},
      {"an Fn::If on a condition the enclosing one implies",
       "    Properties: {QueueName: !If [IsBigProd, !If [IsProd, a, b], c]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting condition "
        "'IsProd' to False. Where existing status for condition 'IsBigProd' is True"}},
      {"the status lists every other condition of the context",
       "    Condition: IsBigProd\n    Properties: {QueueName: !If [IsDev, x, !If [IsProd, a, b]]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition 'IsDev' to "
        "True",
        "W1028 | Q.Properties.QueueName.Fn::If.2.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting condition "
        "'IsProd' to False. Where existing status for condition 'IsBigProd' is True and condition 'IsDev' is False"}},
      {"a condition that can never be true: its true branch, naming it",
       "    Properties: {QueueName: !If [Never, a, b]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition 'Never' "
        "to True"}},
      {"nothing inside a branch no deployment takes is judged",
       "    Properties: {QueueName: !If [Never, !If [IsProd, !If [IsDev, a, b], c], d]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition 'Never' "
        "to True"}},
      {"sibling Fn::If in one joined text are each judged once, where they are written",
       "    Properties: {QueueName: !Join ['-', [!If [IsProd, a, b], !If [IsDev, c, d]]], DelaySeconds: !Sub ["
       "'${A}${B}', {A: !If [IsProd, '1', '2'], B: !If [IsProd, !If [IsDev, '3', '4'], '5']}]}\n",
       {"W1028 | Q.Properties.DelaySeconds.Fn::Sub.1.B.Fn::If.1.Fn::If.1 | ['Fn::If', 1] is not reachable. When "
        "setting condition 'IsDev' to True"}},
      {"branches inside lists and maps",
       "    Condition: IsDev\n    Properties:\n      Tags:\n        - {Key: k, Value: !If [IsProd, a, b]}\n",
       {"W1028 | Q.Properties.Tags.0.Value.Fn::If.1 | ['Fn::If', 1] is not reachable. When setting condition "
        "'IsProd' to True"}},
      {"an inline condition is not judged, the Fn::If inside it is",
       "    Condition: IsProd\n    Properties: {QueueName: !If [{\"Fn::Equals\": [!Ref Env, dev]}, !If [IsProd, a, "
       "b], c]}\n",
       {"W1028 | Q.Properties.QueueName.Fn::If.1.Fn::If.2 | ['Fn::If', 2] is not reachable. When setting condition "
        "'IsProd' to False from current status True"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = std::string(HEAD) + row.resource;
    EXPECT_EQ(finding_lines(run_native_rule(&rc::eval_unreachable_if_branches, text)), row.expected);
  }
}

TEST(ConditionRules, ExhaustedSearchBudgetGivesNoUnreachableBranch) {
  const NativeRuleHarness h(FIXTURE);
  ASSERT_TRUE(h.ok());
  const Lines found = finding_lines(h.run(&rc::eval_unreachable_if_branches));
  ASSERT_FALSE(found.empty());
  // With the budget spent before the rule runs, a question the model build did not answer
  // stays unanswered: no branch is reported unless it was proven unreachable with the budget.
  const NativeRuleHarness spent(FIXTURE);
  spent.model().condition_model().charge_work(formwork::template_model::conditions::MAX_TOTAL_SAT_WORK);
  const Lines left = finding_lines(spent.run(&rc::eval_unreachable_if_branches));
  EXPECT_LT(left.size(), found.size());
  for (const auto& line : left) EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << line;
}

// Fn::If nested deeply in one another: each level is judged under the whole chain above it.
TEST(ConditionRules, DeeplyNestedBranches) {
  const auto template_of = [](std::size_t depth) {
    std::string value = "x";
    for (std::size_t i = 0; i < depth; ++i) value = fmt::format("{{\"Fn::If\": [IsProd, {}, y]}}", value);
    return fmt::format(R"(
Parameters: {{Env: {{Type: String, AllowedValues: [prod, dev]}}}}
Conditions: {{IsProd: !Equals [!Ref Env, prod]}}
Resources:
  Q: {{Type: AWS::SQS::Queue, Properties: {{QueueName: {}}}}}
)",
                       value);
  };
  // Every inner Fn::If sits in the true branch of the one around it: its false branch is
  // unreachable.
  for (std::size_t depth : {2u, 200u}) {
    SCOPED_TRACE(depth);
    const auto lines = finding_lines(run_native_rule(&rc::eval_unreachable_if_branches, template_of(depth)));
    EXPECT_EQ(lines.size(), depth - 1);
  }
}

// Many references between two resources whose conditions exclude each other ask the
// condition search once for the pair.
TEST(ConditionRules, ExclusionIsAskedOncePerPair) {
  const auto search_work = [](std::size_t n) {
    std::string text = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsDev
    Properties:
      Tags:
)";
    for (std::size_t i = 0; i < n; ++i) text += "        - {Key: k, Value: !Ref Bucket}\n";
    const NativeRuleHarness h(text);
    const auto before = h.model().condition_model().work_counter();
    EXPECT_EQ(h.run(&rc::eval_condition_dependencies).size(), n);
    return h.model().condition_model().work_counter() - before;
  };
  const auto small = search_work(10);
  EXPECT_GT(small, 0u);
  EXPECT_EQ(search_work(40), small);
}

}  // namespace
