// Both structure functions over every sample template: no fault, and on these valid
// templates the template-level, logical-ID, lifecycle, size and pattern checks report only
// what was judged true of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/cel_engine/rules/structure.hpp"
#include "native_rule_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace structure = formwork::cel_engine::rules::structure;

TEST(StructureCorpus, SampleTemplates) {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  static const std::set<std::string, std::less<>> rules{
      "F0001", "F0002", "F0003", "F0004", "F0005", "F0007", "F0008", "F0009", "I2010", "I6010", "I7010",
      "I1003", "F3007", "F0011", "F0006", "F3016", "F0018", "E3038", "I3012", "E1002", "I2003"};
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> found;
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SCOPED_TRACE(path.string());
    native_rule_test::NativeRuleHarness harness(ss.str());
    if (!harness.ok()) continue;
    try {
      for (auto fn : {&structure::eval_structure, &structure::eval_template_size_and_transforms}) {
        for (const auto& d : harness.run(fn)) {
          if (rules.count(d.rule_id) == 0) continue;
          found.push_back(fs::relative(path, dir).string() + ": " + native_rule_test::finding_line(d));
        }
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "internal fault: " << e.what();
    }
  }
  // A macro's request event (not a template: none of its top-level keys is a section), and
  // two templates over the inline size limit.
  const std::vector<std::string> judged{
      "CloudFormation/MacrosExamples/Count/event_bad.json: F0001 | - | Not a CloudFormation template: none of its "
      "top-level keys is a template section",
      "Solutions/ADConnector/templates/ADCONNECTOR.cfn.json: E1002 | - | Template body size 51822 exceeds 51,200 "
      "bytes. Use S3 for templates up to 1,048,576 bytes (1 MB)",
      "Solutions/WebApp/webapp.json: E1002 | - | Template body size 58833 exceeds 51,200 bytes. Use S3 for "
      "templates up to 1,048,576 bytes (1 MB)",
  };
  EXPECT_EQ(found, judged);
}

}  // namespace
