// The condition builtins: implication of a conjunction, compatible resources, properties that
// can be missing, and the Fn::If branches no deployment can take.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "builtins_support.hpp"

namespace rego_builtins_test {
namespace {

// IsProd and IsDev exclude each other; IsProdToo holds exactly when IsProd does.
constexpr std::string_view kTemplate = R"({
  "Parameters": {"Env": {"Type": "String"}},
  "Conditions": {
    "IsProd": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
    "IsProdToo": {"Fn::Equals": [{"Ref": "Env"}, "prod"]},
    "IsDev": {"Fn::Equals": [{"Ref": "Env"}, "dev"]},
    "Never": {"Fn::Equals": ["a", "b"]}
  },
  "Resources": {
    "Guarded": {
      "Type": "AWS::SNS::Topic",
      "Condition": "IsProd",
      "Properties": {
        "P": {"Fn::If": ["IsProd", "a", "b"]},
        "Q": {"Fn::If": ["IsDev", {"Fn::If": ["IsDev", "in", "out"]}, "y"]},
        "R": [{"Fn::If": ["IsProdToo", "1", "2"]}]
      }
    },
    "Dev": {
      "Type": "AWS::SNS::Topic",
      "Condition": "IsDev",
      "Properties": {"NoVal": {"Fn::If": ["IsDev", "x", {"Ref": "AWS::NoValue"}]}}
    },
    "Optional": {
      "Type": "AWS::SNS::Topic",
      "Properties": {"NoVal": {"Fn::If": ["IsDev", "x", {"Ref": "AWS::NoValue"}]}}
    },
    "Plain": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": "t"}},
    "FromParameter": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "Env"}}},
    "Impossible": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Fn::If": ["Never", "x", "y"]}}}
  },
  "Outputs": {
    "Out": {"Condition": "IsProd", "Value": {"Fn::If": ["IsDev", "x", "y"]}}
  }
})";

// One row of a table test: a Rego expression and the exact text `eval_text` must give for it. The
// comparison is on strings, so spacing and the order of object members count.
struct Case {
  const char* expr;
  // Either the value as JSON text, `undefined` when the builtin gives no result, or `error: ` with
  // the position and message.
  const char* want;
};

// Each test gets its own model of `kTemplate` and its own interpreter. The model reaches the
// builtins through an evaluation scope, not through the interpreter, so a test may also run
// without one.
class ConditionBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = build_model(kTemplate);
    // A fatal failure in `SetUp` keeps the test body from running, so `check` never hands a null
    // model to the scope.
    ASSERT_NE(model_, nullptr);
    in_ = interpreter_with_builtins();
  }
  // Evaluates the rows of the half-open range [begin, end) against `model_`. A mismatch doesn't
  // stop the loop, and the expression is printed to identify the row.
  void check(const Case* begin, const Case* end) {
    // Must stay alive for the whole loop: the builtins find the model through it, and without it
    // they give the fallback answers that `AnswersWithoutAContext` expects.
    re::EvaluationScope scope({std::nullopt, model_, std::make_shared<const re::SuppressedSet>()});
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(eval_text(in_, c->expr), c->want) << c->expr;
  }
  re::ModelPtr model_;
  rego::Interpreter in_;
};

