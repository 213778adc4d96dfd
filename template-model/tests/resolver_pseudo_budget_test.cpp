// Pseudo-parameter values with their defaults, override validation, and the budget set.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "formwork/diagnostics/finding_text_bound.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/export/value_identity.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "formwork/template_model/model/pseudo_params.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace {

using formwork::template_model::budget::BudgetKind;
using formwork::template_model::budget::BudgetTracker;
using formwork::template_model::model::PseudoParameterOverrides;

// The tail of a stack id after the region, with the account number and stack name baked in. Cases
// put the part that varies in front of it, as in "arn:aws-cn:cloudformation:cn-north-1" plus this
// text, so a stack id that followed an account or name override would no longer match.
const std::string kStackSuffix = ":123456789012:stack/teststack/51af3dc0-da77-11e4-872e-1234567db123";

// One call of get. An expected value of nullopt means that the name has no value at all, which
// differs from an empty string.
struct PseudoCase {
  const char* label;
  PseudoParameterOverrides overrides;
  const char* name;
  std::optional<std::string> expected;
};

// Sets the region alone, so a partition, suffix or stack id that differs from the default one must
// have been derived from it.
PseudoParameterOverrides with_region(std::string r) {
  PseudoParameterOverrides o;
  o.region = std::move(r);
  return o;
}

// The partition comes from the region's prefix unless it is overridden, and the URL suffix follows
// the region rather than the partition. With partition "aws-cn" and the default region us-east-1
// the suffix therefore stays "amazonaws.com", while region cn-northwest-1 gives
// "amazonaws.com.cn".
TEST(PseudoParameters, GetAppliesDefaultsThatFollowRegionAndPartition) {
  PseudoParameterOverrides none;
  PseudoParameterOverrides cn_partition;
  cn_partition.partition = "aws-cn";
  PseudoParameterOverrides account_and_name;
  account_and_name.account_id = "999999999999";
  account_and_name.stack_name = "mystack";
  PseudoParameterOverrides explicit_suffix;
  explicit_suffix.url_suffix = "example.org";
  // A China region is set as well, so that the explicit suffix has to win over a region that is
  // not the default one.
  explicit_suffix.region = "cn-north-1";

  const std::vector<PseudoCase> cases = {
      {"default stack id", none, "AWS::StackId", "arn:aws:cloudformation:us-east-1" + kStackSuffix},
      {"default notification", none, "AWS::NotificationARNs",
       "arn:aws:sns:us-east-1:123456789012:notification"},
      {"default region", none, "AWS::Region", "us-east-1"},
      {"default account", none, "AWS::AccountId", "123456789012"},
      {"default stack name", none, "AWS::StackName", "teststack"},
      {"default partition", none, "AWS::Partition", "aws"},
      {"default suffix", none, "AWS::URLSuffix", "amazonaws.com"},
      {"china partition", with_region("cn-north-1"), "AWS::Partition", "aws-cn"},
      {"china stack id", with_region("cn-north-1"), "AWS::StackId",
       "arn:aws-cn:cloudformation:cn-north-1" + kStackSuffix},
      {"china suffix", with_region("cn-northwest-1"), "AWS::URLSuffix", "amazonaws.com.cn"},
      {"gov partition", with_region("us-gov-west-1"), "AWS::Partition", "aws-us-gov"},
      {"gov east partition", with_region("us-gov-east-1"), "AWS::Partition", "aws-us-gov"},
      {"eu partition", with_region("eu-west-1"), "AWS::Partition", "aws"},
      {"upper-case region is not china", with_region("CN-NORTH-1"), "AWS::Partition", "aws"},
      {"region used unchanged", with_region("nowhere"), "AWS::Region", "nowhere"},
      {"partition override", cn_partition, "AWS::Partition", "aws-cn"},
      {"partition override keeps standard suffix", cn_partition, "AWS::URLSuffix", "amazonaws.com"},
      {"partition override in notification", cn_partition, "AWS::NotificationARNs",
       "arn:aws-cn:sns:us-east-1:123456789012:notification"},
      {"account override", account_and_name, "AWS::AccountId", "999999999999"},
      {"stack name override", account_and_name, "AWS::StackName", "mystack"},
      {"stack id keeps fixed account and name", account_and_name, "AWS::StackId",
       "arn:aws:cloudformation:us-east-1" + kStackSuffix},
      {"explicit suffix wins", explicit_suffix, "AWS::URLSuffix", "example.org"},
      {"no value has none", none, "AWS::NoValue", std::nullopt},
      {"unknown name has none", none, "AWS::Foo", std::nullopt},
      {"names are case-sensitive", none, "aws::region", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.overrides.get(c.name), c.expected) << c.label;
  }
}

