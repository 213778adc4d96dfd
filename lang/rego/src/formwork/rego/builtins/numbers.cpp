// Rounding, abs, numbers.range_step, the unit parsers and semantic versions.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/bignum.hpp"
#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

// A whole double as an integer, of any width (the double read as its shortest decimal form).
Status whole(Call& c, double d) {
  if (!std::isfinite(d)) {
    c.error = kBeyondDouble;
    return Status::Unsupported;
  }
  if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
    return c.ok(Value::integer(static_cast<std::int64_t>(d)));
  }
  BigNumber n;
  big::of(Value::number(d), n);
  return c.ok(big::value(std::move(n)));
}

template <double (*F)(double)>
Status rounding(Call& c) {
  const Value& v = c.args[0];
  if (!v.is_number()) return c.type_error(0, "number");
  if (v.is_int() || (v.is_big() && big::is_integer(v.big_number()))) return c.ok(v);
  return whole(c, F(v.as_double()));
}

Status abs_(Call& c) {
  const Value& v = c.args[0];
  if (!v.is_number()) return c.type_error(0, "number");
  if (v.is_big() || (v.is_int() && v.as_int() == INT64_MIN)) {
    BigNumber n;
    big::of(v, n);
    n.negative = false;
    return c.ok(big::value(std::move(n)));
  }
  if (v.is_int()) return c.ok(Value::integer(v.as_int() < 0 ? -v.as_int() : v.as_int()));
  return c.ok(Value::number(std::fabs(v.as_double())));
}

Status range_step(Call& c) {
  std::int64_t a;
  std::int64_t b;
  std::int64_t step;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!c.args[k].is_number()) return c.type_error(k, "number");
  }
  if (!c.args[0].integral(&a)) return c.fail("operand 1 must be integer number but got floating-point number");
  if (!c.args[1].integral(&b)) return c.fail("operand 2 must be integer number but got floating-point number");
  if (!c.args[2].integral(&step)) return c.fail("operand 3 must be integer number but got floating-point number");
  if (step <= 0) return c.fail("numbers.range_step: step must be a positive number above zero");
  std::vector<Value> out;
  if (a <= b) {
    for (std::int64_t i = a; i <= b; i += step) {
      c.grow(out.size(), "numbers.range_step");
      out.push_back(Value::integer(i));
      if (b - i < step) break;
    }
  } else {
    for (std::int64_t i = a; i >= b; i -= step) {
      c.grow(out.size(), "numbers.range_step");
      out.push_back(Value::integer(i));
      if (i - b < step) break;
    }
  }
  return c.ok_array(std::move(out));
}

// A decimal number at the start of `s` (sign, digits, fraction, exponent); its length, or 0.
std::size_t number_prefix(const std::string& s, double& out) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    std::size_t e = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j > e) i = j;
  }
  out = std::strtod(s.substr(0, i).c_str(), nullptr);
  return i;
}

// The multiplier of a unit suffix: decimal k, M, G, T, P, E; binary Ki, Mi, ...; m for milli
// (only where `milli` is allowed). 0 when the suffix is not a unit.
double unit_factor(std::string u, bool bytes) {
  if (bytes) {
    for (auto& ch : u) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!u.empty() && u.back() == 'b') u.pop_back();
    if (u.empty()) return 1;
    static const char* kPrefixes = "kmgtpe";
    std::size_t p = std::string_view(kPrefixes).find(u[0]);
    if (p == std::string_view::npos) return 0;
    if (u.size() == 1) return std::pow(1000.0, static_cast<double>(p + 1));
    if (u.size() == 2 && u[1] == 'i') return std::pow(1024.0, static_cast<double>(p + 1));
    return 0;
  }
  if (u.empty()) return 1;
  if (u == "m") return 1e-3;
  static const char* kPrefixes = "KMGTPE";
  char head = u[0] == 'k' ? 'K' : u[0];
  std::size_t p = std::string_view(kPrefixes).find(head);
  if (p == std::string_view::npos) return 0;
  if (u.size() == 1) return std::pow(1000.0, static_cast<double>(p + 1));
  if (u.size() == 2 && (u[1] == 'i' || u[1] == 'I')) return std::pow(1024.0, static_cast<double>(p + 1));
  return 0;
}

