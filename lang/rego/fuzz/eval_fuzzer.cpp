// Any bytes as a module, evaluated whole over a small fixed input under the interpreter's
// budgets (with a smaller step limit, so that a run spends its time on many inputs): every
// module must end with a value or an error, never crash, leak or run out of memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formwork/rego/rego.hpp"

namespace {
const formwork::rego::Value& input() {
  static const formwork::rego::Value* v = new formwork::rego::Value(
      formwork::rego::parse_json(
          R"({"resources":{"B":{"type":"AWS::S3::Bucket","properties":{"Tags":[{"Key":"a","Value":"1"}],"N":3.5}},)"
          R"("Q":{"type":"AWS::SQS::Queue","properties":{"Policy":"{\"x\":[1,2]}"}}},"parameters":{"P":{"Type":"String"}}})")
          .value());
  return *v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pkg = formwork::rego::module_package("fuzz.rego", std::string(text));
  if (!pkg.ok()) return 0;
  formwork::rego::Interpreter in;
  in.set_step_limit(2'000'000);
  if (!in.add_module("fuzz.rego", text).ok()) return 0;
  in.set_input(input());
  auto r = in.eval_rule("data." + pkg.value());
  (void)r;
  return 0;
}
