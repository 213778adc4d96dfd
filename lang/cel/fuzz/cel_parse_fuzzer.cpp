// Feeds arbitrary text to the CEL compiler and evaluates what compiles, with a variable
// and a host function in the context. Must never crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formwork/cel/cel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace formwork::cel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto program = compile(text);
  if (!program.ok()) {
    (void)program.error().text();
    return 0;
  }
  (void)program.value().functions();
  static const Context* ctx = [] {
    auto* c = new Context();
    auto m = std::make_shared<MapValue>();
    m->insert(Value::string("a"), Value::list({Value::integer(1), Value::string("x")}));
    m->insert(Value::string("b"), Value::dbl(2.5));
    c->set_variable("x", Value::map(std::move(m)));
    c->set_variable("s", Value::string("hello"));
    c->set_unknown("u");
    c->set_function("f", [](std::span<const Value> args) -> HostResult {
      if (args.empty()) return std::string("f needs an argument");
      return args[0];
    });
    return c;
  }();
  auto result = evaluate(program.value(), *ctx);
  if (!result.ok()) (void)result.error().text();
  return 0;
}
