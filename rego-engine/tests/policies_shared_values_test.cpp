// A value the input holds in many places (a serverless global that every function takes) is
// searched once per evaluation by the builtins that look for a text or for member names, and
// every holder still gets its findings at its own paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../../template-model/tests/hostile_shapes.hpp"
#include "formwork/rego_engine/builtins/values.hpp"
#include "policies_support.hpp"

namespace {

using rego_policies_test::Lines;
using rego_policies_test::policy_lines;

const std::set<std::string> kSharedSearchRules = {"W1053", "W2501", "E1015"};

std::string shared_search_with_id(std::string line, std::string_view id) {
  for (auto at = line.find("F0"); at != std::string::npos; at = line.find("F0", at + id.size())) line.replace(at, 2, id);
  return line;
}

// Each function that takes the global gets the findings one function alone gets, at its own
// paths (the whole validation runs, so the Globals section's own findings come too).
TEST(PoliciesSharedValues, EachHolderOfASharedValueGetsItsOwnFindings) {
  const Lines alone = policy_lines(fw_hostile::sam_globals_with_findings(1), kSharedSearchRules);
  ASSERT_FALSE(alone.empty());
  bool spaced = false;
  for (const std::string& line : alone) spaced = spaced || line.starts_with("W1053 | F0 | Properties.Environment.Variables.Spaced");
  EXPECT_TRUE(spaced) << ::testing::PrintToString(alone);

  const Lines three = policy_lines(fw_hostile::sam_globals_with_findings(3), kSharedSearchRules);
  // The findings of the Globals section itself come once, those of a function once per function.
  std::multiset<std::string> expected;
  for (const std::string& line : alone) {
    if (line.find(" | F0 | ") == std::string::npos) {
      expected.insert(line);
      continue;
    }
    for (const char* id : {"F0", "F1", "F2"}) expected.insert(shared_search_with_id(line, id));
  }
  EXPECT_EQ(std::multiset<std::string>(three.begin(), three.end()), expected);
}

// n global variables taken by n functions: the values the searches take up grow about 4x from
// n to 4n, not 16x.
TEST(PoliciesSharedValues, ASharedValueIsSearchedOncePerEvaluation) {
  namespace b = formwork::rego_engine::builtins;
  const auto work = [](std::size_t n) {
    const std::uint64_t before = b::test_hooks::searched_values();
    const Lines lines = policy_lines(fw_hostile::sam_globals_product(n), {"W1053", "W2501", "E1015"});
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    return b::test_hooks::searched_values() - before;
  };
  constexpr std::size_t kFunctions = 60;
  const std::uint64_t small = work(kFunctions);
  const std::uint64_t large = work(4 * kFunctions);
  ASSERT_GT(small, 0U);
  EXPECT_LE(large, 5 * small) << "work " << small << " at n=" << kFunctions << ", " << large << " at n=" << 4 * kFunctions;
}

}  // namespace
