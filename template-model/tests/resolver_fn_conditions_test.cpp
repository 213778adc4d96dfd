// Condition functions inside values: Fn::If with its condition context and paths, Fn::If
// with an expression (decided literals, inline conditions), Fn::Equals without coercion,
// and the folding of Fn::And, Fn::Or and Fn::Not.
#include <gtest/gtest.h>

#include "formwork/template_model/resolver/value_functions.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;
namespace cond = formwork::template_model::conditions;

// Each property of R is one expression under test. The template has no Conditions section, so
// names such as IsProd and HasVpc are not declared anywhere, and results may depend only on the
// name.
const char* const kConditionsTemplate = R"({
  "Parameters": {"Env": {"Type": "String", "AllowedValues": ["dev", "prod"]}},
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "If": {"Fn::If": ["IsProd", "a", "b"]},
      "IfSame": {"Fn::If": ["IsProd", "a", "a"]},
      "IfEdges": {"Fn::If": ["HasVpc", {"Fn::If": ["IsProd", "x", {"Ref": "MyBucket"}]}, {"Ref": "MyBucket"}]},
      "ExprSame": {"Fn::If": [{"Fn::Equals": ["a", "a"]}, "t", "f"]},
      "ExprDiffer": {"Fn::If": [{"Fn::Equals": ["a", "b"]}, "t", "f"]},
      "ExprParam": {"Fn::If": [{"Fn::Equals": [{"Ref": "Env"}, "prod"]}, {"Ref": "MyBucket"}, "f"]},
      "Eq1": {"Fn::Equals": [1, "1"]},
      "Eq2": {"Fn::Equals": [1, 1.0]},
      "Eq3": {"Fn::Equals": ["a", "a"]},
      "Eq4": {"Fn::Equals": [true, "true"]},
      "Eq5": {"Fn::Equals": [null, null]},
      "Eq6": {"Fn::Equals": [[1, "x"], [1, "x"]]},
      "Eq7": {"Fn::Equals": [{"a": 1, "b": 2}, {"b": 2, "a": 1}]},
      "Eq8": {"Fn::Equals": [{"a": 1}, {"a": 1.0}]},
      "Eq9": {"Fn::Equals": [-1, -1.0]},
      "EqEnum": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
      "EqEnumRight": {"Fn::Equals": ["dev", {"Ref": "Env"}]},
      "EqTwoEnums": {"Fn::Equals": [{"Ref": "Env"}, {"Ref": "Env"}]},
      "EqRef": {"Fn::Equals": [{"Ref": "MyBucket"}, "x"]},
      "EqCond": {"Fn::Equals": [{"Fn::If": ["C", "a", "b"]}, "a"]},
      "AndUnknown": {"Fn::And": [true, {"Ref": "Missing"}]},
      "AndFalseUnknown": {"Fn::And": [false, {"Ref": "MyBucket"}]},
      "AndTrue": {"Fn::And": [true, true]},
      "AndFalse": {"Fn::And": [true, false]},
      "OrTrue": {"Fn::Or": [false, {"Fn::Equals": ["a", "a"]}]},
      "OrFalse": {"Fn::Or": [false, false]},
      "NotString": {"Fn::Not": ["true"]},
      "NotFalse": {"Fn::Not": [false]},
      "NotCond": {"Fn::Not": [{"Fn::If": ["D", true, false]}]}
    }}
  }
})";

