// The expander of the expand-and-compare test: which assignments it keeps and what each
// concrete template holds, including the map from concrete list items to authored ones.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formwork/expansion_check/expansion_check.hpp"

namespace {

namespace ec = formwork::expansion_check;

// HasName is free of the other two, while IsDev is the negation of IsProd, so only 2 x 2 of the 8
// truth assignments can hold. Subnets mixes an item that can vanish, an item that is itself a list
// in one branch and a plain item, which is what makes concrete and authored indexes differ.
constexpr const char* kExpanderTemplate = R"(
Parameters:
  Name: {Type: String, Default: ''}
  Env: {Type: String, AllowedValues: [prod, dev], Default: dev}
Conditions:
  HasName: !Not [!Equals [!Ref Name, '']]
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Not [!Condition IsProd]
Resources:
  Net:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties:
      Name: !If [HasName, !Ref Name, !Ref AWS::NoValue]
      Subnets:
        - !If [IsProd, subnet-1, !Ref AWS::NoValue]
        - !If [IsDev, [subnet-2], subnet-3]
        - subnet-4
  ProdOnly:
    Type: AWS::SNS::Topic
    Condition: IsProd
Outputs:
  Topic:
    Condition: IsProd
    Value: !Ref ProdOnly
)";

// Finds a concrete template by the exact text of its assignment, conditions in declared order, and
// gives null when that assignment was not kept. The pointer refers into the expansion passed in,
// so the caller must hold that expansion in a variable for as long as it uses the result.
const ec::ConcreteTemplate* expansion_under(const ec::Expansion& e, const std::string& assignment) {
  for (const auto& ct : e.concrete)
    if (ec::assignment_text(ct.assignment) == assignment) return &ct;
  return nullptr;
}

TEST(ExpansionExpander, KeepsOnlyAssignmentsThatCanHold) {
  const auto e = ec::expand(kExpanderTemplate, "us-east-1");
  ASSERT_EQ(e.skipped, "");
  EXPECT_EQ(e.conditions, (std::vector<std::string>{"HasName", "IsProd", "IsDev"}));
  // All 2^3 assignments are counted here, including those dropped as impossible; the kept ones are
  // in e.concrete.
  EXPECT_EQ(e.assignments, 8U);
  std::vector<std::string> kept;
  for (const auto& ct : e.concrete) kept.push_back(ec::assignment_text(ct.assignment));
  // The order is part of the check: true comes before false and the first declared condition
  // changes slowest. Other tests here index e.concrete by position and rely on it.
  EXPECT_EQ(kept, (std::vector<std::string>{"HasName=true,IsProd=true,IsDev=false",
                                            "HasName=true,IsProd=false,IsDev=true",
                                            "HasName=false,IsProd=true,IsDev=false",
                                            "HasName=false,IsProd=false,IsDev=true"}));
}

struct ExpanderCase {
  const char* assignment;
  const char* resources;         // the concrete Resources section, compact JSON
  const char* outputs;           // the concrete Outputs section, compact JSON
  const char* name_parameter;    // the concrete Name parameter, compact JSON
  // Position is the index in the concrete Subnets list, value the index of the authored item it
  // came from: {1, 2} means authored item 0 is gone.
  std::vector<std::size_t> subnet_origins;
};

TEST(ExpansionExpander, ConcreteTemplates) {
  // Under the first assignment each Subnets item leaves a value, so the origins are 0, 1, 2, and
  // Name loses its Default '' because an empty name would contradict HasName=true. Under the
  // second, item 0 becomes AWS::NoValue and is dropped, while the list [subnet-2] stays nested as
  // one item instead of being spliced in.
  const ExpanderCase cases[] = {
      {"HasName=true,IsProd=true,IsDev=false",
       R"({"Net":{"Type":"AWS::ElasticLoadBalancingV2::LoadBalancer","Properties":{"Name":{"Ref":"Name"},)"
       R"("Subnets":["subnet-1","subnet-3","subnet-4"]}},"ProdOnly":{"Type":"AWS::SNS::Topic"}})",
       R"({"Topic":{"Value":{"Ref":"ProdOnly"}}})", R"({"Type":"String"})", {0, 1, 2}},
      {"HasName=false,IsProd=false,IsDev=true",
       R"({"Net":{"Type":"AWS::ElasticLoadBalancingV2::LoadBalancer","Properties":{)"
       R"("Subnets":[["subnet-2"],"subnet-4"]}}})",
       "{}", R"({"Type":"String","Default":""})", {1, 2}},
  };
  const auto e = ec::expand(kExpanderTemplate, "us-east-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    const auto* ct = expansion_under(e, c.assignment);
    ASSERT_NE(ct, nullptr);
    // The comparison is on dumped text, so key order counts: Type stands before Properties as
    // authored. A decided Condition key is gone from the resource that carried it.
    EXPECT_EQ(ct->document["Resources"].dump(), c.resources);
    // Removing the only output leaves an empty Outputs object, not a missing section.
    EXPECT_EQ(ct->document["Outputs"].dump(), c.outputs);
    EXPECT_EQ(ct->document["Parameters"]["Name"].dump(), c.name_parameter);
    EXPECT_EQ(ct->document["Conditions"].size(), 3U) << "the Conditions section stays as written";
    // The key is the path's segments, each followed by the separator \x1f, the last one too. A hex
    // escape takes in every hex digit after it, so a segment starting with 0-9 or a-f would need
    // the literal split before it.
    const auto subnets = ct->list_origins.find("Resources\x1fNet\x1fProperties\x1fSubnets\x1f");
    ASSERT_NE(subnets, ct->list_origins.end());
    EXPECT_EQ(subnets->second, c.subnet_origins);
  }
}

