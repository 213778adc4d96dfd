// The built-in rules a call suppresses everywhere, as cfn_rule_active answers them: they follow
// each call's filter, strictness and severity floor, whatever calls the same engine answered
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rego_support.hpp"

namespace rego_test {
namespace {

using formwork::rules::Severity;

constexpr std::string_view kSuppressionTemplate = R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
)";

// One finding of an informational, a warning and an error rule, each while its rule is active.
const re::PolicyModule kSuppressionPolicy = {
    "best_practices/active.rego",
    "package best_practices\nimport rego.v1\n"
    "violation contains {\"rule_id\": id, \"message\": id, \"resource_id\": \"Queue\"} if {\n"
    "  some id in [\"I3100\", \"W3005\", \"E3012\"]\n"
    "  cfn_rule_active(id)\n}\n"};

ve::ValidateConfig suppression_config(bool strict, Severity floor, std::vector<std::string> excluded = {}) {
  ve::ValidateConfig c;
  c.strict = strict;
  c.severity_level = floor;
  if (!excluded.empty()) {
    formwork::rules::RuleFilterConfig exclude;
    exclude.ids = std::move(excluded);
    c.filter = formwork::rules::FilterConfig({}, std::move(exclude));
  }
  return c;
}

TEST(EngineSuppression, EachCallSuppressesWhatItsOwnSettingsSuppress) {
  struct SuppressionCase {
    const char* name;
    ve::ValidateConfig config;
    std::vector<std::string> active;  // sorted
  };
  // One engine answers the calls in this order, so a call whose settings an earlier call
  // shared, or did not share, shows what it was answered with.
  const SuppressionCase cases[] = {
      {"the default floor", suppression_config(false, Severity::Info), {"E3012", "I3100", "W3005"}},
      {"a warning floor", suppression_config(false, Severity::Warn), {"E3012", "W3005"}},
      {"an error floor", suppression_config(false, Severity::Error), {"E3012"}},
      {"an error floor with warnings made errors", suppression_config(true, Severity::Error), {"E3012", "W3005"}},
      {"the default floor again", suppression_config(false, Severity::Info), {"E3012", "I3100", "W3005"}},
      {"the debug floor", suppression_config(false, Severity::Debug), {"E3012", "I3100", "W3005"}},
      {"an excluded rule", suppression_config(false, Severity::Info, {"W3005"}), {"E3012", "I3100"}},
      {"an excluded rule and an error floor", suppression_config(false, Severity::Error, {"E3012"}), {}},
      {"a warning floor again", suppression_config(false, Severity::Warn), {"E3012", "W3005"}},
  };
  auto engine = engine_with_builtins({kSuppressionPolicy});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = model_of(kSuppressionTemplate);
    auto findings = engine->evaluate_rules(model, c.config);
    ASSERT_TRUE(findings.ok()) << findings.error().text();
    std::vector<std::string> ids = rule_ids(*findings);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.active);
  }
}

}  // namespace
}  // namespace rego_test
