/*
 * Turns scalar text into a null, boolean, integer, float or string. A plain scalar is tried in
 * that order and falls back to a string, so a malformed or too large number stays text instead of
 * failing. Tagged scalars use the same parsers, but there a mismatch with the int, float, bool or
 * null tag gives none. Decimal floats keep their source digits as text; base-60 floats, and
 * integers under a float tag, are computed as a double and printed again.
 */
#include "formwork/template_model/parser/yaml11.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace formwork::template_model::parser {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when every character is a digit or '_'.
bool digits_or_underscore(std::string_view s) {
  // An empty view passes, so a caller that needs a digit has to check for it separately. The
  // fraction of "1." relies on this.
  for (char c : s)
    if (!is_digit(c) && c != '_') return false;
  return true;
}

// A base-60 component after the first: one digit, or '0'-'5' followed by a digit.
bool sexagesimal_part(std::string_view s) {
  if (s.size() == 1) return is_digit(s[0]);
  if (s.size() == 2) return s[0] >= '0' && s[0] <= '5' && is_digit(s[1]);
  return false;
}

// Folds the base-60 components after the first into `value`; none on a bad part or overflow.
std::optional<std::int64_t> fold_sexagesimal(std::int64_t value, std::string_view rest) {
  // `rest` is everything after the first ':' (possibly holding more ':').
  while (true) {
    // For "190:20:30" the caller passes 190 and "20:30": 190 * 60 + 20 = 11420, then 11420 * 60 +
    // 30 = 685230. A trailing ':' leaves an empty part, which is refused.
    std::size_t colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    if (!sexagesimal_part(part)) return std::nullopt;
    std::int64_t piece = part.size() == 1 ? part[0] - '0' : (part[0] - '0') * 10 + (part[1] - '0');
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(value, std::int64_t{60}, &scaled)) return std::nullopt;
    if (__builtin_add_overflow(scaled, piece, &value)) return std::nullopt;
    if (colon == std::string_view::npos) return value;
    rest = rest.substr(colon + 1);
  }
}

std::string strip_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '_') out.push_back(c);
  return out;
}

// Compared as whole texts, with exactly these casings. The nan forms take no sign, so a plain
// "+.nan" ends up as a string.
constexpr std::array<std::string_view, 12> kSpecialFloats = {
    ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF",
    "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"};

}  // namespace

