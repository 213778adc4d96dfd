/*
 * Turns JSON values and lists of names into the text quoted in finding messages. Scalars go
 * through one switch, which hands floats to a formatter that rebuilds the decimal text from
 * shortest round-trip digits. Arrays and objects are walked with an explicit stack that appends to
 * one output string. The list renderers and the conflict message reuse the same quoting, so a
 * string looks alike wherever it appears. No state outlives a call, so calls need no particular
 * order.
 */
#include "formwork/template_model/analyses/message.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "formwork/common/json.hpp"

namespace formwork::template_model::message {

namespace {

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('\'');
  out.append(s);
  out.push_back('\'');
}

// Appends a scalar (anything but an array or object) to `out`.
void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out.append("null");
      break;
    case Json::value_t::boolean:
      out.append(v.get<bool>() ? "true" : "false");
      break;
    case Json::value_t::number_unsigned:
      out.append(fmt::format("{}", v.get<std::uint64_t>()));
      break;
    case Json::value_t::number_integer:
      out.append(fmt::format("{}", v.get<std::int64_t>()));
      break;
    case Json::value_t::number_float:
      out.append(render_float(v.get<double>()));
      break;
    case Json::value_t::string:
      append_quoted(out, v.get_ref<const std::string&>());
      break;
    // Binary values have no text form here, so they print as null, like discarded ones.
    case Json::value_t::binary:
      out.append("null");
      break;
    case Json::value_t::array:
    case Json::value_t::object:
      break;  // containers are handled by the caller
  }
}

// Must stay in step with the container cases of append_scalar: a container sent there would add no
// text at all.
bool is_container(const Json& v) { return v.is_array() || v.is_object(); }

}  // namespace

// Splits the scientific text into sign, digits and exponent, then places the decimal point itself.
// For example, 123.45 arrives as "1.2345e+02", giving digits "12345" and exponent 2, so the point
// goes after three digits.
std::string render_float(double value) {
  // NaN and infinities have no JSON text; the writer prints them as null.
  if (!std::isfinite(value)) return "null";
  // The shortest scientific form of a double takes at most 24 characters, so the conversion cannot
  // run out of room and its error code is not read.
  char buf[64];
  // Shortest round-trip digits in scientific form: "-d.ddde-07".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  std::string_view mantissa = sci.substr(0, epos);
  int exponent = 0;
  {
    std::string_view exp_text = sci.substr(epos + 1);
    // std::from_chars accepts a leading minus but not a plus, so "+02" would otherwise leave the
    // exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // Trailing zeros of the digit string carry no information (0.0 keeps one digit).
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());

  // Exponents from -5 to 15 print in plain decimals: 1e15 becomes "1000000000000000.0", while 1e16
  // keeps its exponent.
  if (exponent >= -5 && exponent <= 15) {
    const int point = exponent + 1;  // digits before the decimal point
    // For 0.00001 the exponent is -5 and point is -4, so four zeros go between "0." and the digit
    // 1.
    if (point <= 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(digits);
    } else if (point >= n) {
      out.append(digits);
      out.append(static_cast<std::size_t>(point - n), '0');
      // The ".0" keeps a whole float distinct from an integer: 2.0 does not print as 2.
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.append(fmt::format("e{}", exponent));
  return out;
}

// An object holding a list, such as a: [1, "x"], renders as {'a': [1, 'x']}; empty containers
// render as [] or {}.
std::string render_value(const Json& value) {
  std::string out;
  if (!is_container(value)) {
    append_scalar(out, value);
    return out;
  }
  // Iterative walk: template values can nest deeply, so no recursion on input depth.
  struct Frame {
    const Json* node;
    Json::const_iterator it;
    bool first;
  };
  std::vector<Frame> stack;
  auto open = [&](const Json& v) {
    out.push_back(v.is_array() ? '[' : '{');
    stack.push_back(Frame{&v, v.cbegin(), true});
  };
  open(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.it == top.node->cend()) {
      out.push_back(top.node->is_array() ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (!top.first) out.append(", ");
    // The flag belongs to the frame, so returning from a nested container still puts a comma
    // before the next sibling.
    top.first = false;
    const bool in_object = top.node->is_object();
    if (in_object) {
      append_quoted(out, top.it.key());
      out.append(": ");
    }
    const Json& child = *top.it;
    // The iterator must advance before open() pushes a frame, since the push can leave `top`
    // dangling. `child` stays valid because it refers into the JSON value, not the stack.
    ++top.it;
    if (is_container(child)) {
      open(child);  // may reallocate `stack`; `top` is not used afterwards
    } else {
      append_scalar(out, child);
    }
  }
  return out;
}

std::string render_str_list(const std::vector<std::string>& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.append(", ");
    first = false;
    append_quoted(out, item);
  }
  out.push_back(']');
  return out;
}

std::string render_value_list(const std::vector<Json>& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.append(", ");
    first = false;
    out.append(render_value(item));
  }
  out.push_back(']');
  return out;
}

std::string primary_identifier_conflict_message(const std::string& resource_type,
                                                const std::vector<std::string>& property_names,
                                                const std::vector<std::string>& values,
                                                const std::set<std::string>& logical_ids) {
  std::string set_text = "{";
  std::size_t listed = 0;
  for (const auto& id : logical_ids) {
    // The check comes before the increment, so `listed` ends as the number of ids written. With 12
    // ids, ten are listed and the text ends in " and 2 more".
    if (listed == MAX_LISTED_CONFLICT_RESOURCES) break;
    if (listed++ != 0) set_text.append(", ");
    append_quoted(set_text, id);
  }
  set_text.push_back('}');
  if (logical_ids.size() > listed) set_text.append(fmt::format(" and {} more", logical_ids.size() - listed));

  // The bucket wording fits only a single Bucket property with a single value; other shapes take
  // the general message below.
  if (resource_type == "AWS::S3::BucketPolicy" && property_names.size() == 1 &&
      property_names[0] == "Bucket" && values.size() == 1) {
    std::string bucket;
    append_quoted(bucket, values[0]);
    return fmt::format("Only one {} resource can target a given bucket; resources {} all target bucket {}",
                       "AWS::S3::BucketPolicy", set_text, bucket);
  }
  std::string pairs = "{";
  // Names and values pair by index, and the shorter list sets the count, so surplus entries are
  // left out.
  const std::size_t n = std::min(property_names.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) pairs.append(", ");
    append_quoted(pairs, property_names[i]);
    pairs.append(": ");
    append_quoted(pairs, values[i]);
  }
  pairs.push_back('}');
  return fmt::format("Primary identifiers {} should have unique values across the resources {}", pairs,
                     set_text);
}

}  // namespace formwork::template_model::message
