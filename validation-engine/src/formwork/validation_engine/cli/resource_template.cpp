#include "formwork/validation_engine/cli/resource_template.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "formwork/template_model/parser/json_reader.hpp"

namespace formwork::validation_engine::cli {

namespace {

constexpr std::string_view TEMPLATE_HEAD =
    R"({"AWSTemplateFormatVersion":"2010-09-09","Resources":{"Resource":{"Type":)";
constexpr std::string_view PROPERTIES_HEAD = R"(,"Properties":)";
constexpr std::string_view TEMPLATE_TAIL = "}}}";

struct LimitPassed {};

// Counts what the JSON writer would write and gives up once the count passes the limit.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit CountingOutput(std::size_t limit) : limit_(limit) {}
  void write_character(char /*c*/) override { add(1); }
  void write_characters(const char* /*s*/, std::size_t length) override { add(length); }
  std::size_t count() const { return count_; }

 private:
  void add(std::size_t n) {
    count_ += n;
    template_bytes_produced += n;
    if (count_ > limit_) throw LimitPassed{};
  }
  std::size_t limit_;
  std::size_t count_ = 0;
};

// Bytes `value` takes as compact JSON, or more than `limit` once it is passed.
std::size_t written_size(const Json& value, std::size_t limit) {
  auto output = std::make_shared<CountingOutput>(limit);
  try {
    nlohmann::detail::serializer<Json> writer(output, ' ');
    writer.dump(value, false, false, 0);
  } catch (const LimitPassed&) {
    return limit + 1;
  }
  return output->count();
}

}  // namespace

Result<std::vector<std::uint8_t>, std::string> resource_template(std::string_view type_name,
                                                                 const Json& properties) {
  std::string text;
  try {
    if (!properties.is_object()) {
      return make_err(
          std::string("failed to serialize synthesized template: properties are not an object"));
    }
    // Written piece by piece so that the properties are not copied into a new tree.
    text = TEMPLATE_HEAD;
    text += Json(std::string(type_name)).dump();
    text += PROPERTIES_HEAD;
    text += properties.dump();
    text += TEMPLATE_TAIL;
    template_bytes_produced += text.size();
  } catch (const Json::exception& e) {
    return make_err(fmt::format("failed to serialize synthesized template: {}", e.what()));
  }
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool template_exceeds(std::string_view type_name, const Json& properties, std::size_t limit) {
  std::size_t size = TEMPLATE_HEAD.size() + PROPERTIES_HEAD.size() + TEMPLATE_TAIL.size();
  if (size > limit) return true;
  size += written_size(Json(std::string(type_name)), limit - size);
  if (size > limit) return true;
  // A writer failure (text that is not UTF-8) is left to the writing, which reports it.
  try {
    size += written_size(properties, limit - size);
  } catch (const Json::exception&) {
    return false;
  }
  return size > limit;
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
