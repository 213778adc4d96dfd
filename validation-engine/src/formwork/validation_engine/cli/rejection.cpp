// Whether a request value falls into the part of the API's domain that the
// CloudFormation property cannot hold.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/validation_engine/cli/catalog.hpp"
#include "formwork/validation_engine/cli/command.hpp"

namespace formwork::validation_engine::cli {

namespace {

namespace pattern = formwork::patterns::ecma;

using Reason = Result<std::optional<std::string>, std::string>;

// Closes each rejection reason in this file, so the wording stays the same whichever check fired.
// The error for an API pattern that cannot be compiled does not carry it, because that is not a
// verdict on the value.
constexpr std::string_view CLAUSE = "a constraint the API does not enforce";

// JSON equality that keeps kinds apart: an integer never equals a float, whatever their
// values; signed and unsigned integers compare by value; object members by name.
bool same_json(const Json& a, const Json& b) {
  // Numbers are settled before the type comparison below, because signed and unsigned integers
  // have different JSON types and would otherwise count as unequal even for the same value.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) {
      return a.is_number_float() && b.is_number_float() &&
             a.get<double>() == b.get<double>();
    }
    if (a.is_number_unsigned() && b.is_number_unsigned()) {
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      const auto sv = s.get<std::int64_t>();
      // The sign test must come first: cast to unsigned, -1 becomes 18446744073709551615 and would
      // equal that unsigned value.
      return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes and unique names, finding each member of a in b is enough; b cannot then
    // hold an extra one. Member order plays no part.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_json(it.value(), *other)) return false;
    }
    return true;
  }
  // Both sides have the same type here and are neither numbers nor containers, so the library's
  // own equality is exact enough.
  return a == b;
}

// Goes through same_json because the library's == would treat 1 and 1.0 as equal. An empty list
// matches nothing.
bool any_equal(const std::vector<Json>& values, const Json& value) {
  return std::any_of(values.begin(), values.end(),
                     [&](const Json& member) { return same_json(member, value); });
}

// Single-line JSON for use inside a reason. The replace handler substitutes text that is not valid
// UTF-8, where the default handler would throw.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `digits` with the decimal point after `point` digits (which may lie outside them).
std::string place_point(std::string_view digits, long point) {
  std::string out;
  // The point lies before the first digit, so zeros fill the gap: digits "15" with point -6 give
  // "0.00000015".
  if (point <= 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // The point lies at or past the last digit, so the number is whole and is padded: "15" with
    // point 4 gives "1500".
    out.append(digits);
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(point)));
  }
  return out;
}

// A number as decimal digits without an exponent, without a fractional part when it is
// whole; the infinities as "inf" and "-inf".
std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation keeps large whole values free of an exponent: 1e21 is written as 1 followed by
  // 21 zeros. The infinities must be gone by now, since they also equal their own truncation.
  if (value == std::trunc(value)) return fmt::format("{:.0f}", value);
  // The default format gives the shortest text that reads back as the same double, but switches to
  // an exponent for very small values.
  const std::string shortest = fmt::format("{}", value);
  const auto e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // Expand "d.ddde-7" into plain digits.
  std::string_view mantissa(shortest.data(), e);
  // The sign is set aside so that the zeros place_point puts in front land after it, not before
  // it.
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  long point = 0;
  bool seen_point = false;
  for (const char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits.push_back(c);
    // Counts the digits ahead of the mantissa's point, which is where the point stands before the
    // exponent moves it.
    if (!seen_point) ++point;
  }
  // For 1.5e-07 the digits are "15" and the point is 1; adding -7 gives -6, and place_point
  // returns "0.00000015".
  point += std::stol(shortest.substr(e + 1));
  return sign + place_point(digits, point);
}

