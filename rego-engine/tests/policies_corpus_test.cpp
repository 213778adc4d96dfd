// The embedded policy corpus as a whole: its modules' packages, their rule identifiers and
// what the rule gates do when the call's filters suppress every rule.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "formwork/rego_engine/policy_modules.hpp"
#include "formwork/rules/registry.hpp"
#include "formwork/rules/severity.hpp"
#include "policies_golden_support.hpp"

namespace {

using namespace rego_test;

TEST(PolicyCorpus, EveryModuleDeclaresItsPackageAndTheTableLoads) {
  for (const auto& module : re::builtin_policy_modules()) {
    SCOPED_TRACE(std::string(module.name));
    const std::string_view name = module.name;
    // structure/modules holds resource checks.
    const std::string package =
        name == "structure/modules" ? "resources" : std::string(name.substr(0, name.find('/')));
    const std::string text(module.text);
    EXPECT_NE(text.find("package " + package + "\n"), std::string::npos);
    EXPECT_NE(text.find("import rego.v1\n"), std::string::npos);
  }
  // Modules of one package may share helpers, so they load together, as the engine adds them.
  auto built = re::RegoEngine::new_with_schema_validator({}, validator());
  EXPECT_TRUE(static_cast<bool>(built)) << (built ? "" : built.error());
}

// Every finding names a registered rule and the severity text of its identifier's letter, and
// every rule opens with the activity gate of that same identifier.
TEST(PolicyCorpus, EveryRuleIdentifierIsRegisteredWithTheSeverityOfItsLetter) {
  static const std::regex finding(R"re(make_diag\w*\(\s*"([^"]*)",\s*"([^"]*)")re");
  static const std::regex gate(R"re(cfn_rule_active\("([^"]*)"\))re");
  std::size_t findings = 0;
  for (const auto& module : re::builtin_policy_modules()) {
    SCOPED_TRACE(std::string(module.name));
    const std::string text(module.text);
    std::set<std::string> gated;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), gate); it != std::sregex_iterator(); ++it) {
      const std::string id = (*it)[1].str();
      EXPECT_NE(formwork::rules::lookup_rule(id), nullptr) << id;
      gated.insert(id);
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), finding); it != std::sregex_iterator(); ++it) {
      ++findings;
      const std::string id = (*it)[1].str();
      const std::string severity = (*it)[2].str();
      const auto* rule = formwork::rules::lookup_rule(id);
      ASSERT_NE(rule, nullptr) << id;
      const char* expected = "";
      switch (rule->severity()) {
        case formwork::rules::Severity::Fatal: expected = "FATAL"; break;
        case formwork::rules::Severity::Error: expected = "ERROR"; break;
        case formwork::rules::Severity::Warn: expected = "WARN"; break;
        case formwork::rules::Severity::Info: expected = "INFO"; break;
        default: break;
      }
      EXPECT_EQ(severity, expected) << id;
      EXPECT_TRUE(gated.contains(id)) << id << " has no activity gate in its module";
    }
  }
  EXPECT_GT(findings, 0U);
}

// Modules of one package share one namespace: a helper defined in two of them would merge
// silently, so each top-level name other than `violation` belongs to one module.
TEST(PolicyCorpus, NoHelperIsDefinedInTwoModulesOfOnePackage) {
  static const std::regex package_line(R"re((^|\n)package ([a-z_.]+))re");
  static const std::regex head(R"re((^|\n)([A-Za-z_][A-Za-z0-9_]*)(\(| :=| contains | if\b|\[))re");
  std::map<std::string, std::string> owner;  // "<package>.<name>" -> module
  for (const auto& module : re::builtin_policy_modules()) {
    const std::string text(module.text);
    std::smatch pkg;
    ASSERT_TRUE(std::regex_search(text, pkg, package_line)) << module.name;
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2].str();
      if (name != "violation" && name != "package" && name != "import" && name != "default") names.insert(name);
    }
    for (const auto& name : names) {
      const auto [at, fresh] = owner.emplace(pkg[2].str() + "." + name, std::string(module.name));
      EXPECT_TRUE(fresh) << name << " is defined in " << at->second << " and " << module.name;
    }
  }
  EXPECT_FALSE(owner.empty());
}

// A template that trips rules of many modules; with every built-in rule excluded, the engine
// reports nothing at all.
TEST(PolicyCorpus, NothingIsReportedWhenEveryRuleIsSuppressed) {
  constexpr std::string_view text = R"(
AWSTemplateFormatVersion: "2011-01-01"
Bogus: 1
Parameters:
  Unused-Name:
    Type: Strnig
    Default: x
  AdminPassword:
    Type: String
Conditions:
  Never: !Equals [a, b]
Mappings:
  map_1:
    k: {a-b: 1}
Resources:
  bad-id:
    Type: AWS::S3::Bucket
    DeletionPolicy: Snap
    Properties:
      BucketName: !Ref Missing
      Tags:
        - Key: k
          Value: !Join ["", [a, !GetAtt Nowhere.Arn]]
Outputs:
  Out:
    Value: !GetAtt bad-id.Nope
)";
  const auto model = model_of(text);
  ASSERT_NE(model, nullptr);
  const auto& engine = builtin_engine();
  ve::ValidateConfig all_on;
  auto some = engine.evaluate_rules(model, all_on);
  ASSERT_TRUE(static_cast<bool>(some));
  EXPECT_GE(some->size(), 10U);

  formwork::rules::RuleFilterConfig exclude;
  for (const auto& rule : formwork::rules::RULE_REGISTRY) exclude.ids.emplace_back(rule.id);
  ve::ValidateConfig all_off;
  all_off.filter = formwork::rules::FilterConfig({}, std::move(exclude));
  auto none = engine.evaluate_rules(model, all_off);
  ASSERT_TRUE(static_cast<bool>(none));
  EXPECT_TRUE(none->empty()) << none->size() << " findings, the first " << none->front().rule_id;
}

}  // namespace
