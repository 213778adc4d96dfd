// Subnet route-table associations: clashes on one subnet under conditions that can hold at
// once, Fn::If choices compared per branch, and the context and assumption texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analyses_model_support.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/route_tables.hpp"

namespace {

namespace rt = formwork::template_model::route_table;
using rt::AssociationFinding;

// C and NotC are opposites, while D tests another value and can hold with either, which gives the
// cases both exclusive and compatible conditions. The subnets come last, so the associations can
// be appended as further resources with the same indent.
const std::string ROUTE_TABLES_HEAD =
    "Conditions:\n"
    "  C: !Equals [!Ref AWS::Region, us-east-1]\n"
    "  NotC: !Not [!Condition C]\n"
    "  D: !Equals [!Ref AWS::AccountId, '123456789012']\n"
    "Resources:\n"
    "  S1:\n    Type: AWS::EC2::Subnet\n    Properties: {VpcId: vpc-1, CidrBlock: 10.0.0.0/24}\n"
    "  S2:\n    Type: AWS::EC2::Subnet\n    Properties: {VpcId: vpc-1, CidrBlock: 10.0.1.0/24}\n";

// The subnet ID goes in as raw YAML, so a case can pass a literal, a Ref, an If or a list. The
// route table is the same for each association, so a clash here rests on the subnet alone.
std::string assoc(const char* id, const char* subnet_id, const char* condition = nullptr) {
  std::string out = std::string("  ") + id + ":\n    Type: AWS::EC2::SubnetRouteTableAssociation\n";
  if (condition != nullptr) out += std::string("    Condition: ") + condition + "\n";
  return out + "    Properties: {RouteTableId: rtb-1, SubnetId: " + subnet_id + "}\n";
}

AssociationFinding finding(const char* id, const char* others,
                           formwork::template_model::resolved_value::ConditionScenario scenario = {}) {
  // The others go into the message as written, so their order is part of what a case expects.
  return {id, std::string("SubnetId in ") + id + " is also associated with " + others, std::move(scenario)};
}

struct RouteTableCase {
  const char* name;
  std::string resources;
  std::vector<AssociationFinding> expected;
};

TEST(AnalysesRouteTables, DuplicateSubnetAssociations) {
  // A finding's scenario lists what must hold beyond the association's own condition. With A plain
  // and B under C, A's finding assumes C, while B's assumes nothing, because C holds wherever B
  // exists. With an If in A, the branch that reaches S1 adds C for both sides. Partners are joined
  // in one message when the scenario is the same, as E does with A and B, and split when it
  // differs.
  const std::vector<RouteTableCase> cases = {
      {"no association", "", {}},
      {"one association", assoc("A", "!Ref S1"), {}},
      {"two unconditional on one subnet", assoc("A", "!Ref S1") + assoc("B", "!Ref S1"),
       {finding("A", "B"), finding("B", "A")}},
      {"different subnets", assoc("A", "!Ref S1") + assoc("B", "!Ref S2"), {}},
      {"the same literal subnet ID", assoc("A", "subnet-1") + assoc("B", "subnet-1"),
       {finding("A", "B"), finding("B", "A")}},
      {"the plain one clashes only where the conditional one exists",
       assoc("A", "!Ref S1") + assoc("B", "!Ref S1", "C"), {finding("A", "B", {{"C", true}}), finding("B", "A")}},
      {"conditions that can hold together", assoc("A", "!Ref S1", "C") + assoc("B", "!Ref S1", "D"),
       {finding("A", "B", {{"D", true}}), finding("B", "A", {{"C", true}})}},
      {"conditions that exclude each other", assoc("A", "!Ref S1", "C") + assoc("B", "!Ref S1", "NotC"), {}},
      {"a branch choice joins the assumptions",
       assoc("A", "!If [C, !Ref S1, !Ref S2]") + assoc("B", "!Ref S1", "D"),
       {finding("A", "B", {{"C", true}, {"D", true}}), finding("B", "A", {{"C", true}})}},
      {"a branch choice that the other condition excludes",
       assoc("A", "!If [C, !Ref S1, !Ref S2]") + assoc("B", "!Ref S1", "NotC"), {}},
      {"both branches on one subnet never clash with each other", assoc("A", "!If [C, !Ref S1, !Ref S1]"), {}},
      {"one finding per clashing value",
       assoc("A", "!If [C, !Ref S1, !Ref S2]") + assoc("B", "!Ref S1") + assoc("E", "!Ref S2"),
       {finding("A", "B", {{"C", true}}), finding("A", "E", {{"C", false}}), finding("B", "A", {{"C", true}}),
        finding("E", "A", {{"C", false}})}},
      {"partners under different scenarios are named apart",
       assoc("A", "!Ref S1") + assoc("B", "!Ref S1") + assoc("E", "!If [C, !Ref S1, !Ref S2]"),
       {finding("A", "B"), finding("A", "E", {{"C", true}}), finding("B", "A"), finding("B", "E", {{"C", true}}),
        finding("E", "A, B", {{"C", true}})}},
      {"three on one subnet list the others in source order",
       assoc("Z", "!Ref S1") + assoc("B", "!Ref S1") + assoc("A", "!Ref S1"),
       {finding("Z", "B, A"), finding("B", "Z, A"), finding("A", "Z, B")}},
      {"lists, objects and numbers are not subnets",
       assoc("A", "[subnet-1]") + assoc("B", "[subnet-1]") + assoc("E", "{Id: x}") + assoc("F", "{Id: x}") +
           assoc("G", "5") + assoc("H", "5"),
       {}},
      {"values known at deployment compare by their expression",
       assoc("A", "!ImportValue Shared") + assoc("B", "!ImportValue Shared") + assoc("E", "!ImportValue Other"),
       {finding("A", "B"), finding("B", "A")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = analyses_test::build(ROUTE_TABLES_HEAD + c.resources);
    ASSERT_TRUE(m);
    // The order of the findings counts too: they follow the template, so Z comes before B and A.
    EXPECT_EQ(rt::duplicate_subnet_associations(*m), c.expected);
  }
}

// Associations named in messages grow with the square of the associations on one subnet: the
// search stops at its bounds with the findings made so far and says so in the log.
TEST(AnalysesRouteTables, SearchStopsAtItsBounds) {
  const auto m = analyses_test::build(ROUTE_TABLES_HEAD + assoc("Z", "!Ref S1") + assoc("B", "!Ref S1") + assoc("A", "!Ref S1"));
  ASSERT_TRUE(m);
  struct RouteTableCase {
    const char* name;
    formwork::template_model::analyses::PairSearchLimits limits;
    std::vector<AssociationFinding> expected;
  };
  // Three associations on one subnet make 3 × 2 = 6 ordered pairs, and the three messages list 6
  // names, so bounds of 6 just suffice. With a bound of 3 on either, the first association uses 2
  // and the second would need 4 in total, so its finding is left out whole and not listed with
  // half its partners.
  const std::vector<RouteTableCase> cases = {
      {"within both bounds", {6, 6}, {finding("Z", "B, A"), finding("B", "Z, A"), finding("A", "Z, B")}},
      {"listed names", {100, 3}, {finding("Z", "B, A")}},
      {"comparisons", {3, 100}, {finding("Z", "B, A")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew before each search, so it holds the records of that case alone.
    formwork::log::CapturingSink sink(formwork::log::Level::Warn);
    EXPECT_EQ(rt::duplicate_subnet_associations(*m, c.limits), c.expected);
    // Three findings mean the search ran to its end and logs nothing; a cut search logs once.
    EXPECT_EQ(sink.records_for("template_model::analyses").size(), c.expected.size() == 3 ? 0u : 1u);
  }
}

// Associations are ordered by where they are written; those an Fn::ForEach generated take the
// place of the loop body, in the order of the loop's values.
TEST(AnalysesRouteTables, GeneratedAssociationsTakeTheLoopBodysPlace) {
  const auto m = analyses_test::build(R"(Transform: AWS::LanguageExtensions
Resources:
  Fn::ForEach::Assocs:
    - Name
    - [X, Y]
    - Assoc${Name}:
        Type: AWS::EC2::SubnetRouteTableAssociation
        Properties: {RouteTableId: rtb-1, SubnetId: subnet-1}
  Plain:
    Type: AWS::EC2::SubnetRouteTableAssociation
    Properties: {RouteTableId: rtb-1, SubnetId: subnet-1}
)");
  ASSERT_TRUE(m);
  // The loop body is written before Plain, so both generated associations precede it, X before Y
  // as in the loop's list.
  EXPECT_EQ(rt::duplicate_subnet_associations(*m),
            (std::vector<AssociationFinding>{finding("AssocX", "AssocY, Plain"), finding("AssocY", "AssocX, Plain"),
                                             finding("Plain", "AssocX, AssocY")}));
}

TEST(AnalysesRouteTables, AnUndecidedConditionReportsNothing) {
  const std::string text = analyses_test::undecidable_condition_sections() + "Resources:\n" +
                           assoc("A", "subnet-1", "Wide") + assoc("B", "subnet-1", "Wide");
  const auto m = analyses_test::build(text);
  ASSERT_TRUE(m);
  // The empty result means something only if Wide is really undecided: with a condition that can
  // hold, A and B would clash on subnet-1, and with one that cannot, the list would be empty for
  // another reason.
  ASSERT_EQ(m->condition_model().satisfiability({{"Wide", true}}),
            formwork::template_model::conditions::SatisfiabilityResult::Unknown);
  EXPECT_TRUE(rt::duplicate_subnet_associations(*m).empty());
}

TEST(AnalysesRouteTables, BranchContextsOfCollectedValues) {
  const auto m = analyses_test::build(
      "Conditions:\n  UseVpc: !Equals [!Ref AWS::Region, us-east-1]\n  IsProd: !Equals [!Ref AWS::AccountId, '1']\n"
      "Resources:\n" +
      assoc("A", "!If [UseVpc, !If [IsProd, subnet-1, subnet-2], subnet-1]", "IsProd"));
  ASSERT_TRUE(m);
  const auto* r = m->resources.find("A");
  ASSERT_NE(r, nullptr);
  std::vector<rt::SubnetValue> values;
  // Collecting starts without a context, and each If on the way down adds its condition.
  rt::collect_subnet_values(*m, "A", *r->properties.find("SubnetId"), r->condition, std::nullopt,
                            "Properties.SubnetId", values);
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> got;
  for (const auto& v : values) got.emplace_back(v.association_condition, v.context);
  using P = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // The commas join nested choices from the outside in, and an exclamation mark stands for the
  // else side. The second value needs IsProd for the association and !IsProd for its branch, yet
  // it is collected all the same; build_assumptions is what turns such a contradiction into
  // nullopt.
  EXPECT_EQ(got, (std::vector<P>{{"IsProd", "UseVpc,IsProd"}, {"IsProd", "UseVpc,!IsProd"}, {"IsProd", "!UseVpc"}}));
  // The same literal ID gives the same identity in different branches, so the context is no part
  // of it.
  EXPECT_EQ(values[0].identity, values[2].identity);
  EXPECT_NE(values[0].identity, values[1].identity);
}

TEST(AnalysesRouteTables, ContextAndAssumptions) {
  EXPECT_EQ(rt::append_condition(std::nullopt, "IsProd", true), "IsProd");
  EXPECT_EQ(rt::append_condition(std::string("UseVpc"), "IsProd", false), "UseVpc,!IsProd");
  using Scenario = formwork::template_model::resolved_value::ConditionScenario;
  using A = std::optional<Scenario>;
  // Y is no condition of the template: setting it both ways rules nothing out.
  const auto m = analyses_test::build(
      "Conditions:\n  Own: !Equals [!Ref AWS::Region, us-east-1]\n  UseVpc: !Equals [!Ref AWS::AccountId, '1']\n"
      "  IsProd: !Equals [!Ref AWS::StackName, p]\n  X: !Equals [!Ref AWS::Partition, aws]\n"
      "Resources:\n  T: {Type: AWS::SNS::Topic}\n");
  ASSERT_TRUE(m);
  // An empty scenario and nullopt differ: the first assumes nothing, the second cannot hold at
  // all. Empty parts between commas are skipped, so ",,!X,,Y," leaves X false and Y true.
  // Repeating a condition on the same side changes nothing, and for Y, set to true and then false,
  // the later setting stays.
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, A>> cases = {
      {std::nullopt, std::nullopt, A(Scenario{})},
      {"Own", std::nullopt, A(Scenario{{"Own", true}})},
      {"Own", "UseVpc,!IsProd", A(Scenario{{"Own", true}, {"UseVpc", true}, {"IsProd", false}})},
      {std::nullopt, ",,!X,,Y,", A(Scenario{{"X", false}, {"Y", true}})},
      // a condition set both ways never holds
      {std::nullopt, "X,UseVpc,!X", std::nullopt},
      {"Own", "!Own", std::nullopt},
      {"Own", "Own,X", A(Scenario{{"Own", true}, {"X", true}})},
      {std::nullopt, "Y,X,!Y", A(Scenario{{"X", true}, {"Y", false}})},
  };
  for (const auto& [condition, context, expected] : cases)
    EXPECT_EQ(rt::build_assumptions(m->condition_model(), condition, context), expected) << context.value_or("<none>");
}

}  // namespace
