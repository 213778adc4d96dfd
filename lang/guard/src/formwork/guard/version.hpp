#pragma once
// The interpreter's version, for drivers that print what they run.
namespace formwork::guard {
const char* version();
}  // namespace formwork::guard
