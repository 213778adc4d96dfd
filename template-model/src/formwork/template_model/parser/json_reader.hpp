#pragma once
// The JSON reader of template text. Objects keep their members in document order; a key that
// repeats within one object replaces the earlier value at the earlier position. At most
// JSON_MAX_NESTING containers may lie inside one another; only space, tab, line feed and carriage
// return may follow the value. The reader never recurses on the depth of its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::parser {

inline constexpr std::size_t JSON_MAX_NESTING = 127;

// A reader error; `message` names its own line and column ("... at line 3 column 7"). Columns
// count bytes.
struct JsonReadError {
  std::string message;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// Reads one JSON value from text that is already known to be valid UTF-8.
Result<Json, JsonReadError> read_json(std::string_view text);

// The same grammar, nesting and trailing-text checks without building a value (for measuring
// what reading alone costs).
Status<JsonReadError> check_json_syntax(std::string_view text);

}  // namespace formwork::template_model::parser
