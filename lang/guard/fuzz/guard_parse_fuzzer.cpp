// A rule file, then the document it reads (fuzz_input.hpp): compile must return a rule set or a
// positioned error; a rule set is then rendered and evaluated over a template-sized document,
// which must return a report or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../fuzzing/fuzz_input.hpp"
#include "formwork/guard/guard.hpp"

namespace {
constexpr std::string_view kDocument =
    R"({"Tags":[{"Key":"a","Value":"1"}],"N":3,"Policy":"{\"x\":[1,2]}"})";
// The same template with the target's own document in each resource.
formwork::fuzzing::FuzzInput without_document(formwork::fuzzing::FuzzInput in) {
  in.document = {};
  return in;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto in = formwork::fuzzing::split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  auto rules = formwork::guard::compile(in.rules);
  if (!rules) return 0;
  (void)formwork::guard::dump_tree(*rules);
  formwork::guard::Value doc;
  if (!formwork::guard::parse_json(formwork::fuzzing::template_json(in, kDocument), doc).empty()) {
    doc = formwork::guard::Value();
    formwork::guard::parse_json(formwork::fuzzing::template_json(without_document(in), kDocument),
                                doc);
  }
  (void)formwork::guard::evaluate(*rules, doc);
  return 0;
}
