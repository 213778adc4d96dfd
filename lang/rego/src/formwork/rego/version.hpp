#pragma once
// The interpreter's version, for drivers that print what they run.
namespace formwork::rego {
const char* version();
}  // namespace formwork::rego
