// Feeds arbitrary bytes to the whole model build and, when a model comes out, writes its
// rule-input document: every step must answer (a model, a parse error, an error document),
// never crash, leak or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tm = formwork::template_model;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto model = tm::model::SemanticModel::parse(text);
  if (!model.ok()) return 0;
  auto doc = tm::diagnostic::semantic_model_to_input_json(**model);
  (void)doc;
  return 0;
}