// The text between double quotes, with backslash escapes for the backslash, the quote,
// NUL, tab, carriage return, line feed and every other control or invisible character.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t cp = lead;
    // The lead byte fixes the sequence length, and the mask keeps its payload bits. Bytes 0xC0,
    // 0xC1 and those above 0xF4 cannot start a sequence and fall through to length 0.
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07U;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      cp = lead & 0x0FU;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0x80) {
      length = 0;  // not a lead byte
    }
    // The bounds test catches a sequence cut off by the end of the text before the loop reads its
    // following bytes.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) valid = false;
      // Each continuation byte adds six bits: for 0xC3 0xA9 the lead leaves 3, and 3 shifted by
      // six plus 0x29 gives 0xE9.
      cp = (cp << 6U) | (next & 0x3FU);
    }
    if (!valid) {
      out += "\\u{fffd}";
      // Skips one byte only, so the following bytes are examined afresh: 0xC3 followed by "A"
      // gives one replacement escape and then a plain A.
      ++i;
      continue;
    }
    const std::string_view raw = text.substr(i, length);
    i += length;
    // These continue statements go on with the outer loop, so a character with a short escape
    // never reaches the test for invisible ones.
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    // Besides control characters this covers the soft hyphen, zero-width and direction marks, line
    // separators, the byte order mark and the private use areas, which would be unreadable or
    // could disturb the display of the message.
    const bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                           cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
                           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
                           cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFFFE ||
                           cp == 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
                           (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
    if (invisible) {
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out += raw;
    }
  }
  out += '"';
  return out;
}

// Shared by strings, arrays and objects; measure is the noun that opens the reason. Both bounds
// are inclusive and an unset one is skipped. A minimum of 1 with count 0 gives "length 0 is below
// the CloudFormation minimum 1" plus the clause.
std::optional<std::string> length_reason(const UnrepresentableDomain& domain,
                                         std::string_view measure, std::uint64_t count) {
  if (domain.min_length && count < *domain.min_length) {
    return fmt::format("{} {} is below the CloudFormation minimum {}, {}", measure, count,
                       *domain.min_length, CLAUSE);
  }
  if (domain.max_length && count > *domain.max_length) {
    return fmt::format("{} {} is above the CloudFormation maximum {}, {}", measure, count,
                       *domain.max_length, CLAUSE);
  }
  return std::nullopt;
}

// `written` is the value as the request gave it: an integer keeps all its digits even where
// the comparison's float rounds it.
Reason number_reason(const UnrepresentableDomain& domain, double value, const std::string& written) {
  // Bounds are inclusive, so a value equal to one passes. NaN compares false with both and yields
  // no reason.
  if (domain.minimum && value < *domain.minimum) {
    return std::optional<std::string>(
        fmt::format("value {} is below the CloudFormation minimum {}, {}", written,
                    plain_decimal(*domain.minimum), CLAUSE));
  }
  if (domain.maximum && value > *domain.maximum) {
    return std::optional<std::string>(
        fmt::format("value {} is above the CloudFormation maximum {}, {}", written,
                    plain_decimal(*domain.maximum), CLAUSE));
  }
  return std::optional<std::string>();
}

// A pattern that cannot finish its match counts as matching: an undecided answer never
// rejects a value.
Reason string_reason(const UnrepresentableDomain& domain, const std::string& value) {
  // Length comes before the pattern, so a value that breaks both is reported for its length.
  if (auto reason = length_reason(domain, "length", static_cast<std::uint64_t>(utf8_char_count(value)))) {
    return reason;
  }
  if (!domain.pattern) return std::optional<std::string>();
  const auto cloudformation = pattern::compile(domain.pattern->cloudformation);
  // A CloudFormation pattern that cannot be compiled decides nothing, so the value passes; an API
  // pattern that cannot be compiled is returned as an error below.
  if (!cloudformation) return std::optional<std::string>();
  if (domain.pattern->api) {
    const auto api = pattern::compile(*domain.pattern->api);
    if (!api) return make_err(fmt::format("API pattern '{}' cannot be compiled", *domain.pattern->api));
    // Only a value the API pattern surely accepts can be in the gap between the two patterns. Any
    // other answer, an undecided one included, ends without a reason.
    if (api->is_match(value) != pattern::MatchResult::Match) return std::optional<std::string>();
  }
  if (cloudformation->is_match(value) == pattern::MatchResult::NoMatch) {
    return std::optional<std::string>(
        fmt::format("value {} does not match the CloudFormation pattern '{}', {}", quoted_text(value),
                    domain.pattern->cloudformation, CLAUSE));
  }
  return std::optional<std::string>();
}

}  // namespace

