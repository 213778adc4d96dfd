#pragma once
// The budget on findings whose messages list names that grow with the template (every valid
// reference target, every condition on the way to an Fn::If): their total size would grow
// with the product of two template sizes. Both rule engines charge such messages to one
// budget per rule and validation, so they stop at the same finding.
#include <cstddef>
#include <string_view>

#include "formwork/common/log.hpp"

namespace formwork::validation_engine {

// One validation builds at most this many bytes of one rule's listing messages; the findings
// past it are dropped and the drop is logged once.
inline constexpr std::size_t MAX_LISTING_MESSAGE_BYTES = 16u * 1024u * 1024u;

class ListingBudget {
 public:
  ListingBudget(std::string_view rule_id, std::string_view log_target) : rule_id_(rule_id), log_target_(log_target) {}
  // True once the budget is spent: build no further message.
  bool exhausted() const { return spent_ > MAX_LISTING_MESSAGE_BYTES; }
  // Charges a message of `bytes`; false (and the one log line) once the budget is spent.
  bool charge(std::size_t bytes) {
    if (spent_ > MAX_LISTING_MESSAGE_BYTES) return false;
    spent_ += bytes;
    if (spent_ <= MAX_LISTING_MESSAGE_BYTES) return true;
    log::warn(log_target_, "{} findings stopped after {} bytes of messages", rule_id_, MAX_LISTING_MESSAGE_BYTES);
    return false;
  }

 private:
  std::string_view rule_id_;
  std::string_view log_target_;
  std::size_t spent_ = 0;
};

}  // namespace formwork::validation_engine
