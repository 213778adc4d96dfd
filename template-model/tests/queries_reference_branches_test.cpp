// References inside Fn::If branches read as written directly, under the branches' scenario, and
// the item count of a list that conditions choose.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "queries_support.hpp"

namespace {

namespace tm = formwork::template_model::model;
using queries_test::build_model;

// Checks how a reference written inside Fn::If is reported: as a property path without the branch
// steps, plus the condition values under which it is made. One test takes real edges from the
// reference graph to the parameter Pw, another passes a path and a condition text by hand, and the
// last asks how many items a conditional list can hold at most. Combinations of conditions that
// cannot hold together must give no branch at all.
constexpr const char* kReferenceBranchTemplate = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Pw: {Type: String, NoEcho: true}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Plain:
    Type: Custom::Thing
    Properties:
      Value: !Ref Pw
  FalseSide:
    Type: Custom::Thing
    Properties:
      Value: !If [IsProd, x, !Ref Pw]
  Nested:
    Type: Custom::Thing
    Properties:
      Value: !If [IsProd, !If [IsDev, !Ref Pw, x], y]
  Repeated:
    Type: Custom::Thing
    Properties:
      Value: !If [IsProd, !If [IsProd, !Ref Pw, x], y]
  Opposite:
    Type: Custom::Thing
    Properties:
      Value: !If [IsProd, !If [IsProd, x, !Ref Pw], y]
  RuledOut:
    Type: Custom::Thing
    Condition: IsProd
    Properties:
      Value: !If [IsProd, x, !Ref Pw]
  Whole:
    Type: Custom::Thing
    Properties: !If [IsDev, {Value: !Ref Pw}, !Ref AWS::NoValue]
  Item:
    Type: Custom::Thing
    Properties:
      Items: [a, !If [IsDev, !Ref Pw, b]]
)";

// "path | scenario" of the reference each resource makes to Pw, or "none".
std::string reference_branch_text(const tm::SemanticModel& m, const std::string& id) {
  // The first edge to Pw decides the answer. "none" means the edge exists but no scenario allows
  // it, while "no reference" means the graph has no such edge, so the two failures stay distinct.
  for (const auto& edge : m.reference_graph.outgoing_edges(id)) {
    if (edge.target != "Pw") continue;
    const auto branch = tm::edge_branch(m, edge);
    if (!branch) return "none";
    std::string text = branch->path + " |";
    for (const auto& [name, truth] : branch->scenario.entries()) text += " " + name + "=" + (truth ? "true" : "false");
    return text;
  }
  return "no reference";
}

TEST(ReferenceBranches, PathWithoutBranchStepsAndTheBranchesScenario) {
  const auto m = build_model(kReferenceBranchTemplate);
  ASSERT_TRUE(m);
  // Item shows that only branch steps are dropped: the reference is the list's second element, so
  // index 1 stays in Properties.Items.1. Env cannot be prod and dev at once, which empties Nested.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Plain", "Properties.Value |"},
      {"FalseSide", "Properties.Value | IsProd=false"},
      // Both branches taken together can never hold: the reference is never made.
      {"Nested", "none"},
      {"Repeated", "Properties.Value | IsProd=true"},
      {"Opposite", "none"},
      // The resource's own Condition rules the branch out.
      {"RuledOut", "none"},
      {"Whole", "Properties.Value | IsDev=true"},
      {"Item", "Properties.Items.1 | IsDev=true"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(reference_branch_text(*m, id), expected) << id;
}

TEST(ReferenceBranches, ContextTextOfTheGraph) {
  const auto m = build_model(kReferenceBranchTemplate);
  ASSERT_TRUE(m);
  // Plain has no property A, so the result comes from the two texts alone. Fn::If.2 and Fn::If.1
  // go with their branch numbers, the list index 0 between them stays, and Properties.A.0 is left.
  // In the context, a comma separates conditions and "!" marks a false one.
  const auto branch = tm::reference_branch(*m, "Plain", "Properties.A.Fn::If.2.0.Fn::If.1", "IsProd,!IsDev");
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->path, "Properties.A.0");
  // The entries come back ordered by name, IsDev before IsProd, although the context lists IsProd
  // first.
  EXPECT_EQ(branch->scenario.entries(), (std::vector<std::pair<std::string, bool>>{{"IsDev", false}, {"IsProd", true}}));
  // A context that needs IsProd both true and false yields no branch.
  EXPECT_FALSE(tm::reference_branch(*m, "Plain", "Properties.A.Fn::If.1", "IsProd,!IsProd"));
}

TEST(ListItemCount, MostItemsOfAnyAlternative) {
  const auto m = build_model(R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  T:
    Type: AWS::SNS::Topic
    Properties:
      Items: [{Key: a, Value: b}, !If [IsProd, {Value: c}, !Ref AWS::NoValue]]
      Chosen: !If [IsProd, [x], [x, y, z]]
      Text: abc
      Literal: [1, 2]
)");
  ASSERT_TRUE(m);
  // The second item vanishes when IsProd is false, leaving one, but the larger count of two is
  // reported.
  EXPECT_EQ(tm::most_list_items(*m, "T", "Properties.Items"), 2u);
  // The branches hold one and three items, so the answer is three, not their sum.
  EXPECT_EQ(tm::most_list_items(*m, "T", "Properties.Chosen"), 3u);
  EXPECT_EQ(tm::most_list_items(*m, "T", "Properties.Literal"), 2u);
  // A value that is no list, a property never set and an unknown resource all count as zero rather
  // than failing.
  EXPECT_EQ(tm::most_list_items(*m, "T", "Properties.Text"), 0u);
  EXPECT_EQ(tm::most_list_items(*m, "T", "Properties.Missing"), 0u);
  EXPECT_EQ(tm::most_list_items(*m, "Nobody", "Properties.Items"), 0u);
}

}  // namespace
