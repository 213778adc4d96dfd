// A module evaluated whole over a template-sized input under the interpreter's budgets (with a
// smaller step limit, so that a run spends its time on many inputs): the input is the module's
// text, then the document it reads (fuzz_input.hpp). Every module must end with a value or an
// error, never crash, leak or run out of memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../../fuzzing/fuzz_input.hpp"
#include "formwork/rego/rego.hpp"

namespace {
constexpr std::string_view kDocument =
    R"({"Tags":[{"Key":"a","Value":"1"}],"N":3.5,"Policy":"{\"x\":[1,2]}"})";
// The same template with the target's own document in each resource.
formwork::fuzzing::FuzzInput without_document(formwork::fuzzing::FuzzInput in) {
  in.document = {};
  return in;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = formwork::fuzzing::split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text(in.rules);
  auto pkg = formwork::rego::module_package("fuzz.rego", text);
  if (!pkg.ok()) return 0;
  formwork::rego::Interpreter interp;
  interp.set_step_limit(2'000'000);
  if (!interp.add_module("fuzz.rego", text).ok()) return 0;
  auto doc = formwork::rego::parse_json(formwork::fuzzing::template_json(in, kDocument));
  if (!doc.ok()) doc = formwork::rego::parse_json(formwork::fuzzing::template_json(without_document(in), kDocument));
  if (doc.ok()) interp.set_input(doc.value());
  auto r = interp.eval_rule("data." + pkg.value());
  (void)r;
  return 0;
}
