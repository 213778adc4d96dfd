// Feeds arbitrary bytes to the template parser entry: it must answer with an IR or a parse
// error, never crash, leak or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formwork/template_model/parser/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = formwork::template_model::parser::parse(text);
  (void)result;
  return 0;
}
