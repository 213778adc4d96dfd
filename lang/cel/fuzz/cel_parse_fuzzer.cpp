// An expression, then the document it reads (fuzz_input.hpp): what compiles is evaluated with
// a template-sized map `resources` (each resource's document as text, and a long text), a small
// map, an unknown and a host function in the context. Must never crash, hang or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../fuzzing/fuzz_input.hpp"
#include "formwork/cel/cel.hpp"

namespace {
using namespace formwork::cel;

// The resources of the input's template as CEL values: {"R0": {"Type": ..., "Properties":
// {"Doc": <the document's text>, "Text": "aa..."}}, ...}.
Value resources(const formwork::fuzzing::FuzzInput& in) {
  auto all = std::make_shared<MapValue>();
  for (std::size_t i = 0; i < in.copies; ++i) {
    auto props = std::make_shared<MapValue>();
    props->insert(Value::string("Doc"), Value::string(std::string(in.document)));
    props->insert(Value::string("Text"), Value::string(std::string(in.text_bytes, static_cast<char>('a' + i % 26))));
    auto res = std::make_shared<MapValue>();
    res->insert(Value::string("Type"), Value::string("AWS::S3::Bucket"));
    res->insert(Value::string("Properties"), Value::map(std::move(props)));
    all->insert(Value::string("R" + std::to_string(i)), Value::map(std::move(res)));
  }
  return Value::map(std::move(all));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = formwork::fuzzing::split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  auto program = compile(in.rules);
  if (!program.ok()) {
    (void)program.error().text();
    return 0;
  }
  (void)program.value().functions();
  Context ctx;
  auto m = std::make_shared<MapValue>();
  m->insert(Value::string("a"), Value::list({Value::integer(1), Value::string("x")}));
  m->insert(Value::string("b"), Value::dbl(2.5));
  ctx.set_variable("x", Value::map(std::move(m)));
  ctx.set_variable("s", Value::string("hello"));
  ctx.set_variable("resources", resources(in));
  ctx.set_unknown("u");
  ctx.set_function("f", [](std::span<const Value> args) -> HostResult {
    if (args.empty()) return std::string("f needs an argument");
    return args[0];
  });
  auto result = evaluate(program.value(), ctx);
  if (!result.ok()) (void)result.error().text();
  return 0;
}