Status parse_units(Call& c, bool bytes) {
  const char* name = bytes ? "units.parse_bytes" : "units.parse";
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  std::string s;
  for (char ch : c.args[0].as_string()) {
    if (ch != '"' && ch != ' ') s.push_back(ch);
  }
  if (s.empty()) return c.fail(std::string(name) + ": no amount provided");
  double n = 0;
  std::size_t len = number_prefix(s, n);
  if (len == 0) return c.fail(std::string(name) + ": could not parse amount to a number");
  double f = unit_factor(s.substr(len), bytes);
  if (f == 0) return c.fail(std::string(name) + ": could not parse amount to a number");
  double r = n * f;
  if (bytes) return whole(c, std::round(r));
  // An amount past the double range ("1e400") is refused, never an infinity.
  return real_result(c, r);
}
Status units_parse(Call& c) { return parse_units(c, false); }
Status units_parse_bytes(Call& c) { return parse_units(c, true); }

// A semantic version: three numbers, then optional pre-release and build identifiers.
struct Version {
  std::string core[3];
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
}

bool ident_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-';
  });
}

std::vector<std::string> dot_split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t b = 0;
  for (;;) {
    std::size_t e = s.find('.', b);
    out.emplace_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) return out;
    b = e + 1;
  }
}

bool parse_version(std::string_view s, Version& v) {
  std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    for (const auto& id : dot_split(s.substr(plus + 1))) {
      if (!ident_chars(id)) return false;
    }
    s = s.substr(0, plus);
  }
  std::size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = dot_split(s.substr(dash + 1));
    for (const auto& id : v.pre) {
      if (!ident_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return false;
    }
    s = s.substr(0, dash);
  }
  auto parts = dot_split(s);
  if (parts.size() != 3) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!all_digits(parts[k]) || (parts[k].size() > 1 && parts[k][0] == '0')) return false;
    v.core[k] = parts[k];
  }
  return true;
}

int cmp_numeric(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int cmp_versions(const Version& a, const Version& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (int r = cmp_numeric(a.core[k], b.core[k])) return r;
  }
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t k = 0; k < a.pre.size() && k < b.pre.size(); ++k) {
    bool na = all_digits(a.pre[k]);
    bool nb = all_digits(b.pre[k]);
    int r = na && nb ? cmp_numeric(a.pre[k], b.pre[k]) : (na != nb ? (na ? -1 : 1) : a.pre[k].compare(b.pre[k]));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

Status semver_is_valid(Call& c) {
  Version v;
  return c.ok(Value::boolean(c.args[0].is_string() && parse_version(c.args[0].as_string(), v)));
}

Status semver_compare(Call& c) {
  Version v[2];
  for (std::size_t k = 0; k < 2; ++k) {
    if (!c.args[k].is_string()) return c.type_error(k, "string");
    if (!parse_version(c.args[k].as_string(), v[k])) {
      return c.fail("operand " + std::to_string(k + 1) + ": string \"" + c.args[k].as_string() +
                    "\" is not a valid SemVer");
    }
  }
  return c.ok(Value::integer(cmp_versions(v[0], v[1])));
}

double round_away(double d) { return std::round(d); }
double up(double d) { return std::ceil(d); }
double down(double d) { return std::floor(d); }

}  // namespace

void add_numbers(std::vector<Builtin>& t) {
  t.push_back({"abs", 1, abs_});
  t.push_back({"round", 1, rounding<round_away>});
  t.push_back({"ceil", 1, rounding<up>});
  t.push_back({"floor", 1, rounding<down>});
  t.push_back({"numbers.range_step", 3, range_step});
  t.push_back({"units.parse", 1, units_parse});
  t.push_back({"units.parse_bytes", 1, units_parse_bytes});
  t.push_back({"semver.is_valid", 1, semver_is_valid});
  t.push_back({"semver.compare", 2, semver_compare});
}

}  // namespace formwork::rego::builtins
