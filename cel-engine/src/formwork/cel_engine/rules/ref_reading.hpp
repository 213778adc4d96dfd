#pragma once
// The JSON readers the intrinsic, reference and condition rules use, and the
// budget on messages that list names.
#include <string_view>

#include "formwork/cel_engine/rules/input_reading.hpp"
#include "formwork/common/json.hpp"
#include "formwork/validation_engine/engine/listing_budget.hpp"

namespace formwork::cel_engine::rules::ref_reading {

using input::array_member;
using input::as_text;
using input::member;
using input::object_member;
using input::string_member;

// The budget on messages that list names, with this engine's log target.
using validation_engine::MAX_LISTING_MESSAGE_BYTES;
class ListingBudget : public validation_engine::ListingBudget {
 public:
  explicit ListingBudget(std::string_view rule_id) : validation_engine::ListingBudget(rule_id, "cel_engine::rules") {}
};

}  // namespace formwork::cel_engine::rules::ref_reading
