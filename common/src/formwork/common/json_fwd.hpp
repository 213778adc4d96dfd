#pragma once
// Names formwork::Json without the JSON library's full header, for headers that only declare
// functions or references over it. Sources that build or read values include json.hpp, which
// must define the same type.
#include <nlohmann/json_fwd.hpp>

namespace formwork {
using Json = nlohmann::ordered_json;
}  // namespace formwork
