// The two rule engines agree: run standalone over the same template, the CEL engine and the
// Rego engine report the same findings for the rules both implement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine_agreement_support.hpp"

namespace {

namespace fs = std::filesystem;
using formwork::engine_agreement::run_both;

// Rules whose findings differ between the engines by design, each with the reason.
const std::map<std::string, std::string> kKnownDifferences = {
    {"E2529", "the policy reports on the filter first in name order, at LogGroupName, with its own message; the "
              "native check reports on the first filter in resource order, without a path"},
    {"E3010", "the policy names the resource in its message and points at Properties; the native check does not"},
    {"E3505", "the policy assumes the queue's default visibility timeout of 30 seconds and requires a function "
              "resource; the native check passes over a queue without a visibility timeout"},
    {"W2530", "the policy counts only versions whose FunctionName refers to the function; the native check "
              "counts a version that refers to it in any way, DependsOn included"},
};

// Rules whose policy module is in place while the CEL engine's check of the same rule is still
// being written; the corpus comparison leaves them out until that check lands.
const std::set<std::string> kNotYetInCelEngine = {
    "E2530", "E3003", "E3019", "E3023", "E3024", "E3025", "E3029", "E3051", "E3061", "E3062", "E3504", "E3689",
    "E3694", "I3037", "W3002", "W3663", "W3664", "W3688", "W3689", "W3693", "W3694", "W9006", "W9007",
};

// The rule identifiers the embedded policy modules report: every rule opens with
// cfn_rule_active of its own identifier.
std::set<std::string> rego_rule_ids() {
  static const std::regex active(R"re(cfn_rule_active\("([A-Z][0-9]+)"\))re");
  std::set<std::string> ids;
  for (const auto& module : formwork::rego_engine::builtin_policy_modules()) {
    const std::string text(module.text);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), active); it != std::sregex_iterator(); ++it) {
      ids.insert((*it)[1].str());
    }
  }
  for (const auto& [id, reason] : kKnownDifferences) ids.erase(id);
  for (const auto& id : kNotYetInCelEngine) ids.erase(id);
  return ids;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every template of the sample corpus, for every rule both engines implement.
TEST(EngineAgreement, CorpusFindingsAgreeForEveryRuleBothImplement) {
  const fs::path corpus = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no sample corpus at " << corpus;
  const auto ids = rego_rule_ids();
  if (ids.empty()) GTEST_SKIP() << "no built-in policy modules";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t compared = 0;
  for (const auto& file : files) {
    const auto both = run_both(read_file(file), ids);
    ++compared;
    EXPECT_EQ(both.cel, both.rego) << file.lexically_relative(corpus);
  }
  EXPECT_GT(compared, 0U);
}

// The schema walk and the pipeline's own checks run the same way under either engine.
TEST(EngineAgreement, SchemaFindingsAreTheSameUnderEitherEngine) {
  std::set<std::string> schema_rules;
  for (const auto& rule : formwork::schema_validator::SchemaValidator::list_rules()) schema_rules.insert(rule.id);
  const auto both = run_both(R"(
Resources:
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      DelaySeconds: many
      QueueNam: q
)",
                             schema_rules);
  EXPECT_FALSE(both.cel.empty());
  EXPECT_EQ(both.cel, both.rego);
}

}  // namespace
