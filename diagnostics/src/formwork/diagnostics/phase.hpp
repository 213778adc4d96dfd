#pragma once
// The pipeline phase a finding comes from.
#include <cstdint>

namespace formwork::diagnostics {

enum class Phase : std::uint8_t { Parse, Schema, Lint };

}  // namespace formwork::diagnostics
