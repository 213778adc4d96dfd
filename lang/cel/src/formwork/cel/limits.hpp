#pragma once
// The one place where an evaluation's limits are charged and checked.
#include <cstdint>
#include <string>

#include "formwork/cel/cel.hpp"

namespace formwork::cel {

class Budget {
 public:
  // Charges `steps`; false once the cost limit is passed. Exhaustion is sticky.
  bool charge(std::uint64_t steps) {
    cost_ += steps;
    if (cost_ > Limits::kMaxCost && failure_.empty())
      failure_ = "evaluation cost exceeds the limit of " + std::to_string(Limits::kMaxCost) + " steps";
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
  bool exhausted() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::uint64_t cost() const { return cost_; }

 private:
  std::uint64_t cost_ = 0;
  std::uint64_t produced_ = 0;
  std::string failure_;
};

// Approximate size of a value as produced output, counted up to just past the limit.
std::size_t output_size(const Value& v);

}  // namespace formwork::cel
