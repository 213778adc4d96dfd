/*
 * Returns a pointer to a string literal; callers must not free it.
 */
#include "formwork/guard/version.hpp"

namespace formwork::guard {
const char* version() { return "0.1"; }
}  // namespace formwork::guard
