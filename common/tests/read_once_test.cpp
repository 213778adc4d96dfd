// ReadOnce: the source is read once whatever the number of callers and threads, and a failed
// read is reported again, with the same message, without reading again (unless it ran out of
// memory: then the next call reads again).
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/common/read_once.hpp"

namespace formwork {
namespace {

// The message `cell.get(read)` raises, or nothing.
template <typename T, typename Read>
std::optional<std::string> read_once_fault(const ReadOnce<T>& cell, Read read) {
  try {
    (void)cell.get(read);
  } catch (const InternalFault& fault) {
    return fault.message();
  }
  return std::nullopt;
}

TEST(ReadOnce, ConcurrentFirstCallersShareOneRead) {
  ReadOnce<std::vector<int>> cell;
  EXPECT_FALSE(cell.is_read());
  std::atomic<int> reads{0};
  const auto read = [&reads](std::vector<int>& out) -> std::optional<std::string> {
    ++reads;
    out = {1, 2, 3};
    return std::nullopt;
  };
  std::vector<const std::vector<int>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &cell.get(read); });
  }
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_EQ(*seen.front(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(reads.load(), 1);
  EXPECT_TRUE(cell.is_read());
}

TEST(ReadOnce, FailedReadIsReportedAgainWithoutReadingAgain) {
  struct Row {
    const char* what;
    bool throws;  // the reader throws instead of returning its fault
  };
  const Row rows[] = {{"returned fault", false}, {"thrown fault", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ReadOnce<std::string> cell;
    int reads = 0;
    const auto read = [&](std::string& out) -> std::optional<std::string> {
      ++reads;
      out = "partly read";
      if (row.throws) throw std::runtime_error("damaged at byte 3");
      return std::string("damaged at byte 3");
    };
    EXPECT_EQ(read_once_fault(cell, read), "damaged at byte 3");
    EXPECT_EQ(read_once_fault(cell, read), "damaged at byte 3");
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(cell.is_read());
  }
}

TEST(ReadOnce, ARunOutOfMemoryIsNotRememberedAndTheNextCallReadsAgain) {
  ReadOnce<std::string> cell;
  int reads = 0;
  const auto read = [&reads](std::string& out) -> std::optional<std::string> {
    if (++reads == 1) {
      out = "partly read";
      throw std::bad_alloc();
    }
    out = "whole";
    return std::nullopt;
  };
  EXPECT_THROW((void)cell.get(read), std::bad_alloc);
  EXPECT_FALSE(cell.is_read());
  EXPECT_EQ(cell.get(read), "whole");
  EXPECT_EQ(cell.get(read), "whole");
  EXPECT_EQ(reads, 2);
}

TEST(ReadOnce, ValueGivenWholeIsNeverRead) {
  const ReadOnce<std::string> cell(std::string("given"));
  EXPECT_TRUE(cell.is_read());
  int reads = 0;
  EXPECT_EQ(cell.get([&reads](std::string&) -> std::optional<std::string> {
    ++reads;
    return std::nullopt;
  }),
            "given");
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace formwork
