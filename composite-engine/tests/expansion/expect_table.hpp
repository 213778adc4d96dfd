#pragma once
// The check the expand-and-compare tests share: the differences found are exactly those the
// exception table's rows describe; on a failure the message lists the uncovered differences
// with the rows that would describe them, and the stale rows. FW_EXPANSION_ROWS=1 prints the
// rows of the current differences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formwork/expansion_check/expansion_check.hpp"

namespace formwork::expansion_check {

inline void expect_table_describes(const std::vector<FixtureDifferences>& found,
                                   const std::vector<ExceptionRow>& table) {
  const auto check = check_table(found, table);
  std::string unexpected;
  for (const auto& line : check.unexpected) unexpected += "  " + line + "\n";
  std::string stale;
  for (const auto& row : check.stale) stale += "  " + row + "\n";
  EXPECT_TRUE(check.unexpected.empty()) << "differences no row covers:\n"
                                        << unexpected << "rows of the current differences:\n"
                                        << exception_rows(found, "TODO: name the fault class");
  EXPECT_TRUE(check.stale.empty()) << "rows that cover no difference (mended: remove them):\n" << stale;
  if (std::getenv("FW_EXPANSION_ROWS") != nullptr)
    std::printf("%s", exception_rows(found, "TODO: name the fault class").c_str());
}

}  // namespace formwork::expansion_check
