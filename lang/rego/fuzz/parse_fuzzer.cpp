// Feeds arbitrary bytes to the Rego parser as a module, and compiles what parses: both must
// answer with a tree or an error, never crash, leak or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formwork/rego/rego.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  formwork::rego::Interpreter in;
  if (in.add_module("fuzz.rego", text).ok()) {
    auto st = in.prepare();
    (void)st;
  }
  auto q = formwork::rego::parse_value(text);
  (void)q;
  return 0;
}
