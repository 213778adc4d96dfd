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
  // Refuses a produced string, bytes or list of `bytes` size over the output limit.
  bool produce(std::size_t bytes) {
    if (bytes > Limits::kMaxOutputBytes && failure_.empty())
      failure_ = "evaluation produces more than " + std::to_string(Limits::kMaxOutputBytes) + " bytes";
    return failure_.empty();
  }
  bool exhausted() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::uint64_t cost() const { return cost_; }

 private:
  std::uint64_t cost_ = 0;
  std::string failure_;
};

// Approximate size of a value as produced output, counted up to just past the limit.
std::size_t output_size(const Value& v);

}  // namespace formwork::cel
