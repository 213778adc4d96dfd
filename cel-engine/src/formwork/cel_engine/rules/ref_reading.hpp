#pragma once
// The input-document readers the intrinsic, reference and condition rules use, and the
// budget on messages that list names.
#include <cstddef>
#include <string_view>

#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"

namespace formwork::cel_engine::rules::ref_reading {

using input::array_member;
using input::as_text;
using input::member;
using input::object_member;
using input::string_member;

// Some messages list names that grow with the template (every valid reference target, every
// condition on the way to an Fn::If), so their total size would grow with the product of two
// template sizes. One call builds at most this many bytes of such messages; the findings past
// it are dropped and the drop is logged once.
inline constexpr std::size_t MAX_LISTING_MESSAGE_BYTES = 16u * 1024u * 1024u;

class ListingBudget {
 public:
  explicit ListingBudget(std::string_view rule_id) : rule_id_(rule_id) {}
  // True once the budget is spent: build no further message.
  bool exhausted() const { return spent_ > MAX_LISTING_MESSAGE_BYTES; }
  // Charges a message of `bytes`; false (and the one log line) once the budget is spent.
  bool charge(std::size_t bytes) {
    if (spent_ > MAX_LISTING_MESSAGE_BYTES) return false;
    spent_ += bytes;
    if (spent_ <= MAX_LISTING_MESSAGE_BYTES) return true;
    log::warn("cel_engine::rules", "{} findings stopped after {} bytes of messages", rule_id_, MAX_LISTING_MESSAGE_BYTES);
    return false;
  }

 private:
  std::string_view rule_id_;
  std::size_t spent_ = 0;
};

}  // namespace formwork::cel_engine::rules::ref_reading
