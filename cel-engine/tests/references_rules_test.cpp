// The reference rules over small templates: DependsOn entries that name nothing, a
// conditional resource, or a dependency a reference already makes; Ref and Fn::GetAtt to a
// conditional resource from resources and outputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/references.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "native_rule_support.hpp"

namespace {

namespace rf = formwork::cel_engine::rules::references;
using native_rule_test::finding_lines;
using native_rule_test::NativeRuleHarness;
using native_rule_test::run_native_rule;
using Lines = std::vector<std::string>;
using formwork::Json;
namespace ce = formwork::cel_engine;

// Queue has no condition while Bucket exists only under IsProd, so Queue's DependsOn entry and its
// plain references can point at nothing. Guarded makes similar references under IsProd, where
// Bucket is present, so it can earn just the redundant-dependency warning. The Fn::If in Tags and
// the GuardedName output are two more ways of confining a reference to the IsProd case. The next
// two tests list the results in order, so moving an entry or property here changes both.
constexpr std::string_view FIXTURE = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
  Queue:
    Type: AWS::SQS::Queue
    DependsOn: [Bucket, Missing, "{{resolve:ssm:name}}"]
    Properties:
      QueueName: !Ref Bucket
      Tags:
        - Key: sub
          Value: !Sub "${Bucket}"
        - Key: branch
          Value: !If [IsProd, !GetAtt Bucket.Arn, none]
  Guarded:
    Type: AWS::SQS::Queue
    Condition: IsProd
    DependsOn: Bucket
    Properties:
      QueueName: !Ref Bucket
      RedrivePolicy:
        deadLetterTargetArn: !GetAtt Bucket.Arn
Outputs:
  BucketName:
    Value: !Ref Bucket
  GuardedName:
    Condition: IsProd
    Value: !Ref Bucket
)";

// The whole list is compared in order, so an extra, missing or moved finding fails. Bucket is
// first in DependsOn, yet its E3005 follows those for the missing and dynamic entries. The !Sub of
// "${Bucket}" is reported as a 'Ref', and the GetAtt inside the IsProd branch counts as an
// enforced dependency for W3005 while drawing no W1001.
TEST(ReferenceRules, FixtureFindings) {
  EXPECT_EQ(finding_lines(run_native_rule(&rf::eval_references, FIXTURE)),
            (Lines{
                "E3005 | Queue.DependsOn | DependsOn target 'Missing' does not exist as a resource",
                "E3005 | Queue.DependsOn | DependsOn must be a resource logical ID, not a dynamic reference: "
                "'{{resolve:ssm:name}}'",
                "E3005 | Queue.DependsOn | 'Bucket' will not exist when condition 'IsProd' is False",
                "W3005 | Queue.DependsOn | 'Bucket' dependency already enforced by a 'Ref' at 'Properties.QueueName'",
                "W3005 | Queue.DependsOn | 'Bucket' dependency already enforced by a 'Ref' at "
                "'Properties.Tags.0.Value'",
                "W3005 | Queue.DependsOn | 'Bucket' dependency already enforced by a 'GetAtt' at "
                "'Properties.Tags.1.Value'",
                "W3005 | Guarded.DependsOn | 'Bucket' dependency already enforced by a 'Ref' at "
                "'Properties.QueueName'",
                "W3005 | Guarded.DependsOn | 'Bucket' dependency already enforced by a 'GetAtt' at "
                "'Properties.RedrivePolicy.deadLetterTargetArn'",
                "W1001 | Queue.Properties.QueueName | Reference to 'Bucket' which is conditional on 'IsProd' - target "
                "may not exist",
                "W1001 | Queue.Properties.Tags.0.Value | Reference to 'Bucket' which is conditional on 'IsProd' - "
                "target may not exist",
                "W1001 | Outputs/BucketName/Value | Reference to 'Bucket' which is conditional on 'IsProd' - target "
                "may not exist",
            }));
}

// The fixture's eleven findings give nine fixes: one for E3005, five for W3005 and three for
// W1001. The E3005 findings for 'Missing' and for the dynamic reference carry none. For W1001 the
// wording depends on where the reference sits, in a resource or in an output.
TEST(ReferenceRules, FindingsCarryTheirFixes) {
  std::vector<std::string> fixes;
  for (const auto& d : run_native_rule(&rf::eval_references, FIXTURE))
    if (d.suggested_fix) fixes.push_back(d.rule_id + ": " + *d.suggested_fix);
  EXPECT_EQ(fixes, (Lines{
                       "E3005: Add a Condition to 'Queue' that implies 'IsProd'",
                       "W3005: Remove the DependsOn entry",
                       "W3005: Remove the DependsOn entry",
                       "W3005: Remove the DependsOn entry",
                       "W3005: Remove the DependsOn entry",
                       "W3005: Remove the DependsOn entry",
                       "W1001: Add a Condition to the referencing resource that implies the target's condition",
                       "W1001: Add a Condition to the referencing resource that implies the target's condition",
                       "W1001: Add a Condition to the output that implies the target's condition",
                   }));
}

