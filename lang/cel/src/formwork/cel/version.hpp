#pragma once
// The interpreter's version, for drivers that print what they run.
namespace formwork::cel {
const char* version();
}  // namespace formwork::cel