// Where get fills in defaults and derived values, fixed_value reports only what the caller has
// set, and nullopt for the rest.
TEST(PseudoParameters, FixedValueNeverAppliesDefaults) {
  PseudoParameterOverrides o;
  EXPECT_EQ(o.fixed_value("AWS::Region"), std::nullopt);
  EXPECT_EQ(o.fixed_value("AWS::StackId"), std::nullopt);
  o.region = "eu-west-1";
  o.notification_arns = "arn:x";
  EXPECT_EQ(o.fixed_value("AWS::Region"), "eu-west-1");
  EXPECT_EQ(o.fixed_value("AWS::NotificationARNs"), "arn:x");
  // The region is eu-west-1 by now, from which get would derive "aws"; fixed_value must not derive
  // it.
  EXPECT_EQ(o.fixed_value("AWS::Partition"), std::nullopt);
  EXPECT_EQ(o.fixed_value("AWS::NoValue"), std::nullopt);
}

// Messages come back with the account first and the partition second, and they are compared as
// whole texts, so a change of wording has to be made in the two lambdas as well.
TEST(PseudoParameters, InvalidOverridesInOrder) {
  auto account = [](const std::string& v) {
    return "AWS::AccountId override '" + v + "' is not a 12-digit AWS account ID";
  };
  auto partition = [](const std::string& v) {
    return "AWS::Partition override '" + v +
           "' is not a valid partition (expected an 'aws'-family value such as aws, aws-cn, or "
           "aws-us-gov)";
  };
  // An unset field is nullopt and gives no message. An empty string counts as set and is reported
  // for either field.
  struct Case {
    std::optional<std::string> account_id;
    std::optional<std::string> partition;
    std::vector<std::string> expected;
  };
  // " 12345678901" and "12345678901a" are both 12 characters long, so they fail on their content
  // and not on their length. The partition is matched by a case-sensitive "aws" prefix: "awsfoo"
  // passes, "AWS" and "aw" do not.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {}},
      {"123456789012", "aws", {}},
      {"12345678901", std::nullopt, {account("12345678901")}},
      {"12345678901a", std::nullopt, {account("12345678901a")}},
      {" 12345678901", std::nullopt, {account(" 12345678901")}},
      {"1234567890123", std::nullopt, {account("1234567890123")}},
      {"", std::nullopt, {account("")}},
      {std::nullopt, "AWS", {partition("AWS")}},
      {std::nullopt, "aw", {partition("aw")}},
      {std::nullopt, "", {partition("")}},
      {std::nullopt, "awsfoo", {}},
      {std::nullopt, "aws-iso", {}},
      {"bad", "gcp", {account("bad"), partition("gcp")}},
  };
  for (const auto& c : cases) {
    PseudoParameterOverrides o;
    o.account_id = c.account_id;
    o.partition = c.partition;
    // No expected list mentions the region, so each row also shows that a meaningless one is
    // accepted.
    o.region = "not validated";
    EXPECT_EQ(o.invalid_overrides(), c.expected)
        << c.account_id.value_or("<unset>") << " / " << c.partition.value_or("<unset>");
  }
}

// The result is ordered by the kinds' own values and not by time of recording, and repeats
// collapse: three records give two entries, with ResolverDepth first although it was recorded
// second.
TEST(BudgetTracker, RecordsAnOrderedSetOfKinds) {
  BudgetTracker t;
  EXPECT_TRUE(t.recorded().empty());
  EXPECT_FALSE(t.analysis_incomplete());

  t.record(BudgetKind::ConditionSatIterationsTotal);
  t.record(BudgetKind::ResolverDepth);
  t.record(BudgetKind::ConditionSatIterationsTotal);
  EXPECT_EQ(t.recorded(),
            (std::vector<BudgetKind>{BudgetKind::ResolverDepth,
                                     BudgetKind::ConditionSatIterationsTotal}));
  EXPECT_TRUE(t.analysis_incomplete());

  // This kind is recorded like the others but does not by itself mark the analysis as incomplete.
  BudgetTracker only_required;
  only_required.record(BudgetKind::RequiredPropertyCombinations);
  only_required.record(BudgetKind::RequiredPropertyCombinations);
  EXPECT_EQ(only_required.recorded().size(), 1u);
  EXPECT_FALSE(only_required.analysis_incomplete());
}

