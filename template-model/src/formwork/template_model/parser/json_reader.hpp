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
// The reader's message when containers lie deeper than JSON_MAX_NESTING.
inline constexpr std::string_view JSON_NESTING_MESSAGE = "recursion limit exceeded";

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

class Builder;

// A JSON template read in one pass straight into the IR of a builder.
struct JsonIrRead {
  enum class Outcome {
    Built,     // `root` is the template's node; the builder holds its spans and member ids
    Failed,    // `error` is the reader error
    Declined,  // the text needs the two-step reading (see `read_json_ir`); the builder is spoilt
  };
  Outcome outcome = Outcome::Declined;
  std::uint32_t root = 0xFFFFFFFFu;
  JsonReadError error;
};

// Reads text whose first non-blank byte is "{" into `builder`: the same nodes, paths, member
// ids, source spans and defects as reading the text into a `JsonTree`, building that and
// scanning the text for spans. Declines a text holding a repeated key or an empty key, or whose
// root mapping begins with a function name; the caller then starts over with a fresh builder.
JsonIrRead read_json_ir(std::string_view text, Builder& builder);

}  // namespace formwork::template_model::parser
