#pragma once
// Finding the end of a JSON string in raw text, shared by the passes that skip string bodies.
#include <cstddef>
#include <cstring>

namespace formwork::template_model::parser {

// The closing quote of a string whose body starts at `p`, or null when the text ends first.
// A quote ends the string unless an odd run of backslashes stands before it.
inline const char* closing_quote(const char* p, const char* end) {
  const char* from = p;
  while (from < end) {
    const void* hit = std::memchr(from, '"', static_cast<std::size_t>(end - from));
    if (hit == nullptr) return nullptr;
    const char* q = static_cast<const char*>(hit);
    std::size_t backslashes = 0;
    for (const char* b = q; b > p && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return q;
    from = q + 1;
  }
  return nullptr;
}

}  // namespace formwork::template_model::parser
