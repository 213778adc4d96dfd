#include "formwork/validation_engine/cli/resource_template.hpp"

#include <fmt/format.h>

#include <utility>

#include "formwork/template_model/parser/json_reader.hpp"

namespace formwork::validation_engine::cli {

Result<std::vector<std::uint8_t>, std::string> resource_template(std::string_view type_name,
                                                                 const Json& properties) {
  std::string text;
  try {
    if (!properties.is_object()) {
      return make_err(
          std::string("failed to serialize synthesized template: properties are not an object"));
    }
    // Written piece by piece so that the properties are not copied into a new tree.
    text = R"({"AWSTemplateFormatVersion":"2010-09-09","Resources":{"Resource":{"Type":)";
    text += Json(std::string(type_name)).dump();
    text += R"(,"Properties":)";
    text += properties.dump();
    text += "}}}";
  } catch (const Json::exception& e) {
    return make_err(fmt::format("failed to serialize synthesized template: {}", e.what()));
  }
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool fits_template_nesting(const Json& value, std::size_t level) {
  // Walked without recursion: the value may come from a request.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, level}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_object() && !node->is_array()) continue;
    if (depth > template_model::parser::JSON_MAX_NESTING) return false;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace formwork::validation_engine::cli
