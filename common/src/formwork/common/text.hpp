#pragma once
// Small text helpers shared by the components.
#include <string_view>
#include <vector>

namespace formwork {

// The pieces of a text between separators, empty pieces kept: "a//b" gives "a", "", "b" and
// the empty text gives one empty piece.
inline std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace formwork
