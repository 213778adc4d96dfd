// Every declaration step over every template of the sample corpus: no fault, and each
// finding names a rule of these steps. Set FW_STRUCTURE_CORPUS_DUMP to print the findings.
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
      if (dump) {
        std::cout << std::filesystem::relative(path, dir).string() << " :: " << native_rule_test::finding_line(d)
                  << "\n";
      }
    }
  }
}

}  // namespace
