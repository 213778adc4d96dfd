/*
 * Turns an order-keeping JSON tree into the variant tree handed to the host, with one recursive
 * call per nested value. Each case swaps the alternative held by the result, and the container
 * cases fill theirs with the results for their children. Strings and keys are copied, so the
 * result does not depend on the input's lifetime.
 */
#include "formwork/template_model/json_value/json_value_enum.hpp"

#include <limits>

#include "formwork/common/json.hpp"

namespace formwork::template_model::json_value {

JsonValueEnum to_json_value_enum(const JsonValue& value) {
  using E = JsonValueEnum;
  E out;  // Null
  switch (value.type()) {
    // Null is the variant's first alternative, so a default-constructed result already holds it; a
    // discarded value becomes Null as well.
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      out.v.emplace<E::Bool>().value = value.get<bool>();
      break;
    case Json::value_t::number_integer:
      out.v.emplace<E::Int>().value = value.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // 9223372036854775807 still fits and stays an Int; 9223372036854775808 becomes a Float,
      // where larger values may be rounded.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.v.emplace<E::Int>().value = static_cast<std::int64_t>(u);
      } else {
        out.v.emplace<E::Float>().value = static_cast<double>(u);
      }
      break;
    }
    case Json::value_t::number_float:
      out.v.emplace<E::Float>().value = value.get<double>();
      break;
    case Json::value_t::string:
      out.v.emplace<E::String>().value = value.get_ref<const std::string&>();
      break;
    case Json::value_t::array: {
      auto& items = out.v.emplace<E::Array>().items;
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(to_json_value_enum(item));
      break;
    }
    case Json::value_t::object: {
      auto& entries = out.v.emplace<E::Object>().entries;
      entries.reserve(value.size());
      for (const auto& [k, v] : value.items()) entries.insert_or_assign(k, to_json_value_enum(v));
      break;
    }
    case Json::value_t::binary: {
      // Not produced by the readers; carried as an array of byte values.
      auto& items = out.v.emplace<E::Array>().items;
      // Each new element starts as Null and is switched to an Int from 0 to 255.
      for (const auto b : value.get_binary()) items.emplace_back().v.emplace<E::Int>().value = b;
      break;
    }
  }
  return out;
}

}  // namespace formwork::template_model::json_value
