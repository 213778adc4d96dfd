#pragma once
// Coercion of JSON values to JSON-schema type names, as deployment reads them: the
// string "true" as a boolean, "8080" as an integer, the number 5 as a string.
// Every function is pure and never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formwork/common/json.hpp"

namespace formwork::template_model::coercion {

struct CoerceResult {
  // The value already has the type; use it unchanged.
  struct Valid {};
  // The value reads as the type: `value` is what it reads as, `description` says
  // which reading applied ("string to boolean", "number to string", ...).
  struct Coerced {
    Json value;
    std::string description;
  };
  // The value cannot be used as the type.
  struct Incompatible {};

  std::variant<Valid, Coerced, Incompatible> v;

  bool is_valid() const noexcept { return std::holds_alternative<Valid>(v); }
  bool is_incompatible() const noexcept { return std::holds_alternative<Incompatible>(v); }
  const Coerced* coerced() const noexcept { return std::get_if<Coerced>(&v); }
};

// type_name is compared exactly ("boolean", "integer", "number", "float", "double",
// "string", "null", "array", "object"); any other name is Incompatible.
CoerceResult coerce_value(const Json& value, std::string_view type_name);

std::optional<bool> coerce_to_bool(const Json& value);
std::optional<std::int64_t> coerce_to_integer(const Json& value);
std::optional<double> coerce_to_number(const Json& value);
std::optional<std::string> coerce_to_string(const Json& value);
std::optional<std::string> coerce_port_to_string(const Json& value);
bool type_compatible(const Json& value, std::string_view type_name);

// Equality used when a value is compared with an enumeration member or a constant:
// JSON equality, then numeric equality when a side is a number (strings read as
// floats), then equality of the string forms.
bool scalar_eq(const Json& a, const Json& b);

// The text readings, exposed for the rules that read parameter texts the same way.
// Float reading of the trimmed text: optional sign, then inf/infinity/nan in any case
// or decimal digits with one optional "." and an optional exponent; nothing else.
std::optional<double> read_float(std::string_view text);
// Integer reading of the trimmed text: optional sign and ASCII digits fitting i64.
std::optional<std::int64_t> read_integer(std::string_view text);

}  // namespace formwork::template_model::coercion
