#pragma once
// The one place where an evaluation's limits are charged and checked.
#include <cstdint>
#include <string>

#include "formwork/cel/cel.hpp"

namespace formwork::cel {

class Budget {
 public:
  explicit Budget(std::uint64_t limit = Limits::kMaxCost) : limit_(limit) {}
  // Charges `steps`; false once the cost limit is passed. Exhaustion is sticky.
  bool charge(std::uint64_t steps) {
    cost_ = steps > UINT64_MAX - cost_ ? UINT64_MAX : cost_ + steps;
    if (cost_ > limit_ && failure_.empty())
      failure_ = "evaluation cost exceeds the limit of " + std::to_string(limit_) + " steps";
    return failure_.empty();
  }
  // Counts `bytes` of strings, bytes and list or map storage the evaluation builds;
  // false once the total passes the output limit, which bounds an evaluation's memory.
  bool produce(std::size_t bytes) {
    produced_ += bytes;
    if (produced_ > Limits::kMaxOutputBytes && failure_.empty())
      failure_ = "evaluation produces more than " + std::to_string(Limits::kMaxOutputBytes) + " bytes";
    return failure_.empty();
  }
  // The work a comparison may do before this budget's cost limit is passed.
  CompareMeter compare_meter() const {
    CompareMeter m;
    m.allowance = cost_ < limit_ ? limit_ - cost_ : 0;
    return m;
  }
  bool exhausted() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::uint64_t cost() const { return cost_; }

 private:
  std::uint64_t limit_;
  std::uint64_t cost_ = 0;
  std::uint64_t produced_ = 0;
  std::string failure_;
};

// A read of the time-zone database (a zone not kept yet, or a name it does not hold: misses are
// not kept) costs as much as this many steps, so one evaluation reads it at most a thousand times.
inline constexpr std::uint64_t kZoneReadCost = 10'000;
// A search of a pattern costs one step per this many instruction visits (text bytes times
// program instructions, patterns::match_work): what RE2's slowest automaton does.
// RE2's slowest automaton makes about two such visits in the time an evaluation step takes in
// each of the three interpreters, so one allowance of steps prices a search alike in all.
inline constexpr std::uint64_t kInstructionBytesPerStep = 2;

// Approximate size of a value as produced output, counted up to just past the limit.
std::size_t output_size(const Value& v);

}  // namespace formwork::cel