TEST(ConditionFunctions, ResolutionTable) {
  Fixture fx(kConditionsTemplate);
  // Numbers of different kinds are unequal, so 1 differs from 1.0 even inside an object, but key
  // order does not matter. Comparing Env with "prod" gives one answer for each allowed value in
  // order: dev false, prod true. Two such lists are not combined. Fn::And does not stop at a known
  // false while another operand is unknown, and the string "true" is not taken as a boolean.
  const std::vector<std::pair<const char*, const char*>> cases = {
      // The condition is neither looked up nor simplified.
      {"If", R"(Cond(IsProd?"a":"b"))"},
      {"IfSame", R"(Cond(IsProd?"a":"a"))"},
      {"IfEdges", "Cond(HasVpc?Cond(IsProd?\"x\":Ref(MyBucket,Ref)):Ref(MyBucket,Ref))"},
      {"ExprSame", R"("t")"},
      {"ExprDiffer", R"("f")"},
      {"Eq1", "false"},
      {"Eq2", "false"},
      {"Eq3", "true"},
      {"Eq4", "false"},
      {"Eq5", "true"},
      {"Eq6", "true"},
      {"Eq7", "true"},
      {"Eq8", "false"},
      {"Eq9", "false"},
      {"EqEnum", "Enum[false,true]"},
      {"EqEnumRight", "Enum[true,false]"},
      {"EqTwoEnums", "Dyn(condition expression)"},
      {"EqRef", "Dyn(condition expression)"},
      {"EqCond", "Dyn(condition expression)"},
      {"AndUnknown", "Dyn(condition expression)"},
      {"AndFalseUnknown", "Dyn(condition expression)"},
      {"AndTrue", "true"},
      {"AndFalse", "false"},
      {"OrTrue", "true"},
      {"OrFalse", "false"},
      {"NotString", "Dyn(condition expression)"},
      {"NotFalse", "true"},
      {"NotCond", "Dyn(condition expression)"},
  };
  // All cases share one resolver, so its lists gather over the loop. ExprParam is left out of the
  // table because it would add an inline condition, which the last check rules out.
  for (const auto& [prop, expected] : cases) {
    const std::string path = std::string("Properties.") + prop;
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, path);
    EXPECT_EQ(show(*v), expected) << prop;
    // Each branch that is pushed has to be popped again, or edges of the next property would carry
    // a condition that does not enclose them.
    EXPECT_TRUE(fx.resolver->condition_stack().empty()) << prop;
    EXPECT_EQ(fx.resolver->current_path(), path) << prop;
  }
  const auto obs = fx.resolver->observations_for("R");
  // Only the names used by an Fn::If inside Fn::Equals or Fn::Not appear here. IsProd and HasVpc
  // decide plain values and are not listed.
  EXPECT_EQ(obs.condition_refs, (std::vector<std::string>{"C", "D"}));
  // Comparisons of two literals are decided without an inline condition.
  EXPECT_TRUE(fx.resolver->inline_conditions().empty());
}

TEST(ConditionFunctions, EmptyAndOrFold) {
  // The template readers never build an empty Fn::And or Fn::Or; the resolver still folds
  // them (all of nothing holds, any of nothing does not).
  Fixture fx(R"({"Resources": {}})");
  namespace tm = formwork::template_model;
  using F = tm::IntrinsicFn;
  // Puts the function straight into the fixture's arena, after the resolver was made, and returns
  // the new id. The slot keeps its default path and span.
  const auto add = [&](F fn) {
    tm::SpannedNode slot;
    slot.node = tm::Node(std::move(fn));
    return fx.ir.arena.alloc(std::move(slot));
  };
  const tm::NodeId and_empty = add(F::and_({}));
  const tm::NodeId or_empty = add(F::or_({}));
  fx.resolver->set_current_resource(std::string("R"));
  EXPECT_EQ(show(*fx.resolver->resolve_node(and_empty)), "true");
  EXPECT_EQ(show(*fx.resolver->resolve_node(or_empty)), "false");
}