std::optional<std::int64_t> radix_int(std::string_view digits, unsigned radix, bool negative) {
  std::uint64_t magnitude = 0;
  bool any = false;
  for (char c : digits) {
    if (c == '_') continue;
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A') + 10;
    else return std::nullopt;
    if (d >= radix) return std::nullopt;
    any = true;
    if (__builtin_mul_overflow(magnitude, static_cast<std::uint64_t>(radix), &magnitude))
      return std::nullopt;
    if (__builtin_add_overflow(magnitude, static_cast<std::uint64_t>(d), &magnitude))
      return std::nullopt;
    // Holding the unsigned magnitude to the signed maximum after each digit keeps the final cast
    // and negation from overflowing. As a result "-9223372036854775808" is no integer, and as a
    // plain scalar it stays a string.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
  }
  // Tells "0" from a text without digits: "0x" and "0x_" give none, not zero.
  if (!any) return std::nullopt;
  auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::pair<std::string_view, std::string_view> split_exponent(std::string_view text) {
  // The letter stays in the second part, so an empty second part means there was no exponent at
  // all. "1.5e" yields "e", which signed_exponent refuses.
  std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return {text, std::string_view{}};
  return {text.substr(0, e), text.substr(e)};
}

bool signed_exponent(std::string_view exponent) {
  if (exponent.empty()) return true;
  // The sign is mandatory: "1.5e+3" is a float, while a plain "1.5e3" stays a string. The length
  // check also covers the two index reads below.
  if (exponent.size() < 3) return false;
  if (exponent[0] != 'e' && exponent[0] != 'E') return false;
  if (exponent[1] != '+' && exponent[1] != '-') return false;
  for (char c : exponent.substr(2))
    if (!is_digit(c)) return false;
  return true;
}

// The sign is taken off first, then the shape of the rest picks one form: hexadecimal, binary,
// base-60, octal or decimal. Once a form is picked, a bad digit gives none; the later forms are
// not tried.
std::optional<std::int64_t> parse_yaml11_int(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
  }
  if (body.starts_with("0x")) {
    std::string_view digits = body.substr(2);
    for (char c : digits) {
      bool ok = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_';
      if (!ok) return std::nullopt;
    }
    return radix_int(digits, 16, negative);
  }
  if (body.starts_with("0b")) {
    std::string_view digits = body.substr(2);
    for (char c : digits)
      if (c != '0' && c != '1' && c != '_') return std::nullopt;
    return radix_int(digits, 2, negative);
  }
  if (body.find(':') != std::string_view::npos) {
    std::size_t colon = body.find(':');
    std::string_view first = body.substr(0, colon);
    // The first component may not start with 0. So "22:30" becomes 22 * 60 + 30 = 1350, while a
    // plain "08:30" stays a string.
    if (first.empty() || first[0] < '1' || first[0] > '9' || !digits_or_underscore(first))
      return std::nullopt;
    auto head = radix_int(first, 10, false);
    if (!head) return std::nullopt;
    auto value = fold_sexagesimal(*head, body.substr(colon + 1));
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
  }
  // The size test leaves a lone "0" to the decimal case. Here "010" gives 8 and "-017" gives -15,
  // while "08" gives none because 8 is no octal digit.
  if (body.size() >= 2 && body[0] == '0') {
    for (char c : body)
      if (!((c >= '0' && c <= '7') || c == '_')) return std::nullopt;
    return radix_int(body, 8, negative);
  }
  if (body[0] == '_' || !digits_or_underscore(body)) return std::nullopt;
  return radix_int(body, 10, negative);
}

std::string shortest_fixed_text(double value) {
  // Handled before to_chars so that the spelling is fixed here and a NaN loses its sign.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of a double needs at most about 330 characters.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

// The result is text, not a number, so no digits are lost to rounding in the decimal forms:
// "+1_000.50" gives "+1000.50", with its sign and trailing zero kept.
std::optional<std::string> parse_yaml11_float(std::string_view text) {
  for (auto special : kSpecialFloats)
    if (text == special) return std::string(text);

  // Covers the unsigned ".5" form, which is returned without an added zero. A signed "+.5" goes to
  // the general case below, where the missing digit before the dot makes it fail.
  if (!text.empty() && text[0] == '.') {
    auto [mantissa, exponent] = split_exponent(text.substr(1));
    if (mantissa.empty() || !is_digit(mantissa[0]) || !digits_or_underscore(mantissa))
      return std::nullopt;
    if (!signed_exponent(exponent)) return std::nullopt;
    return strip_underscores(text);
  }

  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }

  // Base-60 float: the part before the dot is folded as an integer and the fraction is added.
  // "1:30.5" gives 1 * 60 + 30 = 90, plus 0.5, so "90.5". Unlike the integer form, the first
  // component may start with 0.
  if (body.find(':') != std::string_view::npos) {
    std::size_t dot = body.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view whole = body.substr(0, dot);
    std::string_view fraction = body.substr(dot + 1);
    if (!digits_or_underscore(fraction)) return std::nullopt;
    std::size_t colon = whole.find(':');
    std::string_view first = whole.substr(0, colon);
    if (first.empty() || !is_digit(first[0]) || !digits_or_underscore(first)) return std::nullopt;
    auto head = radix_int(first, 10, false);
    if (!head) return std::nullopt;
    std::int64_t value = *head;
    if (colon != std::string_view::npos) {
      auto folded = fold_sexagesimal(value, whole.substr(colon + 1));
      if (!folded) return std::nullopt;
      value = *folded;
    }
    std::string frac_text = "0." + strip_underscores(fraction);
    if (frac_text == "0.") frac_text = "0.0";
    double frac = 0.0;
    std::from_chars(frac_text.data(), frac_text.data() + frac_text.size(), frac);
    double result = static_cast<double>(value) + frac;
    // The sign is applied after the fraction is added, so "-1:30.5" gives -90.5 and not -89.5.
    if (negative) result = -result;
    return shortest_fixed_text(result);
  }

  auto [mantissa, exponent] = split_exponent(body);
  std::size_t dot = mantissa.find('.');
  // The dot is what makes a float: "1e+3" has none and is refused.
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view before = mantissa.substr(0, dot);
  std::string_view after = mantissa.substr(dot + 1);
  if (before.empty() || !is_digit(before[0]) || !digits_or_underscore(before)) return std::nullopt;
  if (!digits_or_underscore(after)) return std::nullopt;
  if (!signed_exponent(exponent)) return std::nullopt;
  // Built from the full text, since `body` has already lost its sign.
  std::string out = strip_underscores(text);
  // A bare dot before an exponent gets a zero: "1.e+3" becomes "1.0e+3". Without an exponent, "1."
  // is returned as it is.
  if (mantissa.back() == '.' && !exponent.empty()) {
    std::size_t first_dot = out.find('.');
    out.replace(first_dot, 1, ".0");
  }
  return out;
}

