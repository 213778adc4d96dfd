#pragma once
// Lenient reading of the rule-input document for the intrinsic, reference and condition
// rules: a member that is absent or of another kind reads as empty, never as an error.
#include <cstddef>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"

namespace formwork::cel_engine::rules::ref_reading {

// The member `key` of `object`, or null when `object` is no object or lacks the member.
inline const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The string member `key`, or the empty text when it is absent or not a string.
inline std::string_view string_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_string() ? std::string_view(m->get_ref<const std::string&>()) : std::string_view();
}

// The array member `key`, or null when it is absent or not an array.
inline const Json* array_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

// The object member `key`, or null when it is absent or not an object.
inline const Json* object_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

// The text of a string value; empty for any other kind.
inline std::string_view as_text(const Json& value) {
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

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