// No rule filter is applied here, so a finding of any id from the pass breaks a row. A template
// that fails to build also returns no findings, but the harness records a test failure for it, so
// a broken row cannot pass as a silent one.
TEST(ReferenceRules, SilentTemplates) {
  struct Row {
    const char* name;
    const char* text;
  };
  // FnRole is absent from Resources in the first row; the transform generates it for the function
  // Fn. In the second, IsBigProd is IsProd and one more test, so wherever Q or the output exists,
  // Bucket and Logs do too. DependsOn names Logs while the Ref names Bucket, because using one
  // target for both would bring in W3005.
  const Row rows[] = {
      {"DependsOn a resource the serverless transform creates", R"(
Transform: AWS::Serverless-2016-10-31
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties: {Runtime: python3.12, Handler: a.b, CodeUri: s3://b/k}
  Q:
    Type: AWS::SQS::Queue
    DependsOn: FnRole
)"},
      {"a condition that implies the target's", R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Big: {Type: String, AllowedValues: ["yes", "no"]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsBigProd: !And [!Condition IsProd, !Equals [!Ref Big, "yes"]]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Logs: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: IsBigProd
    DependsOn: Logs
    Properties:
      QueueName: !Ref Bucket
Outputs:
  Name:
    Condition: IsBigProd
    Value: !GetAtt Bucket.Arn
)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(finding_lines(run_native_rule(&rf::eval_references, row.text)), Lines{});
  }
}

// The guarding conditions recorded with a reference, edited into the model: a guard that rules
// out the target's absence keeps the reference silent.
TEST(ReferenceRules, GuardingConditions) {
  // Env has a third value, test, so IsProd and IsDev are not complements: with Env=test both are
  // false. Q has no properties of its own, as its reference to Bucket is added to the graph by
  // hand for each row.
  constexpr std::string_view kGuardText = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q: {Type: AWS::SQS::Queue}
)";
  const std::string reported =
      "W1001 | Q.Properties.QueueName | Reference to 'Bucket' which is conditional on 'IsProd' - target may not exist";
  // The context is a comma-separated list of conditions that hold together, with "!" for one that
  // is false. No context and an empty one both mean unguarded.
  struct Row {
    std::optional<std::string> context;
    Lines expected;
  };
  // "!NotProd" amounts to IsProd and so silences the finding, which takes more than matching
  // names. "IsDev" and "!IsProd" hold just where Bucket is absent, so they report. In
  // "IsDev,IsProd" one guard that establishes the target is enough.
  const Row rows[] = {
      {std::nullopt, {reported}},
      {"", {reported}},
      {"IsDev", {reported}},
      {"IsProd", {}},
      {"IsDev,IsProd", {}},
      {"!NotProd", {}},
      {"!IsProd", {reported}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.context.value_or("(none)"));
    // Each row edits the graph, so each needs a fresh model; a shared one would carry the previous
    // row's edge.
    auto model = native_rule_test::editable_model(kGuardText);
    ASSERT_NE(model, nullptr);
    formwork::template_model::graph::Edge edge;
    edge.source = "Q";
    edge.source_path = "Properties.QueueName";
    edge.target = "Bucket";
    edge.condition_context = row.context;
    // Building from this single edge replaces what the parser found, so the row's context is the
    // one guard the rule can read. The graph and the cleared paths must both be in place before
    // the rule runs.
    model->reference_graph = formwork::template_model::graph::ReferenceGraph::build({edge}, {});
    model->intrinsic_paths.clear();  // it viewed the replaced graph's edges
    EXPECT_EQ(finding_lines(rf::eval_references(native_rule_test::context_over(model)), "W1001"), row.expected);
  }
}

// Outputs whose reference sits in an Fn::If branch: reported unless the branch's guard rules
// out the target's absence.
TEST(ReferenceRules, OutputsInsideFnIf) {
  // The text stops right after the output's name, so the Value line appended for each row must be
  // indented four spaces to become its child.
  constexpr std::string_view HEAD = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev, test]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  NotProd: !Not [!Condition IsProd]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
Outputs:
  O:
)";
  // The number after Fn::If is the argument's index: 0 is the condition name, 1 the value when
  // true, 2 the value when false.
  const std::string reported =
      "W1001 | Outputs/O/Value.Fn::If.1 | Reference to 'Bucket' which is conditional on 'IsProd' - target may not "
      "exist";
  struct Row {
    const char* value;
    Lines expected;
  };
  // A false branch is guarded by the negated condition. Under NotProd that gives IsProd and
  // silence, but under IsDev it leaves Env=test, where Bucket is absent, so the GetAtt is
  // reported. A GetAtt adds its own key to the path, while a Ref stops at the branch index.
  const Row rows[] = {
      {"!If [IsProd, !Ref Bucket, none]", {}},
      {"!If [IsDev, !Ref Bucket, none]", {reported}},
      {"!If [NotProd, none, !Ref Bucket]", {}},
      {"!If [IsDev, none, !GetAtt Bucket.Arn]",
       {"W1001 | Outputs/O/Value.Fn::If.2.Fn::GetAtt | Reference to 'Bucket' which is conditional on 'IsProd' - "
        "target may not exist"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // The braces in the template are not read as format fields because HEAD is passed as an
    // argument, not as the format string.
    const std::string text = fmt::format("{}    Value: {}\n", HEAD, row.value);
    EXPECT_EQ(finding_lines(run_native_rule(&rf::eval_references, text)), row.expected);
  }
}

// With the condition search's budget spent nothing is proven: implications fail and guards do
// not suppress, so references to conditional resources are reported.
TEST(ReferenceRules, ExhaustedSearchBudgetReports) {
  // AlsoProd is IsProd with its operands swapped, so Q and Bucket exist in the same cases, but the
  // names differ and the equivalence has to be worked out.
  constexpr std::string_view kText = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  AlsoProd: !Equals [prod, !Ref Env]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: AlsoProd
    Properties:
      QueueName: !Ref Bucket
)";
  // The baseline: with the budget untouched the same text gives no findings, so the finding
  // expected below comes from the spent budget alone.
  const NativeRuleHarness h(kText);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.run(&rf::eval_references).size(), 0u);
  // Answers already given stay memoised, so the budget is spent before any question is asked.
  const NativeRuleHarness spent(kText);
  // The charge lands on the model that run() later hands to the rule, so it must come first and on
  // this same harness.
  spent.model().condition_model().charge_work(formwork::template_model::conditions::MAX_TOTAL_SAT_WORK);
  EXPECT_EQ(finding_lines(spent.run(&rf::eval_references)),
            (Lines{"W1001 | Q.Properties.QueueName | Reference to 'Bucket' which is conditional on 'IsProd' - target "
                   "may not exist"}));
}

