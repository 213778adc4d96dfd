#pragma once
// Scaling checks: a shape of input is built at size N and 4N, and the work the code does on
// each (allocations, or an operation counter the code exposes to tests) is compared. Linear
// code does about 4x the work at 4N; a quadratic path does 16x. No clock is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc_counter.hpp"

namespace fw_test_scaling {

struct ScalingRow {
  std::string shape;
  std::size_t n = 0;
  // Builds the input of size n and runs the code under test on it; returns the work done,
  // or a negative number to have the allocation count of the call used instead.
  std::function<long long(std::size_t n)> run;
};

// Work done by one run of the row at size n: what run returns, or the allocations it made.
inline long long work_at(const ScalingRow& row, std::size_t n) {
  const long long before = fw_test_alloc::allocation_count();
  const long long reported = row.run(n);
  if (reported >= 0) return reported;
  return fw_test_alloc::allocation_count() - before;
}

// Checks that every row's work at 4N is at most `max_ratio` times its work at N.
inline void expect_linear(const std::vector<ScalingRow>& rows, double max_ratio = 5.0) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape);
    const long long small = work_at(row, row.n);
    const long long large = work_at(row, row.n * 4);
    ASSERT_GT(small, 0) << "the row measured no work";
    EXPECT_LE(static_cast<double>(large), max_ratio * static_cast<double>(small))
        << row.shape << ": work " << small << " at n=" << row.n << ", " << large << " at n=" << row.n * 4;
  }
}

}  // namespace fw_test_scaling