// Each kind's identifier, and as its limit the constant its analysis enforces, so that a
// changed limit changes the report with it.
TEST(BudgetTracker, KindIdentifiersAndLimits) {
  namespace tm = formwork::template_model;
  using tm::budget::ALL_BUDGET_KINDS;
  using tm::budget::budget_kind_id;
  using tm::budget::budget_kind_limit;
  // Row i describes the kind whose numeric value is i, so a new kind needs its row at the matching
  // position.
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"resolverDepth", tm::resolver::MAX_DEPTH},
      {"enumExpansion", tm::resolver::MAX_ENUM_COMBINATIONS},
      {"scenarioCombinationsPerValue", tm::model::DEFAULT_SCENARIO_LIMIT},
      {"scenarioCombinationsTotal", tm::model::SCENARIO_TOTAL_CAP},
      {"conditionParameterCombinations", tm::conditions::MAX_PARAMETER_COMBINATIONS},
      {"conditionSatIterationsPerQuery", tm::conditions::MAX_QUERY_STEPS},
      {"conditionSatIterationsTotal", tm::conditions::MAX_TOTAL_SAT_WORK},
      {"schemaScenarioAssignments", tm::budget::SCHEMA_SCENARIO_ASSIGNMENTS_LIMIT},
      {"schemaScenarioMergeAttempts", tm::budget::SCHEMA_SCENARIO_MERGE_ATTEMPTS_LIMIT},
      {"schemaMatchDepth", tm::budget::SCHEMA_MATCH_DEPTH_LIMIT},
      {"requiredPropertyCombinations", tm::budget::REQUIRED_PROPERTY_COMBINATIONS_LIMIT},
      {"expressionFingerprintDepth", tm::value_identity::MAX_IDENTITY_DEPTH},
      {"findingsPerRule", tm::parser::MAX_FINDINGS_PER_RULE},
      {"schemaCompositionBranches", tm::budget::SCHEMA_COMPOSITION_BRANCHES_LIMIT},
      {"policyEvaluationSteps", tm::budget::POLICY_EVALUATION_STEPS_LIMIT},
      {"findingTextPerRule", formwork::diagnostics::kMaxFindingTextPerRule},
      {"resolvedTextTotal", tm::resolver::MAX_TOTAL_RESOLVED_TEXT_BYTES},
      {"scenarioJoinNodes", tm::resolved_value::MAX_JOIN_DIAGRAM_NODES},
      {"findingsPerValidation", tm::parser::MAX_FINDINGS_PER_VALIDATION},
      {"scenarioCoverPairs", tm::budget::SCENARIO_COVER_PAIRS_LIMIT},
  };
  // An ASSERT, because the loop below indexes ALL_BUDGET_KINDS by the length of this table and
  // must not run when the two differ.
  ASSERT_EQ(expected.size(), tm::budget::BUDGET_KIND_COUNT);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto kind = ALL_BUDGET_KINDS[i];
    EXPECT_EQ(static_cast<std::size_t>(kind), i);
    EXPECT_EQ(budget_kind_id(kind), expected[i].first);
    EXPECT_EQ(budget_kind_limit(kind), expected[i].second);
  }
}

// Each thread makes 1000 records over 12 kinds and so reaches every one of them many times.
// However the threads interleave, the set must end with exactly 12 entries.
TEST(BudgetTracker, ConcurrentRecordsGiveTheSameSet) {
  BudgetTracker t;
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    // The tracker is shared by reference, while n is copied because the loop goes on changing it
    // after the thread has started.
    threads.emplace_back([&t, n] {
      for (int i = 0; i < 1000; ++i) {
        // The remainder keeps the cast within the declared kinds, and adding n makes the threads
        // start on different ones: thread 3 begins with kind 3, thread 7 with kind 7.
        t.record(static_cast<BudgetKind>((n + i) % 12));
      }
    });
  }
  // Joining first means that no thread is still writing when the set is read, and that t outlives
  // its users.
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.recorded().size(), 12u);
}

}  // namespace