TEST(ConditionFunctions, EdgesCarryTheEnclosingBranches) {
  Fixture fx(kConditionsTemplate);
  fx.resolve_in("R", {"Resources", "R", "Properties", "IfEdges"}, "Properties.IfEdges");
  fx.resolve_in("R", {"Resources", "R", "Properties", "ExprParam"}, "Properties.ExprParam");
  // Each edge is flattened into path->target@context, with "-" for an edge that has no context, so
  // that one comparison covers the order and all the fields.
  std::vector<std::string> edges;
  for (const auto& e : fx.resolver->edges()) {
    edges.push_back(e.source_path + "->" + e.target + "@" + e.condition_context.value_or("-"));
  }
  // The path takes the function name and the argument position, where 1 is the true branch and 2
  // the false one. The inner reference lies in the true branch of HasVpc and the false branch of
  // IsProd, hence "HasVpc,!IsProd". For ExprParam the edge from the branch comes before the one to
  // Env, so the branches are resolved before the expression.
  EXPECT_EQ(edges, (std::vector<std::string>{
                       "Properties.IfEdges.Fn::If.1.Fn::If.2->MyBucket@HasVpc,!IsProd",
                       "Properties.IfEdges.Fn::If.2->MyBucket@!HasVpc",
                       // An expression Fn::If pushes no branch; its expression resolves at
                       // the function's own path.
                       "Properties.ExprParam.Fn::If.1->MyBucket@-",
                       "Properties.ExprParam->Env@-",
                   }));
}

TEST(ConditionFunctions, InlineConditionIsNamedByItsNode) {
  Fixture fx(kConditionsTemplate);
  auto v = fx.resolve_in("R", {"Resources", "R", "Properties", "ExprParam"}, "Properties.ExprParam");
  const auto node = fx.at({"Resources", "R", "Properties", "ExprParam"});
  // The node is opened only to learn the id of its condition, as the expected name is built from
  // that id.
  const auto* fn = fx.ir.arena.node(node).as_intrinsic();
  ASSERT_NE(fn, nullptr);
  const auto* inline_if = fn->get_if<formwork::template_model::IntrinsicFn::IfInline>();
  ASSERT_NE(inline_if, nullptr);
  const std::string name = "__inline_cond_" + std::to_string(inline_if->condition);
  EXPECT_EQ(show(*v), "Cond(" + name + "?Ref(MyBucket,Ref):\"f\")");
  ASSERT_EQ(fx.resolver->inline_conditions().size(), 1u);
  EXPECT_EQ(fx.resolver->inline_conditions()[0].first, name);
  // The stored expression keeps Env as a parameter and does not expand it into its allowed values,
  // so the condition can still be decided later for a given value.
  EXPECT_EQ(fx.resolver->inline_conditions()[0].second,
            cond::ConditionExpr::equals(cond::ValueExpr::param("Env"), cond::ValueExpr::literal("prod")));

  // Resolving it again appends again: inline conditions are never removed.
  fx.resolve_in("R", {"Resources", "R", "Properties", "ExprParam"}, "Properties.ExprParam");
  // Both entries come from the same node, so the length of this list is not the number of distinct
  // conditions.
  EXPECT_EQ(fx.resolver->inline_conditions().size(), 2u);
}

TEST(JsonEqual, NoCoercion) {
  struct Case {
    Json a, b;
    bool equal;
  };
  // A signed and an unsigned 1 are equal because both are integers, while an integer and a float
  // are not. Arrays compare in order and objects by key. The last cases cover objects of equal
  // size with different keys, and one object that is part of the other.
  const std::vector<Case> cases = {
      {Json(1), Json(1.0), false},
      {Json(1), Json(1u), true},
      {Json(-1), Json(-1), true},
      {Json(-1), Json(-1.0), false},
      {Json(0.5), Json(0.5), true},
      {Json(1), Json("1"), false},
      {Json(true), Json("true"), false},
      {Json(nullptr), Json(nullptr), true},
      {Json::array({1, 2}), Json::array({2, 1}), false},
      {Json::parse(R"({"a":[1,{"b":2}],"c":3})"), Json::parse(R"({"c":3,"a":[1,{"b":2}]})"), true},
      {Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"a":1,"c":2})"), false},
      {Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})"), false},
      {Json::object(), Json::array(), false},
  };
  // Each pair is compared both ways. A comparison that walked only the keys of its left side would
  // accept {"a":1} against {"a":1,"b":2} and fail only when the two are swapped.
  for (const auto& c : cases) {
    EXPECT_EQ(rs::json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(rs::json_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

}  // namespace
