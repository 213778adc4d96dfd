// A partial rule's definition whose body opens with a quiet host function's call of one
// constant text, whose answer the host told, goes on or ends without the call: the same value,
// the same steps and the same limits as when the function is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

// `gate.open(t)` answers whether `t` is one of `open`; `gate.loud(t)` answers the same but is
// not declared quiet.
struct ToldTruthsHost {
  std::vector<std::string> open;
  int open_calls = 0;
  int loud_calls = 0;

  bool holds(std::string_view text) const { return std::find(open.begin(), open.end(), text) != open.end(); }

  void install(Interpreter& in, bool tell) {
    const auto answer = [this](const std::vector<Value>& args) {
      return NativeResult::of(Value::boolean(args[0].is_string() && holds(args[0].as_string())));
    };
    ASSERT_TRUE(in.register_function("gate.open", 1, [this, answer](const std::vector<Value>& args) {
                    ++open_calls;
                    return answer(args);
                  }).ok());
    ASSERT_TRUE(in.register_function("gate.loud", 1, [this, answer](const std::vector<Value>& args) {
                    ++loud_calls;
                    return answer(args);
                  }).ok());
    in.set_quiet_functions({"gate.open"});
    if (tell) {
      in.set_truths("gate.open", [this](std::string_view text) { return holds(text); });
      in.set_truths("gate.loud", [this](std::string_view text) { return holds(text); });
    }
  }
};

struct ToldTruthCase {
  const char* what;
  const char* rules;  // after "package p\nimport rego.v1\n"
  const char* query;
  const char* want;
  int open_calls;  // when told
  int loud_calls;  // when told
};

const ToldTruthCase kToldTruthCases[] = {
    {"an opening call answered true goes on", "found contains x if {\n gate.open(\"a\")\n some x in [1, 2]\n}",
     "x := data.p.found", "x={1, 2}", 0, 0},
    {"an opening call answered false ends the body", "found contains x if {\n gate.open(\"b\")\n some x in [1, 2]\n}",
     "x := data.p.found", "x=set()", 0, 0},
    {"a partial object rule as well", "found[x] := 1 if {\n gate.open(\"a\")\n some x in [\"k\"]\n}", "x := data.p.found",
     R"(x={"k": 1})", 0, 0},
    {"a body that is only the call", "found contains 1 if gate.open(\"a\")", "x := data.p.found", "x={1}", 0, 0},
    {"a function not declared quiet is called", "found contains x if {\n gate.loud(\"a\")\n some x in [1]\n}",
     "x := data.p.found", "x={1}", 0, 1},
    {"a variable argument is called", "found contains x if {\n t := \"a\"\n gate.open(t)\n some x in [1]\n}",
     "x := data.p.found", "x={1}", 1, 0},
    {"a call after the opening expression is called", "found contains x if {\n some x in [1]\n gate.open(\"a\")\n}",
     "x := data.p.found", "x={1}", 1, 0},
    {"a negated opening call is called", "found contains x if {\n not gate.open(\"b\")\n some x in [1]\n}",
     "x := data.p.found", "x={1}", 1, 0},
    {"a call whose answer is bound is called", "found contains x if {\n gate.open(\"a\", x)\n}", "x := data.p.found",
     "x={true}", 1, 0},
    {"a complete rule is not concerned", "found := 1 if gate.open(\"a\")", "x := data.p.found", "x=1", 1, 0},
    {"a function replaced by `with` answers for itself",
     "found contains x if {\n gate.open(\"a\")\n some x in [1]\n}\nmocked := v if { v := found with gate.open as false }",
     "x := data.p.mocked", "x=set()", 0, 0},
};

TEST(ToldTruths, OpeningCallsAnsweredAsTheFunctionWould) {
  for (const auto& c : kToldTruthCases) {
    SCOPED_TRACE(c.what);
    const std::string module = std::string("package p\nimport rego.v1\n") + c.rules;
    std::uint64_t steps[2] = {0, 0};
    for (const bool tell : {false, true}) {
      Interpreter in;
      ToldTruthsHost host;
      host.open = {"a"};
      host.install(in, tell);
      ASSERT_TRUE(in.add_module("p.rego", module).ok());
      EXPECT_EQ(answers(in, c.query), c.want);
      steps[tell ? 1 : 0] = in.last_steps();
      if (tell) {
        EXPECT_EQ(host.open_calls, c.open_calls);
        EXPECT_EQ(host.loud_calls, c.loud_calls);
      }
    }
    EXPECT_EQ(steps[1], steps[0]);
  }
}

// A step limit reached at the opening call stops the evaluation with the same error whether or
// not the answer was told; one step more lets both finish.
TEST(ToldTruths, StepLimitStopsWhereTheCallWouldStop) {
  const std::string module =
      "package p\nimport rego.v1\nfound contains x if {\n gate.open(\"a\")\n some x in [1, 2]\n}\n"
      "found contains x if {\n gate.open(\"b\")\n some x in [3]\n}\n";
  std::uint64_t full = 0;
  {
    Interpreter in;
    ToldTruthsHost host;
    host.open = {"a"};
    host.install(in, false);
    ASSERT_TRUE(in.add_module("p.rego", module).ok());
    ASSERT_EQ(answers(in, "x := data.p.found"), "x={1, 2}");
    full = in.last_steps();
  }
  for (std::uint64_t limit = 1; limit <= full; ++limit) {
    SCOPED_TRACE(limit);
    std::string got[2];
    for (const bool tell : {false, true}) {
      Interpreter in;
      ToldTruthsHost host;
      host.open = {"a"};
      host.install(in, tell);
      in.set_step_limit(limit);
      ASSERT_TRUE(in.add_module("p.rego", module).ok());
      got[tell ? 1 : 0] = answers(in, "x := data.p.found");
    }
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[0] == "x={1, 2}", limit == full);
  }
}

}  // namespace
}  // namespace formwork::rego
