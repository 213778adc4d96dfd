#include "formwork/cel/version.hpp"

namespace formwork::cel {
const char* version() { return "0.1"; }
}  // namespace formwork::cel
