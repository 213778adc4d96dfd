// Any bytes as a rule file: compile must return a rule set or a positioned error; a rule set is
// then rendered and evaluated over a small document, which must return a report or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formwork/guard/guard.hpp"

namespace {
const formwork::guard::Value& document() {
  static const formwork::guard::Value* doc = [] {
    auto* v = new formwork::guard::Value();
    formwork::guard::parse_json(
        R"({"Resources":{"B":{"Type":"AWS::S3::Bucket","Properties":{"Tags":[{"Key":"a","Value":"1"}],"N":3}},)"
        R"("Q":{"Type":"AWS::SQS::Queue","Properties":{"Policy":"{\"x\":[1,2]}"}}},"Parameters":{"P":{"Type":"String"}}})",
        *v);
    return v;
  }();
  return *doc;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = formwork::guard::compile(text);
  if (!rules) return 0;
  (void)formwork::guard::dump_tree(*rules);
  (void)formwork::guard::evaluate(*rules, document());
  return 0;
}
