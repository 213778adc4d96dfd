// Fn::If branches no deployment can take: the walk's order over resources and outputs, and a
// visitor that ends the walk early.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_counter.hpp"
#include "analyses_model_support.hpp"
#include "formwork/template_model/analyses/unreachable_branches.hpp"

namespace {

namespace ub = formwork::template_model::unreachable_branches;

// IsProd and IsDev exclude each other.
constexpr std::string_view TEMPLATE = R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
Resources:
  Guarded:
    Type: AWS::SNS::Topic
    Condition: IsProd
    Properties:
      P: !If [IsProd, a, b]
      Q: [x, !If [IsDev, !If [IsDev, in, out], y], !If [IsProd, c, d]]
  Plain:
    Type: AWS::SNS::Topic
    Properties: {TopicName: !If [IsProd, a, b]}
Outputs:
  Out:
    Condition: IsDev
    Value: !If [IsProd, x, y]
)";

struct Visited {
  std::vector<std::string> paths;
  std::vector<std::string> messages;
  std::size_t stop_after = SIZE_MAX;
  ub::Visit visit() {
    return [this](std::string_view path, std::string_view message) {
      paths.emplace_back(path);
      messages.emplace_back(message);
      return paths.size() < stop_after;
    };
  }
};

TEST(UnreachableBranches, WalkOrderOverResourcesAndOutputs) {
  const auto model = analyses_test::build(TEMPLATE);
  ASSERT_NE(model, nullptr);
  Visited resource;
  EXPECT_TRUE(ub::walk_resource(*model, "Guarded", resource.visit()));
  // Nothing inside an unreachable branch is judged: the inner IsDev is never reported.
  const std::vector<std::string> paths = {"Properties.P.Fn::If.2", "Properties.Q.1.Fn::If.1",
                                          "Properties.Q.2.Fn::If.2"};
  EXPECT_EQ(resource.paths, paths);
  EXPECT_EQ(resource.messages.front(),
            "['Fn::If', 2] is not reachable. When setting condition 'IsProd' to False from current status True");
  EXPECT_EQ(resource.messages[1], "['Fn::If', 1] is not reachable. When setting condition 'IsDev' to True");

  Visited output;
  EXPECT_TRUE(ub::walk_output(*model, "Out", output.visit()));
  EXPECT_EQ(output.paths, std::vector<std::string>{"Outputs/Out/Value.Fn::If.1"});

  for (std::string_view id : {"Plain", "Nope"}) {
    Visited none;
    EXPECT_TRUE(ub::walk_resource(*model, id, none.visit())) << id;
    EXPECT_TRUE(none.paths.empty()) << id;
  }
  Visited none;
  EXPECT_TRUE(ub::walk_output(*model, "Nope", none.visit()));
  EXPECT_TRUE(none.paths.empty());
}

TEST(UnreachableBranches, AVisitorEndsTheWalk) {
  const auto model = analyses_test::build(TEMPLATE);
  ASSERT_NE(model, nullptr);
  for (std::size_t stop_after : {1u, 2u}) {
    Visited v;
    v.stop_after = stop_after;
    EXPECT_FALSE(ub::walk_resource(*model, "Guarded", v.visit())) << stop_after;
    EXPECT_EQ(v.paths.size(), stop_after);
  }
}

// The resource attributes that take an Fn::If are walked as written, after the properties, under
// the resource's Condition; a branch either side of which some deployment takes is not reported.
TEST(UnreachableBranches, ResourceAttributesAreWalkedUnderTheResourceCondition) {
  constexpr std::string_view ATTRIBUTES = R"(
Parameters:
  Env: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  Never: !Equals [a, b]
Resources:
  Kept:
    Type: AWS::AutoScaling::AutoScalingGroup
    Condition: IsProd
    DeletionPolicy: !If [IsProd, Retain, Delete]
    UpdateReplacePolicy: !If [IsDev, Retain, Delete]
    Metadata: {Note: !If [IsProd, a, b], Plain: [x, y]}
    UpdatePolicy: {AutoScalingReplacingUpdate: {WillReplace: !If [IsDev, true, false]}}
    Properties: {MaxSize: !If [IsProd, '2', '1'], MinSize: '1'}
  Unguarded:
    Type: AWS::SNS::Topic
    DeletionPolicy: !If [Never, Retain, Delete]
    UpdateReplacePolicy: !If [IsProd, Retain, Delete]
  NeverMade:
    Type: AWS::SNS::Topic
    Condition: Never
    DeletionPolicy: !If [IsProd, Retain, Delete]
)";
  const auto model = analyses_test::build(ATTRIBUTES);
  ASSERT_NE(model, nullptr);
  const struct {
    std::string_view id;
    std::vector<std::string> paths;
  } cases[] = {
      {"Kept",
       {"Properties.MaxSize.Fn::If.2", "Metadata.Note.Fn::If.2",
        "UpdatePolicy.AutoScalingReplacingUpdate.WillReplace.Fn::If.1", "DeletionPolicy.Fn::If.2",
        "UpdateReplacePolicy.Fn::If.1"}},
      {"Unguarded", {"DeletionPolicy.Fn::If.1"}},
      {"NeverMade", {}},
  };
  for (const auto& c : cases) {
    Visited v;
    EXPECT_TRUE(ub::walk_resource(*model, c.id, v.visit())) << c.id;
    EXPECT_EQ(v.paths, c.paths) << c.id;
  }
  Visited unguarded;
  ASSERT_TRUE(ub::walk_resource(*model, "Unguarded", unguarded.visit()));
  ASSERT_EQ(unguarded.messages.size(), 1u);
  EXPECT_EQ(unguarded.messages[0], "['Fn::If', 1] is not reachable. When setting condition 'Never' to True");
  // A visitor ends the walk inside the attributes too.
  for (std::size_t stop_after : {2u, 4u}) {
    Visited v;
    v.stop_after = stop_after;
    EXPECT_FALSE(ub::walk_resource(*model, "Kept", v.visit())) << stop_after;
    EXPECT_EQ(v.paths.size(), stop_after);
  }
}

