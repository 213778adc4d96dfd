// One package's evaluation: caller packages run with references rendered as logical IDs and
// give Custom findings, the rendering flag comes back on every way out, and each failure
// names the package with its kind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formwork/rego_engine/evaluation_context.hpp"
#include "formwork/template_model/model/budget.hpp"
#include "rego_support.hpp"

namespace rego_test {
namespace {

namespace rego = formwork::rego;
using formwork::rules::RuleOrigin;
using formwork::template_model::budget::BudgetKind;

// An interpreter with the host function rendering_on() (the thread's flag while it runs),
// a package per outcome and a small step limit.
rego::Interpreter package_interpreter() {
  rego::Interpreter interp;
  interp.set_strict_builtin_errors(false);
  EXPECT_TRUE(interp
                  .register_function("rendering_on", 0,
                                     [](const std::vector<rego::Value>&) {
                                       return rego::NativeResult::of(
                                           rego::Value::boolean(re::eval_context::reference_rendering()));
                                     })
                  .ok());
  EXPECT_TRUE(interp
                  .register_function("host_fails", 0,
                                     [](const std::vector<rego::Value>&) {
                                       return rego::NativeResult::fail("not a string");
                                     })
                  .ok());
  const char* finding = R"({"rule_id": "E3012", "message": "seen", "severity": "warn", "resource_id": "Queue"})";
  EXPECT_TRUE(interp.add_module("seen.rego", fmt::format("package seen\nimport rego.v1\n"
                                                         "violation contains {} if rendering_on()\n",
                                                         finding))
                  .ok());
  EXPECT_TRUE(interp.add_module("empty.rego", "package empty\nimport rego.v1\nviolation contains 1 if false\n").ok());
  EXPECT_TRUE(interp.add_module("host.rego", "package host\nimport rego.v1\nviolation contains 1 if host_fails()\n").ok());
  EXPECT_TRUE(interp.add_module("busy.rego", "package busy\nimport rego.v1\n"
                                             "violation contains x if { some x in numbers.range(1, 100000); x < 0 }\n")
                  .ok());
  EXPECT_TRUE(interp.add_module("scalar.rego", "package scalar\nimport rego.v1\nviolation := 7\n").ok());
  interp.set_step_limit(10'000);
  EXPECT_TRUE(interp.prepare().ok());
  return interp;
}

constexpr std::string_view PACKAGE_TEMPLATE = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
)";

TEST(EnginePackage, OutcomesOfOnePackageByKind) {
  struct Case {
    const char* path;
    bool custom;
    std::size_t findings;
    const char* error_start;  // empty: succeeds
    const char* error_also = "";
  };
  const Case cases[] = {
      // Only a caller package sees the rendering flag on.
      {"data.seen.violation", true, 1, ""},
      {"data.seen.violation", false, 0, ""},
      {"data.empty.violation", true, 0, ""},
      {"data.host.violation", false, 0, "Core rule package 'data.host.violation' failed to evaluate: ", "not a string"},
      {"data.busy.violation", true, 0, "Custom rule package 'data.busy.violation' failed to evaluate: ", "stopped after 10000 steps"},
      // A built-in package out of steps gives nothing and records the budget instead.
      {"data.busy.violation", false, 0, ""},
      {"data.missing.violation", true, 0, "Custom rule package 'data.missing.violation' failed to evaluate: "},
      {"data.scalar.violation", false, 0, "Core rule package 'data.scalar.violation' gave a result of the wrong shape: ",
       "Diagnostic output must be a JSON array"},
  };
  for (const auto& c : cases) {
    for (const bool outer : {false, true}) {
      SCOPED_TRACE(fmt::format("{} custom={} outer flag={}", c.path, c.custom, outer));
      const auto model = model_of(PACKAGE_TEMPLATE);
      rego::Interpreter interp = package_interpreter();
      const re::ReferenceRenderingScope before(outer);
      std::vector<dg::Diagnostic> out;
      auto st = re::RegoEngine::eval_package_into(interp, c.path, c.custom, *model, out);
      EXPECT_EQ(re::eval_context::reference_rendering(), outer);
      if (std::string_view(c.error_start).empty()) {
        ASSERT_TRUE(st.ok()) << st.error().text();
        ASSERT_EQ(out.size(), c.findings);
        const auto kinds = model->budget_tracker->recorded();
        EXPECT_EQ(std::find(kinds.begin(), kinds.end(), BudgetKind::PolicyEvaluationSteps) != kinds.end(),
                  std::string_view(c.path) == "data.busy.violation");
        for (const auto& d : out) EXPECT_EQ(d.source, RuleOrigin::Custom);
      } else {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text().rfind(c.error_start, 0), 0U) << st.error().text();
        EXPECT_NE(st.error().text().find(c.error_also), std::string::npos) << st.error().text();
      }
    }
  }
}

}  // namespace
}  // namespace rego_test
