/*
 * Reads JSON values as the types a schema names, building on two text readers, read_float and
 * read_integer, that trim the text and take the sign off before parsing. The coerce_to_* functions
 * apply them to strings, treat booleans and numbers by their own rules, and return an empty
 * optional when a value has no reading. coerce_value sorts the outcome into Valid, Coerced or
 * Incompatible, type_compatible gives a plain yes or no, and scalar_eq compares two values through
 * their readings. No state is kept between calls.
 */
#include "formwork/template_model/coercion/coercion.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "formwork/common/json_canonical.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::template_model::coercion {
namespace {

// 2^63 is exact as a double, while the int64 maximum is not: 9223372036854775807 rounds up to this
// value, so range tests compare with 2^63.
constexpr double TWO_POW_63 = 9223372036854775808.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Float of a whole integer value: exact readings for integer-held numbers.
double number_as_float(const Json& v) {
  // Unsigned comes first because is_number_integer is also true for unsigned numbers, and a value
  // above the int64 maximum would turn negative when read as signed.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

// Step 3 of the integer coercion: a float without fractional part within 2^63,
// converted with saturation.
std::optional<std::int64_t> float_to_integer(double x) {
  if (x - std::trunc(x) != 0.0) return std::nullopt;  // also rules out inf and NaN
  if (std::fabs(x) > TWO_POW_63) return std::nullopt;
  // Exactly 2^63 passes the test above but does not fit an int64, and casting it would be
  // undefined, so it becomes the maximum.
  if (x >= TWO_POW_63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -TWO_POW_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

}  // namespace

// The sign is removed by hand because std::from_chars takes no leading plus, and is put back on
// the result. The scan checks the grammar and counts digits before std::from_chars computes the
// value: "+.5" gives 0.5, while "1e" gives none.
std::optional<double> read_float(std::string_view text) {
  std::string_view s = resolver::utf8::trim_white_space(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Grammar: digits with at most one ".", at least one digit, optional exponent.
  std::size_t i = 0;
  std::size_t digits = 0;
  std::size_t int_digits = 0;
  bool seen_dot = false;
  std::size_t first_nonzero = std::string_view::npos;  // index among mantissa digits
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      if (first_nonzero == std::string_view::npos && s[i] != '0') first_nonzero = digits;
      ++digits;
      if (!seen_dot) ++int_digits;
    } else if (s[i] == '.' && !seen_dot) {
      seen_dot = true;
    } else {
      break;
    }
  }
  // Turns away a lone "." and also "+-5", whose second sign std::from_chars would accept as a
  // minus.
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (s[i] - '0');  // saturates
    }
    if (exp_negative) exponent = -exponent;
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the decimal magnitude of the text.
    const long long magnitude = first_nonzero == std::string_view::npos
                                    ? std::numeric_limits<long long>::min() / 2
                                    : static_cast<long long>(int_digits) -
                                          static_cast<long long>(first_nonzero) - 1 + exponent;
    // std::from_chars leaves value unset on a range error. magnitude is the power of ten of the
    // first nonzero digit: "1e400" gives 1 - 0 - 1 + 400 = 400 and becomes infinity, "0.01e-400"
    // gives 1 - 2 - 1 - 400 = -402 and becomes 0.
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The digits are read as an unsigned magnitude because 2^63, needed for the int64 minimum, does
// not fit the signed type. Only digits may follow the sign, so "4.0" gives none.
std::optional<std::int64_t> read_integer(std::string_view text) {
  std::string_view s = resolver::utf8::trim_white_space(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (const char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    // No positive int64 can be negated to reach the minimum, so it is returned directly.
    // "-9223372036854775808" ends here; the same digits without the sign give none.
    if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<bool> coerce_to_bool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return std::nullopt;
  // Matching is exact, without trimming or case folding, so "yEs" and " true" are in neither list.
  // The text "1" is true, but the number 1 was turned away above.
  static constexpr std::array<std::string_view, 12> TRUE_TEXTS = {
      "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON", "y", "Y", "1"};
  static constexpr std::array<std::string_view, 12> FALSE_TEXTS = {
      "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF", "n", "N", "0"};
  const auto& s = value.get_ref<const std::string&>();
  for (const auto t : TRUE_TEXTS) {
    if (s == t) return true;
  }
  for (const auto t : FALSE_TEXTS) {
    if (s == t) return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> coerce_to_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    // 9223372036854775808 is 2^63 and saturates to the maximum, while 18446744073709551615 rounds
    // to 2^64 and gives none.
    return float_to_integer(static_cast<double>(u));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return float_to_integer(value.get<double>());
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    // The integer reading goes first because it is exact: "9007199254740993" would change as a
    // double. The float reading then accepts whole values such as "5.0" or "1e3".
    if (auto i = read_integer(s)) return i;
    if (auto f = read_float(s)) return float_to_integer(*f);
  }
  return std::nullopt;
}

// Texts such as "inf" and "nan" give non-finite results, so a caller that needs a finite number
// must test for it.
std::optional<double> coerce_to_number(const Json& value) {
  if (value.is_number()) return number_as_float(value);
  if (value.is_string()) return read_float(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::string> coerce_to_string(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number_float()) {
    // A non-finite float has no JSON number text.
    if (!std::isfinite(value.get<double>())) return std::nullopt;
    return value.dump();
  }
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

// Narrower than coerce_to_string: 80 becomes "80", but 80.0 and booleans give none. A string is
// returned as it is, without a check for digits.
std::optional<std::string> coerce_port_to_string(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();  // signed or unsigned
  return std::nullopt;
}

CoerceResult coerce_value(const Json& value, std::string_view type_name) {
  using R = CoerceResult;
  if (type_name == "null") return value.is_null() ? R{R::Valid{}} : R{R::Incompatible{}};
  if (type_name == "boolean") {
    if (value.is_boolean()) return R{R::Valid{}};
    if (auto b = coerce_to_bool(value)) return R{R::Coerced{Json(*b), "string to boolean"}};
    return R{R::Incompatible{}};
  }
  if (type_name == "integer") {
    if (value.is_number_integer()) return R{R::Valid{}};
    if (value.is_number_float()) {
      const double x = value.get<double>();
      // A float without a fraction, such as 5.0, already counts as an integer and needs no
      // conversion.
      if (x - std::trunc(x) == 0.0) return R{R::Valid{}};
    }
    if (value.is_boolean()) return R{R::Incompatible{}};
    if (auto i = coerce_to_integer(value)) {
      Json j = *i >= 0 ? Json(static_cast<std::uint64_t>(*i)) : Json(*i);
      return R{R::Coerced{std::move(j), "string to integer"}};
    }
    return R{R::Incompatible{}};
  }
  if (type_name == "number" || type_name == "float" || type_name == "double") {
    if (value.is_number()) return R{R::Valid{}};
    if (value.is_string()) {
      if (auto f = read_float(value.get_ref<const std::string&>()); f && std::isfinite(*f)) {
        return R{R::Coerced{Json(*f), "string to number"}};
      }
    }
    return R{R::Incompatible{}};
  }
  if (type_name == "string") {
    if (value.is_string()) return R{R::Valid{}};
    if (value.is_boolean() || value.is_number()) {
      if (auto s = coerce_to_string(value)) {
        return R{R::Coerced{Json(std::move(*s)),
                            value.is_boolean() ? "boolean to string" : "number to string"}};
      }
    }
    return R{R::Incompatible{}};
  }
  if (type_name == "array") return value.is_array() ? R{R::Valid{}} : R{R::Incompatible{}};
  if (type_name == "object") return value.is_object() ? R{R::Valid{}} : R{R::Incompatible{}};
  return R{R::Incompatible{}};
}

// Stricter than coerce_value for "string": the number 5 is refused here, though coerce_value turns
// it into "5".
bool type_compatible(const Json& value, std::string_view type_name) {
  if (type_name == "null") return value.is_null();
  if (type_name == "string") return value.is_string();
  if (type_name == "array") return value.is_array();
  if (type_name == "object") return value.is_object();
  if (type_name == "number") {
    return value.is_number() ||
           (value.is_string() && read_float(value.get_ref<const std::string&>()).has_value());
  }
  if (type_name == "integer") return !value.is_boolean() && coerce_to_integer(value).has_value();
  if (type_name == "boolean") return coerce_to_bool(value).has_value();
  return false;
}

bool scalar_eq(const Json& a, const Json& b) {
  if (json_equal(a, b)) return true;
  if (a.is_number() || b.is_number()) {
    const auto side = [](const Json& v) -> std::optional<double> {
      if (v.is_number()) return number_as_float(v);
      if (v.is_string()) return read_float(v.get_ref<const std::string&>());
      return std::nullopt;
    };
    const auto x = side(a);
    const auto y = side(b);
    // Once both sides read as numbers this result is final: 5 and "5.0" are equal although their
    // texts differ. Two strings skip this step, so "5" and "5.0" are unequal.
    if (x && y) return *x == *y;
  }
  const auto sa = coerce_to_string(a);
  const auto sb = coerce_to_string(b);
  return sa && sb && *sa == *sb;
}

}  // namespace formwork::template_model::coercion
