#include "formwork/template_model/model/semantic_model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "formwork/common/clock.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/model/model_build.hpp"
#include "formwork/template_model/transforms/foreach_expansion.hpp"
#include "formwork/template_model/parser/parse.hpp"

namespace formwork::template_model::model {

Result<std::shared_ptr<const SemanticModel>, ParseError> SemanticModel::parse(std::string_view text,
                                                                              ParseOptions options) {
  if (text.size() > MAX_TEMPLATE_BYTES) {
    return make_err(ParseError{fmt::format("Template exceeds maximum size of {}MB", MAX_TEMPLATE_BYTES / 1048576),
                               std::nullopt, std::nullopt});
  }
  const Stopwatch clock;
  log::info("template_model::model", "Phase 1: Parsing IR ({} bytes)", text.size());
  auto ir = parser::parse(text);
  if (!ir) return make_err(std::move(ir).error());
  auto model = std::make_shared<SemanticModel>();
  model->ir = std::move(*ir);
  model->body_size = text.size();
  ModelBuild build(*model, std::move(options));
  build.run(text.size(), clock);
  return std::shared_ptr<const SemanticModel>(std::move(model));
}

bool SemanticModel::is_incomplete() const {
  return std::any_of(defects.begin(), defects.end(), [](const ParseDefect& d) { return d.is_fatal(); });
}

bool reads_sam_referenceable_property(const SemanticModel& m, std::string_view target, std::string_view attribute) {
  if (m.sam_implicit_resources.empty()) return false;
  std::string name(target);
  name.push_back('.');
  name.append(attribute.substr(0, attribute.find('.')));
  return m.sam_implicit_resources.contains(name);
}

bool has_sam_transform(const std::vector<std::string>& transforms) {
  return std::find(transforms.begin(), transforms.end(), "AWS::Serverless-2016-10-31") != transforms.end();
}

bool has_macro_transform(const std::vector<std::string>& transforms) {
  return std::any_of(transforms.begin(), transforms.end(),
                     [](const std::string& t) { return !std::string_view(t).starts_with("AWS::"); });
}

}  // namespace formwork::template_model::model