// The first two arguments of `conjunction_implies` are joined as the premise and the third is the
// conclusion; a null conclusion always holds here. IsProd implies IsProdToo because both compare
// Env with "prod". "Guarded" needs Env to be "prod" and "Dev" needs "dev", so the two can't exist
// together.
TEST_F(ConditionBuiltins, ImplicationAndCompatibility) {
  const Case cases[] = {
      {R"(conjunction_implies("Unknown", "Other", null))", "true"},
      {R"(conjunction_implies(null, null, null))", "true"},
      {R"(conjunction_implies("IsProd", null, "IsProd"))", "true"},
      // a name the template lacks counts for nothing, whichever way it is set
      {R"(conjunction_implies("Unknown", null, "Unknown"))", "false"},
      {R"(conjunction_implies(null, "IsProd", "IsProdToo"))", "true"},
      {R"(conjunction_implies(null, null, "IsProd"))", "false"},
      {R"(conjunction_implies("IsDev", null, "IsProd"))", "false"},
      {R"(conjunction_implies(1, null, "IsProd"))", "error: 1:6: conjunction_implies: not a string"},
      {R"(conditions_compatible("Guarded", "Plain"))", "true"},
      {R"(conditions_compatible("Guarded", "Dev"))", "false"},
      {R"(conditions_compatible("Guarded", "Guarded"))", "true"},
      {R"(property_can_be_absent("Guarded", "Properties.P"))", "false"},
      {R"(property_can_be_absent("Optional", "NoVal"))", "true"},
      // The branch that removes it holds only where the resource itself is not created.
      {R"(property_can_be_absent("Dev", "NoVal"))", "false"},
      {R"(property_can_be_absent("Nope", "P"))", "true"},
      {R"(property_can_be_absent("Plain", "Missing"))", "true"},
      // Set from a parameter without a default: only deployment knows the value, but it is set.
      {R"(property_can_be_absent("FromParameter", "Properties.TopicName"))", "false"},
  };
  check(std::begin(cases), std::end(cases));
}

// A path ends in 1 for the true branch and 2 for the false one, since item 0 of Fn::If is the
// condition's name. "Guarded" exists only where Env is "prod", so branch 2 of P, branch 1 of Q and
// branch 2 of R are dead. An output is addressed as `__output__` plus its name, and its finding
// has an empty resourceId.
TEST_F(ConditionBuiltins, UnreachableBranches) {
  const Case cases[] = {
      {R"(unreachable_if_branches("Guarded"))",
       R"([{"message":"['Fn::If', 2] is not reachable. When setting condition 'IsProd' to False from current status True",)"
       R"("path":"Properties.P.Fn::If.2","resourceId":"Guarded"},)"
       // Nothing inside the unreachable branch is judged.
       R"({"message":"['Fn::If', 1] is not reachable. When setting condition 'IsDev' to True",)"
       R"("path":"Properties.Q.Fn::If.1","resourceId":"Guarded"},)"
       R"({"message":"['Fn::If', 2] is not reachable. When setting condition 'IsProdToo' to False. )"
       R"(Where existing status for condition 'IsProd' is True","path":"Properties.R.0.Fn::If.2","resourceId":"Guarded"}])"},
      {R"(unreachable_if_branches("__output__Out"))",
       R"([{"message":"['Fn::If', 1] is not reachable. When setting condition 'IsDev' to True",)"
       R"("path":"Outputs/Out/Value.Fn::If.1","resourceId":""}])"},
      {R"(unreachable_if_branches("__output__"))", "[]"},
      {R"(unreachable_if_branches("Nope"))", "[]"},
      {R"(unreachable_if_branches("Plain"))", "[]"},
      // A condition that can never be true: its true branch is reported, naming it.
      {R"(unreachable_if_branches("Impossible"))",
       R"([{"message":"['Fn::If', 1] is not reachable. When setting condition 'Never' to True",)"
       R"("path":"Properties.TopicName.Fn::If.1","resourceId":"Impossible"}])"},
  };
  check(std::begin(cases), std::end(cases));
}

// With no scope open, each builtin gives a fixed fallback before it looks at its arguments:
// `conjunction_implies` with the number 1 is undefined here, but a type error inside a scope.
TEST_F(ConditionBuiltins, AnswersWithoutAContext) {
  const Case cases[] = {
      {R"(conjunction_implies(1, 1, 1))", "undefined"},
      {R"(conditions_compatible(1, 1))", "undefined"},
      {R"(property_can_be_absent(1, 1))", "false"},
      {R"(unreachable_if_branches(1))", "[]"},
  };
  // Loops directly instead of calling `check`, which would open a scope.
  for (const Case& c : cases) EXPECT_EQ(eval_text(in_, c.expr), c.want) << c.expr;
}

}  // namespace
}  // namespace rego_builtins_test