// Quoting cannot be seen from here, so callers must keep quoted text away: a quoted "yes" or an
// empty quoted string would turn into a boolean or null.
ScalarResolution resolve_plain_scalar_text(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
    return ScalarResolution::null();
  // Spellings are matched exactly; "y" and "yEs" stay strings.
  if (text == "true" || text == "True" || text == "TRUE" || text == "yes" || text == "Yes" ||
      text == "YES" || text == "on" || text == "On" || text == "ON")
    return ScalarResolution::of_bool(true);
  if (text == "false" || text == "False" || text == "FALSE" || text == "no" || text == "No" ||
      text == "NO" || text == "off" || text == "Off" || text == "OFF")
    return ScalarResolution::of_bool(false);
  // Every integer and float form starts with a digit, a sign or a dot; most plain scalars
  // (names, types, words) start with none of them.
  const char first = text[0];
  if (is_digit(first) || first == '+' || first == '-' || first == '.') {
    // The two attempts cannot both succeed: no integer form contains a dot, and each float form
    // does.
    if (auto i = parse_yaml11_int(text)) return ScalarResolution::of_int(*i);
    if (auto f = parse_yaml11_float(text)) return ScalarResolution::of_float(std::move(*f));
  }
  return ScalarResolution::of_string(std::string(text));
}

// The five known suffixes ignore the style, so a quoted "5" tagged int still gives the integer 5.
// The style matters for other suffixes, which resolve as if the tag were absent.
std::optional<ScalarResolution> resolve_core_tagged(std::string_view suffix, std::string_view text,
                                                    ScalarStyle style) {
  if (suffix == "str") return ScalarResolution::of_string(std::string(text));
  if (suffix == "int") {
    if (auto i = parse_yaml11_int(text)) return ScalarResolution::of_int(*i);
    return std::nullopt;
  }
  if (suffix == "float") {
    // The float forms go first to keep the source digits. An integer is then accepted by way of a
    // double: "0x10" gives "16", and magnitudes above 2^53 may be rounded.
    if (auto f = parse_yaml11_float(text)) return ScalarResolution::of_float(std::move(*f));
    if (auto i = parse_yaml11_int(text))
      return ScalarResolution::of_float(shortest_fixed_text(static_cast<double>(*i)));
    return std::nullopt;
  }
  if (suffix == "bool") {
    auto r = resolve_plain_scalar_text(text);
    if (r.kind == ScalarResolution::Kind::Bool) return r;
    return std::nullopt;
  }
  if (suffix == "null") {
    auto r = resolve_plain_scalar_text(text);
    if (r.kind == ScalarResolution::Kind::Null) return r;
    return std::nullopt;
  }
  if (style == ScalarStyle::Plain) return resolve_plain_scalar_text(text);
  return ScalarResolution::of_string(std::string(text));
}

}  // namespace formwork::template_model::parser
