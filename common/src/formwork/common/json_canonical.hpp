#pragma once
// One equality and one hash of JSON values for every question of whether items repeat: object
// members are compared whatever their order, and numbers by their value (1 and 1.0 are equal).
// The hash follows the same equality and spreads containers by their content, so values of
// one shape and size do not share a bucket. Recursion follows the value's nesting, which the
// template readers bound.
#include <cstddef>
#include <optional>

#include "formwork/common/json_fwd.hpp"

namespace formwork {

// How numbers compare: by value (1 and 1.0 are equal), or only within one kind of number
// (non-negative integers, negative integers, floats), as Fn::Equals compares them.
enum class NumberEquality { ByValue, WithinKind };

bool json_equal(const Json& a, const Json& b, NumberEquality numbers = NumberEquality::ByValue);
std::size_t json_hash(const Json& value);

// The position of the first item of `array` equal to an earlier one; null items are not
// compared. Empty when every item is distinct (or `array` is no array).
std::optional<std::size_t> first_repeated_item(const Json& array);

}  // namespace formwork
