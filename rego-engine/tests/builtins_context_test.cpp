// The per-thread evaluation context and reference-rendering flag.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "builtins_support.hpp"
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace rego_builtins_test {
namespace {

// Checks that the scopes which push an evaluation context or set the reference-rendering flag undo
// themselves when they close. A context bundles a region, a model and a set of suppressed rules,
// and the innermost one on the thread is what the eval_context functions and the builtins read.
// The tests push through EvaluationScope, look at the stack, and look again once the scope has
// closed: after a failed query, after an exception, after a nested push, and on two threads at
// once.
constexpr std::string_view kContextTemplate = R"({"Resources": {"Q": {"Type": "AWS::SQS::Queue"}}})";

re::EvaluationContext context_for(re::ModelPtr model, std::optional<std::string> region,
                                  re::SuppressedSet suppressed = {}) {
  return {std::move(region), std::move(model), std::make_shared<const re::SuppressedSet>(std::move(suppressed))};
}

// What an evaluation does with the context: push it, run one query, let the scope pop it on
// every way out.
std::string evaluate_in_context(rego::Interpreter& in, re::ModelPtr model, const std::string& expr) {
  // The scope is still open while the return expression runs, so the result text is complete
  // before the entry is popped.
  re::EvaluationScope scope(context_for(std::move(model), "eu-west-1"));
  return eval_text(in, expr);
}

TEST(EvaluationContext, ScopePopsOnEveryWayOut) {
  auto model = build_model(kContextTemplate);
  rego::Interpreter in = interpreter_with_builtins();
  const std::string failed = evaluate_in_context(in, model, R"(make_diag("E1", "ERROR", "Q", 1))");
  EXPECT_NE(failed.find("not a string"), std::string::npos) << failed;
  EXPECT_EQ(re::eval_context::depth(), 0u);
  // These arguments are well formed, so undefined can come only from the empty stack; a leftover
  // entry would have produced a finding object.
  EXPECT_EQ(eval_text(in, R"(make_diag("E1", "ERROR", "Q", "m"))"), "undefined");

  EXPECT_THROW(
      {
        re::EvaluationScope scope(context_for(model, "eu-west-1"));
        throw std::runtime_error("fault inside an evaluation");
      },
      std::runtime_error);
  EXPECT_EQ(re::eval_context::depth(), 0u);
  EXPECT_EQ(re::eval_context::model_in_use(), nullptr);
  EXPECT_EQ(re::eval_context::current_region(), std::nullopt);
  // No value means there is no context to ask, which is a different answer from false, the rule
  // not being suppressed.
  EXPECT_EQ(re::eval_context::is_suppressed("E1"), std::nullopt);
}

TEST(EvaluationContext, BuiltinsSeeTheInnermostEntry) {
  auto outer_model = build_model(kContextTemplate);
  auto inner_model = build_model(R"({"Resources": {"T": {"Type": "AWS::SNS::Topic"}}})");
  re::EvaluationScope outer(context_for(outer_model, "us-east-1", {"W1"}));
  {
    re::EvaluationScope inner(context_for(inner_model, std::nullopt, {"W2"}));
    EXPECT_EQ(re::eval_context::depth(), 2u);
    EXPECT_EQ(re::eval_context::model_in_use(), inner_model.get());
    EXPECT_EQ(re::eval_context::current_region(), std::nullopt);  // the inner call names none
    EXPECT_EQ(re::eval_context::is_suppressed("W2"), true);
    EXPECT_EQ(re::eval_context::is_suppressed("W1"), false);
  }
  EXPECT_EQ(re::eval_context::model_in_use(), outer_model.get());
  EXPECT_EQ(re::eval_context::current_region(), "us-east-1");
  EXPECT_EQ(re::eval_context::is_suppressed("W1"), true);
}

// The stack is per thread: two validations at once each see their own region.
TEST(EvaluationContext, ThreadsSeeTheirOwnContext) {
  auto model = build_model(kContextTemplate);
  std::latch both_pushed(2);
  // Keeps both scopes open until both threads have read; on a shared stack the two reads would
  // then meet the same top entry and one region would come out wrong.
  std::latch both_read(2);
  std::optional<std::string> seen[2];
  // Each thread writes only its own index, and the joins order those writes before the checks.
  bool rendering[2] = {};
  auto run = [&](int i, const char* region) {
    re::EvaluationScope scope(context_for(model, region));
    re::ReferenceRenderingScope render(i == 0);
    both_pushed.arrive_and_wait();
    seen[i] = re::eval_context::current_region();
    rendering[i] = re::eval_context::reference_rendering();
    both_read.arrive_and_wait();
  };
  std::thread a(run, 0, "eu-central-1");
  std::thread b(run, 1, "ap-south-1");
  a.join();
  b.join();
  EXPECT_EQ(seen[0], "eu-central-1");
  EXPECT_EQ(seen[1], "ap-south-1");
  EXPECT_TRUE(rendering[0]);
  EXPECT_FALSE(rendering[1]);
  EXPECT_EQ(re::eval_context::depth(), 0u);
}

TEST(EvaluationContext, ReferenceRenderingScopesRestoreThePreviousValue) {
  namespace rv = formwork::template_model::resolver;
  const auto ref = rv::ResolvedValue::reference("Queue", rv::RefKind::ref());
  auto rendered = [&] {
    auto r = re::builtins::answer(*ref);
    return r.value ? rego::to_string(*r.value) : "undefined";
  };
  ASSERT_FALSE(re::eval_context::reference_rendering());
  EXPECT_EQ(rendered(), "{\"__ref\": \"Queue\"}");
  {
    re::ReferenceRenderingScope caller(true);
    EXPECT_EQ(rendered(), "\"Queue\"");
    {
      // Setting false inside true tells restoring from resetting: a scope that merely cleared the
      // flag on exit would fail the check after this block.
      re::ReferenceRenderingScope builtin(false);
      EXPECT_EQ(rendered(), "{\"__ref\": \"Queue\"}");
    }
    EXPECT_TRUE(re::eval_context::reference_rendering());
  }
  EXPECT_FALSE(re::eval_context::reference_rendering());
}

}  // namespace
}  // namespace rego_builtins_test
