#pragma once
// JsonValueEnum: the form a JSON value takes when it crosses to the host. Object key
// order is not kept, and an unsigned integer above the signed 64-bit range becomes a
// Float.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::json_value {

// The system's order-keeping JSON value, as carried in exported records.
using JsonValue = Json;

struct JsonValueEnum {
  struct Null {};
  struct Bool {
    bool value;
  };
  struct Int {
    std::int64_t value;
  };
  struct Float {
    double value;
  };
  struct String {
    std::string value;
  };
  struct Array {
    std::vector<JsonValueEnum> items;
  };
  struct Object {
    std::unordered_map<std::string, JsonValueEnum> entries;
  };
  std::variant<Null, Bool, Int, Float, String, Array, Object> v;
};

// The one-way conversion applied to every JSON value the binding layer writes.
JsonValueEnum to_json_value_enum(const JsonValue& value);

}  // namespace formwork::template_model::json_value
