#pragma once
// UTF-8 validation of template text, with the decoder's description of the first bad sequence.
#include <optional>
#include <string>
#include <string_view>

#include "formwork/common/text.hpp"

namespace formwork::template_model::parser {

// None when `bytes` is valid UTF-8; otherwise "invalid utf-8 sequence of {} bytes from index {}"
// or, for a sequence cut off by the end of the text, "incomplete utf-8 byte sequence from index {}".
std::optional<std::string> utf8_error(std::string_view bytes);

// The project's one UTF-8 encoder.
using unicode::append_utf8;

}  // namespace formwork::template_model::parser
