#pragma once
// Reading large JSON texts into Json values.
#include <string_view>

#include "formwork/common/json_fwd.hpp"

namespace formwork {

// The value Json::parse(text) gives, read in one pass over the bytes. Texts the quick reader
// leaves to the JSON library (malformed ones, deep nesting, numbers other than short integers,
// a leading byte-order mark) are read by Json::parse, so the result, and the exception a
// malformed text throws, are exactly Json::parse's.
Json parse_json_text(std::string_view text);

}  // namespace formwork