TEST(ExpansionExpander, ConcretePathsMapToAuthoredItems) {
  const auto e = ec::expand(kExpanderTemplate, "us-east-1");
  const auto* ct = expansion_under(e, "HasName=false,IsProd=false,IsDev=true");
  ASSERT_NE(ct, nullptr);
  // Paths are relative to this prefix, which is needed to find the list's origins; the last
  // Subnets check passes an empty prefix and a full path instead.
  const std::vector<std::string> net = {"Resources", "Net"};
  // This assignment has origins {1, 2}, so concrete index 1 is authored index 2.
  EXPECT_EQ(ec::authored_path(*ct, net, "Properties.Subnets[1]"), "Properties.Subnets[2]");
  // Only the outer index shifts, 0 to 1; the inner one counts within subnet-2's own list, where
  // nothing was removed.
  EXPECT_EQ(ec::authored_path(*ct, net, "Properties.Subnets[0][0]"), "Properties.Subnets[1][0]");
  // The dotted form of an index is mapped as well and comes back dotted.
  EXPECT_EQ(ec::authored_path(*ct, net, "Properties.Subnets.1"), "Properties.Subnets.2");
  EXPECT_EQ(ec::authored_path(*ct, {}, "Resources.Net.Properties.Subnets[1]"),
            "Resources.Net.Properties.Subnets[2]");
  EXPECT_EQ(ec::authored_path(*ct, net, "Properties.Name"), "Properties.Name");
}

TEST(ExpansionExpander, AnUndeclaredConditionKeepsItsFnIfWhole) {
  const std::string text =
      "Parameters:\n  P: {Type: String, Default: a}\nConditions:\n  C: !Equals [!Ref P, a]\n"
      "Resources:\n  T:\n    Type: AWS::SNS::Topic\n    Properties:\n"
      "      TopicName: !If [Undeclared, !If [C, x, !Ref AWS::NoValue], !Ref AWS::NoValue]\n";
  const auto e = ec::expand(text, "us-east-1");
  ASSERT_EQ(e.concrete.size(), 2U);
  // C is decided inside the branch although the outer Fn::If cannot be. Where C is false, the
  // inner Fn::If becomes the AWS::NoValue reference itself and is not removed, so the outer
  // function keeps its three arguments.
  EXPECT_EQ(e.concrete[0].document["Resources"]["T"]["Properties"].dump(),
            R"({"TopicName":{"Fn::If":["Undeclared","x",{"Ref":"AWS::NoValue"}]}})");
  EXPECT_EQ(e.concrete[1].document["Resources"]["T"]["Properties"].dump(),
            R"({"TopicName":{"Fn::If":["Undeclared",{"Ref":"AWS::NoValue"},{"Ref":"AWS::NoValue"}]}})");
}

// What the expansion judges itself: the Fn::If each assignment reaches and the branch it takes
// there, and the references it keeps to a resource it removes.
TEST(ExpansionExpander, RecordsBranchesTakenAndReferencesToRemovedResources) {
  const std::string text =
      "Parameters:\n  Env: {Type: String, AllowedValues: [a, b], Default: a}\n"
      "Conditions:\n  IsA: !Equals [!Ref Env, a]\n  Never: !Equals [x, y]\n"
      "Resources:\n  TA: {Type: AWS::SNS::Topic, Condition: IsA}\n"
      "  Q:\n    Type: AWS::SQS::Queue\n    DependsOn: [TA]\n    Properties:\n"
      "      QueueName: !If [IsA, !GetAtt TA.TopicName, !If [Never, x, !Sub '${TA}-q']]\n";
  const auto e = ec::expand(text, "us-east-1");
  // Never compares two unequal literals, so it is false in both kept assignments and only IsA
  // varies.
  ASSERT_EQ(e.concrete.size(), 2U);
  using Keys = std::set<std::pair<std::string, std::string>>;
  Keys reached;
  Keys taken;
  Keys removed;
  // One concrete template shows only its own branches, so the three sets are united over both
  // before they are checked.
  for (const auto& ct : e.concrete) {
    reached.insert(ct.reached_ifs.begin(), ct.reached_ifs.end());
    taken.insert(ct.taken_branches.begin(), ct.taken_branches.end());
    removed.insert(ct.removed_references.begin(), ct.removed_references.end());
  }
  EXPECT_EQ(reached, (Keys{{"Q", "Properties.QueueName"}, {"Q", "Properties.QueueName.Fn::If.2"}}));
  // Argument 0 of Fn::If is the condition's name, so 1 is the true branch and 2 the false one.
  // IsA=true takes outer 1; IsA=false takes outer 2 and, within it, inner 2.
  EXPECT_EQ(taken, (Keys{{"Q", "Properties.QueueName.Fn::If.1"},
                         {"Q", "Properties.QueueName.Fn::If.2"},
                         {"Q", "Properties.QueueName.Fn::If.2.Fn::If.2"}}))
      << "the inner true branch is never taken";
  // With IsA=false TA is gone, but DependsOn and the Fn::Sub still name it. The place recorded is
  // the property itself, without list index, Fn::If or Fn::Sub steps.
  EXPECT_EQ(removed, (Keys{{"Q", "DependsOn"}, {"Q", "Properties.QueueName"}}))
      << "the GetAtt is kept only where its target is";
}

