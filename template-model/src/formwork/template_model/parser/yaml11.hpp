#pragma once
// YAML 1.1 resolution of scalar text: booleans spelled yes/no/on/off, octal with a leading 0,
// base-60 numbers, floats that need a decimal point, and the five core tags (!!str, !!int,
// !!float, !!bool, !!null). Pure text processing, no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace formwork::template_model::parser {

// The typed result of resolving one scalar. A float keeps its normalized text; it is not
// converted to a number here.
struct ScalarResolution {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;  // Float: the normalized text; String: the text

  static ScalarResolution null() { return {}; }
  static ScalarResolution of_bool(bool b) { ScalarResolution r; r.kind = Kind::Bool; r.boolean = b; return r; }
  static ScalarResolution of_int(std::int64_t v) { ScalarResolution r; r.kind = Kind::Int; r.integer = v; return r; }
  static ScalarResolution of_float(std::string t) { ScalarResolution r; r.kind = Kind::Float; r.text = std::move(t); return r; }
  static ScalarResolution of_string(std::string t) { ScalarResolution r; r.kind = Kind::String; r.text = std::move(t); return r; }
  friend bool operator==(const ScalarResolution&, const ScalarResolution&) = default;
};

// Resolution of a plain (unquoted, untagged) scalar.
ScalarResolution resolve_plain_scalar_text(std::string_view text);

std::optional<std::int64_t> parse_yaml11_int(std::string_view text);
std::optional<std::string> parse_yaml11_float(std::string_view text);
// Digits with '_' separators in the radix; none when nothing but '_' remains or the magnitude
// does not fit a signed 64-bit integer (so the most negative value is not reachable).
std::optional<std::int64_t> radix_int(std::string_view digits, unsigned radix, bool negative);
// (mantissa, exponent part); the exponent part starts at the first 'e' or 'E'.
std::pair<std::string_view, std::string_view> split_exponent(std::string_view text);
// Empty, or 'e'/'E', a sign, and at least one digit with nothing but digits after it.
bool signed_exponent(std::string_view exponent);

// Shortest decimal text that reads back to the same double, never in exponent form, without a
// fractional part when the value is whole ("90.5", "90", "-0").
std::string shortest_fixed_text(double value);

// The scalar style as the event parser reports it.
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// A scalar carrying a core tag (handle "tag:yaml.org,2002:") with the given suffix. None means the
// tag rejects the text; the loader reports "'{text}' is not a valid value for !!{suffix}".
std::optional<ScalarResolution> resolve_core_tagged(std::string_view suffix, std::string_view text,
                                                    ScalarStyle style);

}  // namespace formwork::template_model::parser