// A DependsOn entry repeated many times next to many references to the same target: each
// distinct entry is reported once per edge, so the findings grow with the template, not with
// the product of the two.
TEST(ReferenceRules, RepeatedDependsOnEntriesStayLinear) {
  // Builds one DependsOn holding T n times and n tags that each Ref T. Neither resource has a
  // condition, so the conditional-target findings stay out of the count.
  const auto template_of = [](std::size_t n) {
    std::string text = "Resources:\n  T: {Type: AWS::SQS::Queue}\n  Q:\n    Type: AWS::SQS::Queue\n    DependsOn: [";
    for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "T" : ", T";
    text += "]\n    Properties:\n      Tags:\n";
    for (std::size_t i = 0; i < n; ++i) text += "        - {Key: k, Value: !Ref T}\n";
    return text;
  };
  // At n=50, pairing every entry with every reference would give 2,500 findings instead of 50, and
  // at n=200 it would give 40,000 instead of 200.
  const std::size_t small = run_native_rule(&rf::eval_references, template_of(50)).size();
  const std::size_t large = run_native_rule(&rf::eval_references, template_of(200)).size();
  EXPECT_EQ(small, 50u);
  EXPECT_EQ(large, 200u);
}

// Many references between the same conditional resources ask the condition search each
// question once: its work does not grow with the number of references.
TEST(ReferenceRules, ConditionQuestionsAreAskedOncePerPair) {
  // Returns the search work of one run over n references. Every call builds its own harness, so
  // answers memoised for one size do not lower the count for the next.
  const auto search_work = [](std::size_t n) {
    std::string text = R"(
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  AlsoProd: !Equals [prod, !Ref Env]
Resources:
  Bucket: {Type: AWS::S3::Bucket, Condition: IsProd}
  Q:
    Type: AWS::SQS::Queue
    Condition: AlsoProd
    DependsOn: Bucket
    Properties:
      Tags:
)";
    for (std::size_t i = 0; i < n; ++i) text += "        - {Key: k, Value: !Ref Bucket}\n";
    const NativeRuleHarness h(text);
    // Read after the model is built, so work done while parsing is left out of the difference.
    const auto before = h.model().condition_model().work_counter();
    // The W1001 filter is needed because DependsOn on Bucket beside the Refs to it also draws
    // W3005.
    EXPECT_EQ(finding_lines(h.run(&rf::eval_references), "W1001"), Lines{});
    return h.model().condition_model().work_counter() - before;
  };
  // Without this check, two runs that never reached the search would compare equal at zero and the
  // test would prove nothing.
  const auto small = search_work(10);
  EXPECT_GT(small, 0u);
  EXPECT_EQ(search_work(40), small);
}

}  // namespace
