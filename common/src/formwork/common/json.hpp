#pragma once
// The order-keeping JSON value used where documents are read or written.
#include <nlohmann/json.hpp>

namespace formwork {
using Json = nlohmann::ordered_json;
}  // namespace formwork
