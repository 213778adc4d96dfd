#pragma once
// Fixed texts the model and the pipeline share.
#include <string_view>

namespace formwork::template_model::consts {

inline constexpr std::string_view SAM_TRANSFORM_ERROR_PREFIX = "Error transforming template:";

// True when the message begins with "Error transforming template:": the defect is one of
// the predicted SAM transform errors.
constexpr bool is_sam_transform_error_message(std::string_view message) noexcept {
  return message.substr(0, SAM_TRANSFORM_ERROR_PREFIX.size()) == SAM_TRANSFORM_ERROR_PREFIX;
}

}  // namespace formwork::template_model::consts
