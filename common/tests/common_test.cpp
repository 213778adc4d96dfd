/*
 * Tests for results, faults, logging and the stopwatch. The log tests share the process-wide sink
 * and level, so each capturing sink lives in a scope whose end resets both for the next test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "formwork/common/clock.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/common/log.hpp"
#include "formwork/common/result.hpp"

namespace formwork {
namespace {

Result<int, std::string> parse_positive(int v) {
  // Zero counts as an error too. make_err picks the error constructor of Result, while the plain
  // int below converts through the value constructor.
  if (v <= 0) return make_err(std::string("not positive"));
  return v;
}

TEST(ResultTest, CarriesValueOrError) {
  auto good = parse_positive(3);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  auto bad = parse_positive(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not positive");
}

TEST(InternalFaultTest, KeepsMessage) {
  try {
    throw InternalFault("Rule 'X' not found");
  } catch (const InternalFault& f) {
    EXPECT_EQ(f.message(), "Rule 'X' not found");
  }
}

TEST(LogTest, NothingIsDeliveredWithoutSink) {
  // Holds only while no other sink is installed, even for the highest level.
  EXPECT_FALSE(log::enabled(log::Level::Error));
  log::warn("t", "dropped {}", 1);  // must not crash
}

TEST(LogTest, CapturingSinkSeesRecordsAndIsRemovedAfter) {
  {
    log::CapturingSink sink;
    log::info("template_model::parser", "Parsed {} bytes", 12);
    log::debug("other", "x");
    EXPECT_TRUE(sink.contains(log::Level::Info, "template_model::parser", "Parsed 12 bytes"));
    EXPECT_EQ(sink.records_for("other").size(), 1u);
    EXPECT_EQ(sink.records().size(), 2u);
  }
  // The inner scope has ended, so the destructor has already removed the sink.
  EXPECT_FALSE(log::enabled(log::Level::Error));
}

TEST(LogTest, MinimumLevelFilters) {
  log::CapturingSink sink(log::Level::Warn);
  // Info (1) is below Warn (2), so write returns before formatting or emitting.
  log::info("t", "quiet");
  log::warn("t", "loud");
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].message, "loud");
}

TEST(StopwatchTest, IsMonotonic) {
  Stopwatch sw;
  double a = sw.elapsed_ms();
  // The pause lets the second reading be strictly greater, not merely equal.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  double b = sw.elapsed_ms();
  EXPECT_GE(a, 0.0);
  EXPECT_GT(b, a);
}

}  // namespace
}  // namespace formwork
