// Heap bounds of reading caller rule files. The heap is counted by the template-model test
// helper, which replaces the global allocation functions of this test program only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../template-model/tests/alloc_counter.cpp"  // NOLINT(bugprone-suspicious-include)
#include "formwork/cel_engine/custom_rules.hpp"

namespace formwork::cel_engine {
namespace {

// Members and elements that no rule reads are checked but not kept: a large one costs a
// small fraction of its text, wherever it sits in the file.
TEST(CustomMemory, UnreadValuesAreNotKept) {
  std::string padding = "[";
  for (int i = 0; i < 500000; ++i) padding += i ? ",[0]" : "[0]";
  padding += "]";
  const std::string rule = R"({"rule_id": "R", "expression": "true", "message": "m", "severity": "INFO")";
  const std::string files[] = {
      R"({"padding": )" + padding + R"(, "rules": [)" + rule + "}]}",
      R"({"rules": [)" + rule + R"(, "padding": )" + padding + "}]}",
      "[[" + rule + R"(, "padding": )" + padding + "}]]",
  };
  for (const std::string& content : files) {
    const std::vector<validation_engine::ExternalRuleSource> sources = {{"f", content}};
    fw_test_alloc::reset_peak();
    const long long before = fw_test_alloc::live_bytes();
    auto loaded = load_custom_rules(sources);
    const long long growth = fw_test_alloc::peak_bytes() - before;
    ASSERT_TRUE(loaded.ok()) << loaded.error().substr(0, 300);
    EXPECT_EQ(loaded->size(), 1u);
    EXPECT_LT(growth, static_cast<long long>(content.size() / 4)) << content.substr(0, 40);
  }
}

}  // namespace
}  // namespace formwork::cel_engine
