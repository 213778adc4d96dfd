#pragma once
// How much of a finding travels to the caller.
#include <cstdint>

namespace formwork::diagnostics {

enum class DetailLevel : std::uint8_t {
  // Flattened findings without violation context: documentation link, rule
  // description, phase and context are left out.
  Standard,
  // Findings carry violation context and the other enrichment fields.
  Detailed,
};

}  // namespace formwork::diagnostics