TEST(ExpansionExpander, MoreThanEightConditionsAreNotExpanded) {
  std::string text = "Parameters:\n  P: {Type: String}\nConditions:\n";
  // Nine conditions, C0 to C8, are the smallest number above the limit.
  for (int i = 0; i < 9; ++i) text += "  C" + std::to_string(i) + ": !Equals [!Ref P, v" + std::to_string(i) + "]\n";
  text += "Resources:\n  T: {Type: AWS::SNS::Topic}\n";
  const auto e = ec::expand(text, "us-east-1");
  EXPECT_EQ(e.skipped, "9 conditions (more than 8)");
  EXPECT_TRUE(e.concrete.empty());
}

}  // namespace

namespace {

// The exception table: a row covers the differences of its fixture, rule, location and kind in
// its engine ("both": in each engine); a difference no row covers and a row that covers nothing
// are both reported. A row names one place: the same rule and kind elsewhere is not covered.
TEST(ExpansionTable, CoversDifferencesAndReportsStaleRows) {
  // The entity is fixed to T, so path P.A matches the location T.P.A in a row.
  const auto diff = [](const char* engine, const char* rule, const char* path, ec::DifferenceKind kind) {
    ec::Difference d;
    d.engine = engine;
    d.rule = rule;
    d.entity = "T";
    d.path = path;
    d.kind = kind;
    return d;
  };
  const std::vector<ec::FixtureDifferences> found = {
      {"a.yaml",
       {diff("cel", "E1", "P.A", ec::DifferenceKind::Lost), diff("rego", "E1", "P.A", ec::DifferenceKind::Lost),
        diff("cel", "E1", "P.B", ec::DifferenceKind::Lost), diff("cel", "E2", "P.A", ec::DifferenceKind::Scenario),
        diff("rego", "E3", "P.A", ec::DifferenceKind::False)}},
  };
  const std::vector<ec::ExceptionRow> table = {
      {"a.yaml", "both", "E1", "T.P.A", "lost", "r1"},
      {"a.yaml", "both", "E2", "T.P.A", "scenario", "only one engine shows it"},
      {"a.yaml", "cel", "E3", "T.P.A", "false", "the other engine shows it"},
      {"b.yaml", "cel", "E1", "T.P.A", "lost", "another fixture"},
  };
  // The E1 row covers both engines' P.A but not P.B. The E2 row accounts for the cel difference
  // yet is stale, since rego shows none. The E3 row names cel while rego has the difference, so it
  // yields a stale row and an unexpected difference at once.
  const auto check = ec::check_table(found, table);
  ASSERT_EQ(check.unexpected.size(), 2U);
  EXPECT_TRUE(check.unexpected[0].starts_with("a.yaml: cel E1 T P.B ")) << check.unexpected[0];
  EXPECT_TRUE(check.unexpected[1].starts_with("a.yaml: rego E3 ")) << check.unexpected[1];
  EXPECT_EQ(check.stale, (std::vector<std::string>{
                             R"({"a.yaml", "both", "E2", "T.P.A", "scenario", "only one engine shows it"})",
                             R"({"a.yaml", "cel", "E3", "T.P.A", "false", "the other engine shows it"})",
                             R"({"b.yaml", "cel", "E1", "T.P.A", "lost", "another fixture"})"}));
  // Rows are made from the differences alone, whether or not a table covers them. The five
  // differences give four rows, because the E1 pair at P.A, alike in cel and rego, merges into one
  // row for both.
  EXPECT_EQ(ec::exception_rows(found, "?"),
            "    {\"a.yaml\", \"both\", \"E1\", \"T.P.A\", \"lost\", \"?\"},\n"
            "    {\"a.yaml\", \"cel\", \"E1\", \"T.P.B\", \"lost\", \"?\"},\n"
            "    {\"a.yaml\", \"cel\", \"E2\", \"T.P.A\", \"scenario\", \"?\"},\n"
            "    {\"a.yaml\", \"rego\", \"E3\", \"T.P.A\", \"false\", \"?\"},\n");
}

}  // namespace