// Returns an error, a reason, or an empty optional when nothing objects. The value lists are tried
// first on the whole value, then the checks for its kind; arrays and objects call this method
// again on their parts through the nested domains. The first finding ends the search.
Reason UnrepresentableDomain::rejection(const AwsCliValue& value) const {
  if (const auto json = value.json_value()) {
    if (any_equal(rejected_values, *json)) {
      return std::optional<std::string>(fmt::format(
          "value {} is outside the CloudFormation enum, {}", compact(*json), CLAUSE));
    }
    // An empty list means no restriction, not that nothing is allowed.
    if (!allowed_values.empty() && !any_equal(allowed_values, *json)) {
      Json allowed = Json::array();
      for (const Json& member : allowed_values) allowed.push_back(member);
      return std::optional<std::string>(
          fmt::format("value {} is not one of the CloudFormation values {}, {}", compact(*json),
                      compact(allowed), CLAUSE));
    }
  }
  return std::visit(
      [this](const auto& v) -> Reason {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          // The double serves the comparison only; the reason prints the integer itself, so
          // 9007199254740993 is not shown as 9007199254740992.
          return number_reason(*this, static_cast<double>(v), fmt::format("{}", v));
        } else if constexpr (std::is_same_v<T, double>) {
          return number_reason(*this, v, plain_decimal(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return string_reason(*this, v);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Array>) {
          if (auto reason = length_reason(*this, "item count", v.size())) return reason;
          if (!items) return std::optional<std::string>();
          for (const AwsCliValue& item : v) {
            auto outcome = items->rejection(item);
            // Stops at the first item that gives either an error or a reason; the inner optional
            // is tested only once the result is known to hold one.
            if (!outcome || *outcome) return outcome;
          }
          return std::optional<std::string>();
        } else if constexpr (std::is_same_v<T, AwsCliValue::Object>) {
          if (auto reason = length_reason(*this, "entry count", v.size())) return reason;
          // Tests presence only: a required member counts as present whatever its value.
          for (const std::string& name : required_members) {
            const bool present = std::any_of(v.begin(), v.end(), [&name](const auto& entry) {
              return entry.first == name;
            });
            if (!present) {
              return std::optional<std::string>(fmt::format(
                  "has no member '{}', which CloudFormation requires, {}", name, CLAUSE));
            }
          }
          if (!tag_key && !tag_value) return std::optional<std::string>();
          // Entries in ascending key order, so the same map always gives the same reason.
          std::vector<const std::pair<std::string, AwsCliValue>*> entries;
          // Sorts pointers, which leaves the request's own order untouched and avoids copying the
          // values.
          entries.reserve(v.size());
          for (const auto& entry : v) entries.push_back(&entry);
          std::sort(entries.begin(), entries.end(),
                    [](const auto* a, const auto* b) { return a->first < b->first; });
          for (const auto* entry : entries) {
            if (tag_key) {
              // The key is wrapped as a string value so that it passes through the same list,
              // length and pattern checks as other text. It is tested before its value, so a bad
              // key is reported first.
              auto outcome = tag_key->rejection(AwsCliValue{entry->first});
              if (!outcome || *outcome) return outcome;
            }
            if (tag_value) {
              auto outcome = tag_value->rejection(entry->second);
              if (!outcome || *outcome) return outcome;
            }
          }
          return std::optional<std::string>();
        } else {
          // The remaining kinds have no checks of their own beyond the value lists above.
          return std::optional<std::string>();
        }
      },
      value.value);
}

}  // namespace formwork::validation_engine::cli
