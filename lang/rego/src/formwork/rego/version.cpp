#include "formwork/rego/version.hpp"

namespace formwork::rego {
const char* version() { return "0.1"; }
}  // namespace formwork::rego
