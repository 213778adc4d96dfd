// The engines agree on the native rules' own fixtures: every template written in the CEL
// engine's rule tests, run through each engine standalone, gives the same findings for every
// rule the policies report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_agreement_fixtures.hpp"
#include "engine_agreement_support.hpp"

namespace {

using namespace formwork::engine_agreement;

// The CEL engine's rule tests whose templates are compared.
std::vector<std::string> native_rule_test_files() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  const fs::path dir = fs::path(FW_SOURCE_DIR) / "cel-engine" / "tests";
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (entry.path().extension() == ".cpp") files.push_back("cel-engine/tests/" + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Differences on these fixtures, by fixture and rule: shapes the two rule definitions judge
// differently (a conditional Runtime or ApplyOn, the true branch of a conditional ingress list,
// a DependsOn edge between exclusive conditions, and the others explained beside them).
// Any other difference fails the test.
const std::map<std::string, std::set<std::string>> kFixtureDifferences = {
    {"cel-engine/tests/bestpractices_lifecycle_test.cpp#3", {"I2530"}},
    {"cel-engine/tests/bestpractices_ports_test.cpp#1", {"W2508"}},
    {"cel-engine/tests/conditions_rules_test.cpp#1", {"W2503"}},
    // An alias list that holds a value only deployment decides: the native check passes over
    // the whole list, the policy still judges the aliases written beside it.
    {"cel-engine/tests/extra_pipelines_test.cpp#1", {"E3013"}},
    // The native pipeline checks report on the pipeline alone, with the bare duplicate name;
    // the policies name the stage and action of a duplicate output and point at the TemplatePath.
    {"cel-engine/tests/extra_pipelines_test.cpp#3", {"E3701", "E3703"}},
    // A default cache behaviour chosen by Fn::If: the native check passes over a configuration
    // built with conditions, the policy judges its true branch.
    {"cel-engine/tests/extra_required_keys_test.cpp#1", {"E3057"}},
    {"cel-engine/tests/extra_required_keys_test.cpp#2", {"E3057"}},
    // Environment variables one of which refers to another resource: the native check reads only
    // a variables object known in full before deployment, the policy reads the object with the
    // reference in place, so only the policy names the reserved key beside it.
    {"cel-engine/tests/extra_lambda_test.cpp#8", {"E3663"}},
    // A FIFO queue named by Fn::Sub over a parameter with allowed values: the native checks judge
    // only a name known as one literal, the policies judge the names the parameter can give
    // (every one for one rule, the first for the other).
    {"cel-engine/tests/resources_rules_test.cpp#1", {"E2504", "E3501"}},
    // A Redis replication group with several cache clusters and no AutomaticFailoverEnabled:
    // the native check reports it, the policy only judges a failover setting that is written.
    {"cel-engine/tests/extra_volumes_clusters_test.cpp#3", {"E3026"}},
};

TEST(EngineAgreementNativeFixtures, EveryTemplateOfTheNativeRuleTests) {
  std::set<std::string> ids;
  for (const char* package : {"structure", "intrinsics", "references", "best_practices", "resources"}) {
    for (const auto& id : package_rule_ids(package)) ids.insert(id);
  }
  for (const auto& [id, reason] : known_differences()) ids.erase(id);
  const auto fixtures = raw_string_templates(native_rule_test_files());
  if (fixtures.empty()) GTEST_SKIP() << "the source tree is not at hand";
  std::size_t pairs = 0;
  for (const auto& f : fixtures) {
    auto rules = ids;
    if (const auto open = kFixtureDifferences.find(f.origin); open != kFixtureDifferences.end()) {
      for (const auto& id : open->second) rules.erase(id);
    }
    const auto both = run_both(f.text, rules);
    pairs += rules.size();
    EXPECT_EQ(both.cel, both.rego) << f.origin << "\n" << difference(both.cel, both.rego);
  }
  std::printf("compared %zu templates of the native rule tests: %zu (template, rule) pairs\n", fixtures.size(),
              pairs);
}

}  // namespace
