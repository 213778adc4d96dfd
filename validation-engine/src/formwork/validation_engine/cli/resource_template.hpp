#pragma once
// The one-resource template of a command: compact JSON with exactly
// "AWSTemplateFormatVersion" and "Resources", the latter holding the resource "Resource"
// with its "Type" and "Properties". Its bytes are both what is validated and what the
// command's result hands back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"

namespace formwork::validation_engine::cli {

// The logical ID of the one resource.
inline constexpr std::string_view RESOURCE_LOGICAL_ID = "Resource";

// Template bytes written or measured on this thread (a work measure for tests: an oversize
// request is refused after measuring at most the limit, and nothing is written).
inline thread_local std::uint64_t template_bytes_produced = 0;

// `properties` is a JSON object written member for member in its own order, never
// sorted. The error reads "failed to serialize synthesized template: {writer's text}".
Result<std::vector<std::uint8_t>, std::string> resource_template(std::string_view type_name,
                                                                 const Json& properties);

// Whether the template of `type_name` and `properties` would be larger than `limit` bytes;
// measured without writing it, and the measuring stops once `limit` is passed.
bool template_exceeds(std::string_view type_name, const Json& properties, std::size_t limit);

// How deep the template puts the properties object and a property's value.
inline constexpr std::size_t PROPERTIES_LEVEL = 4;
inline constexpr std::size_t PROPERTY_VALUE_LEVEL = PROPERTIES_LEVEL + 1;

// Whether `value`, placed at `level` in the template (the template itself is level 1),
// keeps the template within the template reader's nesting limit.
bool fits_template_nesting(const Json& value, std::size_t level);

}  // namespace formwork::validation_engine::cli
