#pragma once
// UTF-8 helpers shared by the lexer and the string functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formwork/unicode/utf8.hpp"

namespace formwork::cel {

using unicode::append_utf8;
using unicode::valid_utf8;
// Number of code points of valid UTF-8 text.
std::size_t code_points(std::string_view s);

}  // namespace formwork::cel
