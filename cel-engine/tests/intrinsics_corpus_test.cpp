// The intrinsic, reference and condition rules over every template of the sample corpus: no
// fault, each function reports only its own rules, and every finding names a resource the
// template declares or an output path. With FW_NATIVE_CORPUS_DUMP set, the findings are
// printed for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/cel_engine/rules/conditions.hpp"
#include "formwork/cel_engine/rules/intrinsics.hpp"
#include "formwork/cel_engine/rules/references.hpp"
#include "native_rule_support.hpp"

namespace {

namespace ce = formwork::cel_engine;
namespace rules = formwork::cel_engine::rules;

// Ties a rule function to the full set of rule ids it may report; a rule added to that function
// needs its id here too, or the corpus run fails as soon as a template triggers it.
struct FamilyFn {
  const char* name;
  ce::NativeRuleFn fn;
  std::set<std::string> rule_ids;
};

TEST(NativeRulesCorpus, EveryTemplate) {
  const std::filesystem::path dir = std::filesystem::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  // A checkout without the corpus skips the test instead of failing it.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const bool dump = std::getenv("FW_NATIVE_CORPUS_DUMP") != nullptr;
  const std::vector<FamilyFn> fns = {
      {"eval_intrinsics", &rules::intrinsics::eval_intrinsics, {"F1010", "F1018", "F1020", "E9004", "F1012", "I1022"}},
      {"eval_intrinsic_params", &rules::intrinsics::eval_intrinsic_params, {"E1016", "E1015"}},
      {"eval_unused_sub_keys", &rules::intrinsics::eval_unused_sub_keys, {"W1019"}},
      {"eval_raw_pseudo_params", &rules::intrinsics::eval_raw_pseudo_params, {"W1054"}},
      {"eval_secretsmanager_arn", &rules::intrinsics::eval_secretsmanager_arn, {"W1051"}},
      {"eval_references", &rules::references::eval_references, {"E3005", "W3005", "W1001"}},
      {"eval_condition_dependencies", &rules::conditions::eval_condition_dependencies, {"W2503", "W2502"}},
      {"eval_unreachable_if_branches", &rules::conditions::eval_unreachable_if_branches, {"W1028"}},
  };
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const auto ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template"))
      files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps failures and the dump in the same
  // order from run to run.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    // Binary mode hands the parser the file's bytes unchanged, with no newline translation.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    // Adds the template's path to the failures below, whose own messages give only the rule and
    // the finding.
    SCOPED_TRACE(path.string());
    auto built = formwork::template_model::model::SemanticModel::parse(text);
    // Templates that don't parse are passed over, since there is no model to run rules on. The
    // harness below is given the same text, so from here on it is expected to succeed.
    if (!built) continue;
    const native_rule_test::NativeRuleHarness h(text);
    ASSERT_TRUE(h.ok());
    for (const auto& family : fns) {
      for (const auto& d : h.run(family.fn)) {
        EXPECT_TRUE(family.rule_ids.contains(d.rule_id)) << family.name << " made " << d.rule_id;
        if (d.entity) {
          // Every finding about a resource names one the template declares (the outputs'
          // ImportValue finding names its output instead).
          EXPECT_TRUE(h.model().resources.contains(d.entity->logical_id) ||
                      h.model().outputs.contains(d.entity->logical_id))
              << native_rule_test::finding_line(d);
        } else {
          // Without an entity, the path alone has to say where the finding is, as with an empty
          // join in an output; the fatal check guards the dereference.
          ASSERT_TRUE(d.property_path.has_value());
          EXPECT_TRUE(d.property_path->starts_with("Outputs/")) << native_rule_test::finding_line(d);
        }
        if (dump)
          std::cout << "CORPUS " << std::filesystem::relative(path, dir).string() << " | "
                    << native_rule_test::finding_line(d) << "\n";
      }
    }
  }
}

}  // namespace
