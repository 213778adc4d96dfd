// Every declaration step over every template of the sample corpus: no fault, each finding
// names a rule of these steps and no resource, and the findings are exactly those judged
// for these templates. Set FW_STRUCTURE_CORPUS_DUMP to print the findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "structure_step_support.hpp"

namespace {

namespace st = formwork::cel_engine::rules::structure;

TEST(StructureDeclarationsCorpus, EveryStepRunsOverEveryTemplate) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const std::set<std::string> own_rules = {"F2003", "F2011", "I2011", "F2002", "W2002", "F6004", "F6011", "I6011",
                                           "F7002", "I7002", "F0040", "F0050", "E7001", "W2001", "W7001", "W8001",
                                           "F2012", "F6101", "F0015", "F0016", "F6005", "W2506", "W2509", "F2015"};
  const bool dump = std::getenv("FW_STRUCTURE_CORPUS_DUMP") != nullptr;
  std::vector<std::string> found;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto built = formwork::template_model::model::SemanticModel::parse(text.str());
    if (!built) continue;  // unreadable texts are the reader's findings
    const auto findings =
        structure_test::run_steps_findings(text.str(), structure_test::all_declaration_steps());
    for (const auto& d : findings) {
      EXPECT_TRUE(own_rules.contains(d.rule_id)) << d.rule_id;
      EXPECT_FALSE(d.entity.has_value()) << d.rule_id;
      found.push_back(std::filesystem::relative(path, dir).generic_string() + " | " + d.rule_id + " | " +
                      d.property_path.value_or(""));
      if (dump) {
        std::cout << std::filesystem::relative(path, dir).string() << " :: " << native_rule_test::finding_line(d)
                  << "\n";
      }
    }
  }
  // Source templates of a packaging tool (module resources, embedded scripts) reference names
  // that exist only after packaging.
  const std::vector<std::string> expected = {
      "Solutions/GitLab/GitLabServer.json | F6101 | Outputs/URL/Value.Fn::Sub",
      "Solutions/GitLabAndVSCode/GitLabAndVSCode.json | W2001 | Parameters/SecretName",
      "Solutions/GitLabAndVSCode/GitLabAndVSCode.json | F6101 | Outputs/VSCodeURL/Value.Fn::Sub",
      "Solutions/GitLabAndVSCode/GitLabAndVSCode.json | F6101 | Outputs/GitLabURL/Value.Fn::Sub",
      "Solutions/Gitea/Gitea.json | W2001 | Parameters/SecretName",
      "Solutions/Gitea/Gitea.json | F6101 | Outputs/URL/Value.Fn::Sub",
      "Solutions/VSCode/VSCodeServer.json | W2001 | Parameters/SecretName",
      "Solutions/VSCode/VSCodeServer.json | F6101 | Outputs/URL/Value.Fn::Sub",
  };
  EXPECT_EQ(found, expected);
}

}  // namespace
