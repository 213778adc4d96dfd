// The retention, deprecated-type, sensitive-port and resource rules over every template of
// the sample corpus: no fault, each function reports only its own rules, and every finding
// names a resource the template declares. With FW_NATIVE_CORPUS_DUMP set, the findings are
// printed for review.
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

#include "formwork/cel_engine/rules/best_practices_extra.hpp"
#include "formwork/cel_engine/rules/resources.hpp"
#include "native_rule_support.hpp"

namespace {

namespace ce = formwork::cel_engine;
namespace rules = formwork::cel_engine::rules;

// One rule function and the complete set of rule ids it may report; an id outside the set fails
// the test, which catches a function that strays into another family's rules.
struct FamilyFn {
  const char* name;
  ce::NativeRuleFn fn;
  std::set<std::string> rule_ids;
};

TEST(ResourceRulesCorpus, EveryTemplate) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  // A checkout without the corpus skips the test instead of failing it.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const bool dump = std::getenv("FW_NATIVE_CORPUS_DUMP") != nullptr;
  const std::vector<FamilyFn> fns = {
      {"eval_retention_period_rules", &rules::best_practices::eval_retention_period_rules, {"I3013"}},
      {"eval_deprecated_resource_types", &rules::best_practices::eval_deprecated_resource_types, {"W9009"}},
      {"eval_sensitive_port_rules", &rules::best_practices::eval_sensitive_port_rules, {"W2508"}},
      {"eval_resources", &rules::resources::eval_resources, {"E3047", "E3060", "E5001", "W2533", "E2504"}},
  };
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // The comparison is case-sensitive, so a file ending in .JSON is not picked up. The
    // regular-file check keeps out a directory whose name happens to end in one of these
    // extensions.
    const auto ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template"))
      files.push_back(entry.path());
  }
  // Directory iteration order is unspecified; sorting makes the dump and the failure output come
  // in the same order on each run.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    // Binary mode hands the parser the bytes as stored, with no line-ending translation.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    SCOPED_TRACE(path.string());
    auto built = formwork::template_model::model::SemanticModel::parse(text);
    // A template the model cannot parse is passed over. One that does parse must also be accepted
    // by the harness, or the test stops at the assertion below.
    if (!built) continue;
    const native_rule_test::NativeRuleHarness h(text);
    ASSERT_TRUE(h.ok());
    for (const auto& family : fns) {
      for (const auto& d : h.run(family.fn)) {
        EXPECT_TRUE(family.rule_ids.contains(d.rule_id)) << family.name << " made " << d.rule_id;
        // This has to be an ASSERT, because the next line dereferences the entity. It ends the
        // whole test, so later templates are not visited after such a failure.
        ASSERT_TRUE(d.entity.has_value()) << native_rule_test::finding_line(d);
        EXPECT_TRUE(h.model().resources.contains(d.entity->logical_id)) << native_rule_test::finding_line(d);
        if (dump)
          std::cout << "CORPUS " << std::filesystem::relative(path, dir).string() << " | "
                    << native_rule_test::finding_line(d) << "\n";
      }
    }
  }
}

}  // namespace
