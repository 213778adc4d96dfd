#include "formwork/validation_engine/cli/command.hpp"

#include <cmath>
#include <type_traits>

namespace formwork::validation_engine::cli {

AwsCliValue::AwsCliValue() = default;
AwsCliValue::AwsCliValue(const AwsCliValue&) = default;
AwsCliValue::AwsCliValue(AwsCliValue&&) noexcept = default;
AwsCliValue& AwsCliValue::operator=(const AwsCliValue&) = default;
AwsCliValue& AwsCliValue::operator=(AwsCliValue&&) noexcept = default;
AwsCliValue::~AwsCliValue() = default;

bool operator==(const AwsCliValue& a, const AwsCliValue& b) { return a.value == b.value; }


namespace {

std::optional<Json> to_json(const AwsCliValue& value, std::size_t depth) {
  if (depth > AwsCliValue::MAX_JSON_DEPTH) return std::nullopt;
  return std::visit(
      [depth](const auto& v) -> std::optional<Json> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, AwsCliValue::Null>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(v)) return std::nullopt;
          return Json(v);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Bytes> ||
                             std::is_same_v<T, AwsCliValue::Unsupported>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, AwsCliValue::Array>) {
          Json out = Json::array();
          for (const AwsCliValue& item : v) {
            auto converted = to_json(item, depth + 1);
            if (!converted) return std::nullopt;
            out.push_back(std::move(*converted));
          }
          return out;
        } else if constexpr (std::is_same_v<T, AwsCliValue::Object>) {
          Json out = Json::object();
          for (const auto& [key, item] : v) {
            auto converted = to_json(item, depth + 1);
            if (!converted) return std::nullopt;
            out.emplace(key, std::move(*converted));
          }
          return out;
        } else {
          // bool, std::int64_t, std::uint64_t and std::string keep their own JSON kind.
          return Json(v);
        }
      },
      value.value);
}

}  // namespace

std::optional<Json> AwsCliValue::json_value() const { return to_json(*this, 0); }

}  // namespace formwork::validation_engine::cli