// A resource whose properties hold no list, map or Fn::If (here: scalars and whole concrete
// objects and lists under long names) is walked without a single allocation, however many
// properties it has.
TEST(UnreachableBranches, PropertiesWithoutBranchesAreWalkedWithoutAllocating) {
  std::string text = "Resources:\n  Bare:\n    Type: AWS::SNS::Topic\n    Condition: C\n    Properties:\n";
  for (int i = 0; i < 40; ++i) {
    const std::string name = "AFairlyLongPropertyName" + std::to_string(i);
    switch (i % 3) {
      case 0: text += "      " + name + ": value\n"; break;
      case 1: text += "      " + name + ": {Key: k, Values: [a, b]}\n"; break;
      default: text += "      " + name + ": [1, 2, {X: y}]\n"; break;
    }
  }
  text = "Conditions:\n  C: !Equals [a, a]\n" + text;
  const auto model = analyses_test::build(text);
  ASSERT_NE(model, nullptr);
  Visited none;
  const ub::Visit visit = none.visit();
  // The template as written is rendered once per model, on the first walk.
  ASSERT_TRUE(ub::walk_resource(*model, "Bare", visit));
  const long long before = fw_test_alloc::allocation_count();
  const bool completed = ub::walk_resource(*model, "Bare", visit);
  const long long made = fw_test_alloc::allocation_count() - before;
  EXPECT_TRUE(completed);
  EXPECT_TRUE(none.paths.empty());
  // One allocation may remain: the resource's own condition as the walk's starting assumption.
  EXPECT_LE(made, 1);
}

}  // namespace

// A branch on a condition an enclosing branch already set the other way is never taken, and is
// reported with the conditions on the way to it, outermost first; one on a condition set the same
// way is the enclosing branch itself, and what it holds is judged. A name the Conditions section
// lacks decides nothing, whichever way it was set.
TEST(UnreachableBranches, BranchesOnAConditionTheEnclosingBranchesSet) {
  constexpr std::string_view NESTED = R"(
Parameters:
  Env: {Type: String}
  Z: {Type: String}
  A: {Type: String}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Zone: !Equals [!Ref Z, z]
  Alpha: !Equals [!Ref A, a]
Resources:
  Nested:
    Type: AWS::SNS::Topic
    Properties:
      P: !If [Zone, !If [IsProd, !If [Alpha, !If [IsProd, x, y], z], w], v]
      Q: !If [IsProd, a, !If [IsProd, b, c]]
      U: !If [Undeclared, !If [Undeclared, a, b], c]
)";
  const auto model = analyses_test::build(NESTED);
  ASSERT_NE(model, nullptr);
  Visited v;
  EXPECT_TRUE(ub::walk_resource(*model, "Nested", v.visit()));
  EXPECT_EQ(v.paths, (std::vector<std::string>{"Properties.P.Fn::If.1.Fn::If.1.Fn::If.1.Fn::If.2",
                                               "Properties.Q.Fn::If.2.Fn::If.1"}));
  EXPECT_EQ(v.messages, (std::vector<std::string>{
                            "['Fn::If', 2] is not reachable. When setting condition 'IsProd' to False. Where "
                            "existing status for condition 'Zone' is True and condition 'Alpha' is True",
                            "['Fn::If', 1] is not reachable. When setting condition 'IsProd' to True"}));
}
