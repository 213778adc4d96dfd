// Type conversions: int, uint, double, string, bytes, bool, dyn, type, duration, timestamp.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formwork/cel/builtins.hpp"
#include "formwork/cel/text.hpp"

namespace formwork::cel {

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // sci is "[-]d[.ddd]e[+-]xx": take the digits and the exponent.
  const bool neg = sci[0] == '-';
  const auto e = sci.find('e');
  std::string digits;
  for (std::size_t i = neg ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    const int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exp) + 1) + "." + digits.substr(static_cast<std::size_t>(exp) + 1);
  }
  return out;
}

namespace {

Value range_error(std::string_view what) { return Value::error(std::string(what) + " out of range"); }

bool parse_int(const std::string& s, std::int64_t& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_uint(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

Value to_int(CallArgs& c) {
  const Value& a = c.args[0];
  switch (a.kind()) {
    case Kind::Int: return a;
    case Kind::Uint:
      if (a.as_uint() > static_cast<std::uint64_t>(INT64_MAX)) return range_error("int");
      return Value::integer(static_cast<std::int64_t>(a.as_uint()));
    case Kind::Double: {
      const double d = a.as_double();
      // The bounds are exclusive: 2^63 itself does not fit.
      if (!(d > -9223372036854775808.0 - 1025.0 && d < 9223372036854775808.0) || d <= -9223372036854775808.0)
        return range_error("int");
      return Value::integer(static_cast<std::int64_t>(d));
    }
    case Kind::String: {
      std::int64_t v;
      if (!parse_int(a.as_string(), v)) return Value::error("cannot convert string '" + a.as_string() + "' to int");
      return Value::integer(v);
    }
    case Kind::Timestamp: return Value::integer(a.as_instant().seconds);
    default: return no_overload("int", c.args);
  }
}

Value to_uint(CallArgs& c) {
  const Value& a = c.args[0];
  switch (a.kind()) {
    case Kind::Uint: return a;
    case Kind::Int:
      if (a.as_int() < 0) return range_error("uint");
      return Value::uinteger(static_cast<std::uint64_t>(a.as_int()));
    case Kind::Double: {
      const double d = a.as_double();
      if (!(d >= 0.0 && d < 18446744073709551616.0)) return range_error("uint");
      return Value::uinteger(static_cast<std::uint64_t>(d));
    }
    case Kind::String: {
      std::uint64_t v;
      if (!parse_uint(a.as_string(), v)) return Value::error("cannot convert string '" + a.as_string() + "' to uint");
      return Value::uinteger(v);
    }
    default: return no_overload("uint", c.args);
  }
}

Value to_double(CallArgs& c) {
  const Value& a = c.args[0];
  switch (a.kind()) {
    case Kind::Double: return a;
    case Kind::Int: return Value::dbl(static_cast<double>(a.as_int()));
    case Kind::Uint: return Value::dbl(static_cast<double>(a.as_uint()));
    case Kind::String: {
      const std::string& s = a.as_string();
      std::string_view t = s;
      bool neg = false;
      if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
      }
      double v = 0;
      if (t == "Inf" || t == "inf" || t == "Infinity" || t == "infinity") {
        v = INFINITY;
      } else if (t == "NaN" || t == "nan") {
        v = NAN;
      } else {
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || r.ptr != t.data() + t.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
          return Value::error("cannot convert string '" + s + "' to double");
        if (r.ec == std::errc::result_out_of_range) return range_error("double");
      }
      return Value::dbl(neg ? -v : v);
    }
    default: return no_overload("double", c.args);
  }
}

Value to_string(CallArgs& c) {
  const Value& a = c.args[0];
  switch (a.kind()) {
    case Kind::String: return a;
    case Kind::Int: return Value::string(std::to_string(a.as_int()));
    case Kind::Uint: return Value::string(std::to_string(a.as_uint()));
    case Kind::Double: return Value::string(format_double(a.as_double()));
    case Kind::Bool: return Value::string(a.as_bool() ? "true" : "false");
    case Kind::Bytes:
      if (!c.budget.charge(a.as_string().size()) || !c.budget.produce(a.as_string().size()))
        return Value::error(c.budget.failure());
      if (!valid_utf8(a.as_string())) return Value::error("invalid UTF-8 in bytes, cannot convert to string");
      return Value::string(a.as_string());
    case Kind::Timestamp: return Value::string(format_timestamp(a.as_instant()));
    case Kind::Duration: return Value::string(format_duration(a.as_instant()));
    default: return no_overload("string", c.args);
  }
}

Value to_bytes(CallArgs& c) {
  const Value& a = c.args[0];
  if (a.kind() == Kind::Bytes) return a;
  if (a.kind() == Kind::String) {
    if (!c.budget.charge(a.as_string().size()) || !c.budget.produce(a.as_string().size()))
      return Value::error(c.budget.failure());
    return Value::bytes(a.as_string());
  }
  return no_overload("bytes", c.args);
}

Value to_bool(CallArgs& c) {
  const Value& a = c.args[0];
  if (a.kind() == Kind::Bool) return a;
  if (a.kind() == Kind::String) {
    const std::string& s = a.as_string();
    if (s == "true" || s == "True" || s == "TRUE" || s == "t" || s == "T" || s == "1") return Value::boolean(true);
    if (s == "false" || s == "False" || s == "FALSE" || s == "f" || s == "F" || s == "0") return Value::boolean(false);
    return Value::error("cannot convert string '" + s + "' to bool");
  }
  return no_overload("bool", c.args);
}

Value dyn(CallArgs& c) { return c.args[0]; }

Value type_of(CallArgs& c) { return Value::type(std::string(c.args[0].type_name())); }

Value to_duration(CallArgs& c) {
  const Value& a = c.args[0];
  if (a.kind() == Kind::Duration) return a;
  if (a.kind() == Kind::String) {
    Instant d;
    if (!parse_duration(a.as_string(), d)) return Value::error("cannot convert string '" + a.as_string() + "' to duration");
    if (!valid_duration(d)) return range_error("duration");
    return Value::duration(d);
  }
  return no_overload("duration", c.args);
}

Value to_timestamp(CallArgs& c) {
  const Value& a = c.args[0];
  if (a.kind() == Kind::Timestamp) return a;
  if (a.kind() == Kind::String) {
    Instant t;
    if (!parse_timestamp(a.as_string(), t))
      return Value::error("cannot convert string '" + a.as_string() + "' to timestamp");
    if (!valid_timestamp(t)) return range_error("timestamp");
    return Value::timestamp(t);
  }
  if (a.kind() == Kind::Int) {
    Instant t{a.as_int(), 0};
    if (!valid_timestamp(t)) return range_error("timestamp");
    return Value::timestamp(t);
  }
  return no_overload("timestamp", c.args);
}

}  // namespace

std::vector<Builtin> conversion_builtins() {
  return {
      {"int", Style::Global, 1, 1, to_int},
      {"uint", Style::Global, 1, 1, to_uint},
      {"double", Style::Global, 1, 1, to_double},
      {"string", Style::Global, 1, 1, to_string},
      {"bytes", Style::Global, 1, 1, to_bytes},
      {"bool", Style::Global, 1, 1, to_bool},
      {"dyn", Style::Global, 1, 1, dyn},
      {"type", Style::Global, 1, 1, type_of},
      {"duration", Style::Global, 1, 1, to_duration},
      {"timestamp", Style::Global, 1, 1, to_timestamp},
  };
}

}  // namespace formwork::cel
