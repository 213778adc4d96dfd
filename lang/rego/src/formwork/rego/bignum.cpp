#include "formwork/rego/bignum.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "formwork/rego/limits.hpp"

namespace formwork::rego::big {

namespace {

constexpr std::uint32_t kBase = 1'000'000'000;
constexpr int kLimbDigits = 9;
using Limbs = std::vector<std::uint32_t>;

void trim(Limbs& l) {
  while (!l.empty() && l.back() == 0) l.pop_back();
}

std::string coefficient_digits(const Limbs& l) {
  if (l.empty()) return "0";
  std::string out = std::to_string(l.back());
  char buf[kLimbDigits + 1];
  for (std::size_t i = l.size() - 1; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(l[i]));
    out += buf;
  }
  return out;
}

Limbs limbs_of(std::string_view digits) {
  Limbs out;
  for (std::size_t end = digits.size(); end > 0;) {
    std::size_t begin = end >= kLimbDigits ? end - kLimbDigits : 0;
    std::uint32_t v = 0;
    for (std::size_t i = begin; i < end; ++i) v = v * 10 + static_cast<std::uint32_t>(digits[i] - '0');
    out.push_back(v);
    end = begin;
  }
  trim(out);
  return out;
}

int compare_limbs(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Limbs add_limbs(const Limbs& a, const Limbs& b) {
  Limbs out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  std::uint32_t carry = 0;
  for (std::size_t i = 0; i < a.size() || i < b.size() || carry != 0; ++i) {
    std::uint64_t s = carry;
    if (i < a.size()) s += a[i];
    if (i < b.size()) s += b[i];
    out.push_back(static_cast<std::uint32_t>(s % kBase));
    carry = static_cast<std::uint32_t>(s / kBase);
  }
  return out;
}

// a - b with a >= b.
Limbs sub_limbs(const Limbs& a, const Limbs& b) {
  Limbs out(a.size());
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t d = static_cast<std::int64_t>(a[i]) - borrow - (i < b.size() ? static_cast<std::int64_t>(b[i]) : 0);
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += kBase;
    out[i] = static_cast<std::uint32_t>(d);
  }
  trim(out);
  return out;
}

Limbs mul_limbs(const Limbs& a, const Limbs& b) {
  if (a.empty() || b.empty()) return {};
  Limbs out(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size() || carry != 0; ++j) {
      std::uint64_t cur = out[i + j] + carry + (j < b.size() ? static_cast<std::uint64_t>(a[i]) * b[j] : 0);
      out[i + j] = static_cast<std::uint32_t>(cur % kBase);
      carry = cur / kBase;
    }
  }
  trim(out);
  return out;
}

Limbs mul_small(const Limbs& a, std::uint32_t m) {
  Limbs out;
  out.reserve(a.size() + 1);
  std::uint64_t carry = 0;
  for (std::uint32_t x : a) {
    std::uint64_t cur = static_cast<std::uint64_t>(x) * m + carry;
    out.push_back(static_cast<std::uint32_t>(cur % kBase));
    carry = cur / kBase;
  }
  if (carry != 0) out.push_back(static_cast<std::uint32_t>(carry));
  trim(out);
  return out;
}

// Schoolbook long division, one base-10^9 digit of the quotient at a time: estimated from
// the leading limbs, then corrected (by at most a few steps).
void divmod_limbs(const Limbs& a, const Limbs& b, Limbs& q, Limbs& r, std::uint64_t& work) {
  q.assign(a.size(), 0);
  r.clear();
  const std::size_t n = b.size();
  const double den = static_cast<double>(b[n - 1]) * kBase + (n >= 2 ? b[n - 2] : 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    r.insert(r.begin(), a[i]);
    trim(r);
    if (compare_limbs(r, b) < 0) continue;
    auto limb = [&](std::size_t k) { return k < r.size() ? static_cast<double>(r[k]) : 0.0; };
    double num = limb(n) * kBase * kBase + limb(n - 1) * kBase + (n >= 2 ? limb(n - 2) : 0.0);
    double est = std::floor(num / den);
    auto digit = static_cast<std::uint32_t>(std::clamp(est, 0.0, static_cast<double>(kBase - 1)));
    Limbs prod = mul_small(b, digit);
    work += 2 * n;
    while (compare_limbs(prod, r) > 0) {
      --digit;
      prod = sub_limbs(prod, b);
      work += n;
    }
    r = sub_limbs(r, prod);
    while (compare_limbs(r, b) >= 0) {
      ++digit;
      r = sub_limbs(r, b);
      work += n;
    }
    q[i] = digit;
  }
  trim(q);
}

bool zero(const BigNumber& n) { return n.limbs.empty(); }

void normalize_sign(BigNumber& n) {
  if (zero(n)) n.negative = false;
}

bool within_cap(const BigNumber& n) { return digits(n) <= limits::kMaxNumberDigits; }

// The shortest decimal form of a finite double.
std::string shortest(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

Value make_big(BigNumber n) {
  double approx = std::strtod(text(n).c_str(), nullptr);
  return Value::big(std::move(n), approx);
}

}  // namespace

Parsed parse(std::string_view s, BigNumber& out) {
  out = BigNumber();
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string coef;
  std::size_t whole = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  for (; digit(i); ++i, ++whole) {
    if (!(coef.empty() && s[i] == '0')) coef.push_back(s[i]);
    if (coef.size() > limits::kMaxNumberDigits) return Parsed::TooLong;
  }
  std::int64_t exp = 0;
  std::size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; digit(i); ++i, ++fraction) {
      if (!(coef.empty() && s[i] == '0')) coef.push_back(s[i]);
      if (coef.size() > limits::kMaxNumberDigits || fraction > limits::kMaxNumberDigits) return Parsed::TooLong;
      --exp;
    }
  }
  if (whole + fraction == 0) return Parsed::Malformed;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) eneg = s[i++] == '-';
    if (!digit(i)) return Parsed::Malformed;
    std::int64_t e = 0;
    for (; digit(i); ++i) {
      e = e * 10 + (s[i] - '0');
      if (e > 100'000'000) return Parsed::TooLong;
    }
    exp += eneg ? -e : e;
  }
  if (i != s.size()) return Parsed::Malformed;
  if (coef.empty()) return Parsed::Ok;  // zero
  while (coef.back() == '0') {
    coef.pop_back();
    ++exp;
  }
  auto n = static_cast<std::int64_t>(coef.size());
  if (exp >= 0) {
    if (n + exp > static_cast<std::int64_t>(limits::kMaxNumberDigits)) return Parsed::TooLong;
    coef.append(static_cast<std::size_t>(exp), '0');
    exp = 0;
  } else if (-exp > static_cast<std::int64_t>(limits::kMaxNumberDigits)) {
    return Parsed::TooLong;
  }
  out.negative = negative;
  out.limbs = limbs_of(coef);
  out.exp = static_cast<std::int32_t>(exp);
  return Parsed::Ok;
}

bool is_integer(const BigNumber& n) { return n.exp >= 0; }

std::size_t digits(const BigNumber& n) {
  if (n.limbs.empty()) return 1;
  std::size_t top = std::to_string(n.limbs.back()).size();
  return (n.limbs.size() - 1) * kLimbDigits + top;
}

std::string text(const BigNumber& n) {
  std::string d = coefficient_digits(n.limbs);
  std::string out = n.negative ? "-" : "";
  if (n.exp >= 0) return out + d;
  // Digits before the point: the leading digit stands at 10^(point - 1).
  auto point = static_cast<std::int64_t>(d.size()) + n.exp;
  if (point > 0) {
    auto p = static_cast<std::size_t>(point);
    return out + d.substr(0, p) + "." + d.substr(p);
  }
  if (point > -6) return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + d;
  out += d.substr(0, 1);
  if (d.size() > 1) out += "." + d.substr(1);
  return out + "e" + std::to_string(point - 1);
}

int compare(const BigNumber& a, const BigNumber& b) {
  int sa = zero(a) ? 0 : (a.negative ? -1 : 1);
  int sb = zero(b) ? 0 : (b.negative ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int mag;
  if (a.exp == 0 && b.exp == 0) {
    mag = compare_limbs(a.limbs, b.limbs);
  } else {
    std::string x = coefficient_digits(a.limbs);
    std::string y = coefficient_digits(b.limbs);
    auto px = static_cast<std::int64_t>(x.size()) + a.exp;
    auto py = static_cast<std::int64_t>(y.size()) + b.exp;
    if (px != py) {
      mag = px < py ? -1 : 1;
    } else {
      std::size_t len = std::max(x.size(), y.size());
      x.resize(len, '0');
      y.resize(len, '0');
      int c = x.compare(y);
      mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
  return sa > 0 ? mag : -mag;
}

bool of(const Value& v, BigNumber& out) {
  if (v.is_big()) {
    out = v.big_number();
    return true;
  }
  if (v.is_int()) {
    std::int64_t i = v.as_int();
    std::uint64_t m = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    out = BigNumber();
    out.negative = i < 0;
    for (; m != 0; m /= kBase) out.limbs.push_back(static_cast<std::uint32_t>(m % kBase));
    return true;
  }
  if (!v.is_number() || !std::isfinite(v.as_double())) return false;
  return parse(shortest(v.as_double()), out) == Parsed::Ok;
}

Value value(BigNumber n) {
  normalize_sign(n);
  if (is_integer(n)) {
    if (n.limbs.size() <= 3) {
      std::string t = text(n);
      std::int64_t v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return Value::integer(v);
    }
    return make_big(std::move(n));
  }
  double d = std::strtod(text(n).c_str(), nullptr);
  BigNumber back;
  if (std::isfinite(d) && parse(shortest(d), back) == Parsed::Ok && compare(back, n) == 0) return Value::number(d);
  return make_big(std::move(n));
}

Parsed literal(std::string_view s, Value& out) {
  BigNumber n;
  Parsed p = parse(s, n);
  if (p != Parsed::Ok) return p;
  bool written_as_float = s.find_first_of(".eE") != std::string_view::npos;
  if (written_as_float && is_integer(n) && digits(n) <= 16) {
    // A whole number written with a fraction or exponent stays a double while the double
    // holds it exactly (below 2^53).
    double d = std::strtod(std::string(s).c_str(), nullptr);
    if (std::fabs(d) < 9007199254740992.0) {
      out = Value::number(d);
      return Parsed::Ok;
    }
  }
  out = value(std::move(n));
  return Parsed::Ok;
}

bool add(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work) {
  work += std::max(a.limbs.size(), b.limbs.size()) + 1;
  out = BigNumber();
  if (a.negative == b.negative) {
    out.limbs = add_limbs(a.limbs, b.limbs);
    out.negative = a.negative;
  } else if (compare_limbs(a.limbs, b.limbs) >= 0) {
    out.limbs = sub_limbs(a.limbs, b.limbs);
    out.negative = a.negative;
  } else {
    out.limbs = sub_limbs(b.limbs, a.limbs);
    out.negative = b.negative;
  }
  normalize_sign(out);
  return within_cap(out);
}

bool sub(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work) {
  BigNumber nb = b;
  nb.negative = !nb.negative;
  normalize_sign(nb);
  return add(a, nb, out, work);
}

bool mul(const BigNumber& a, const BigNumber& b, BigNumber& out, std::uint64_t& work) {
  out = BigNumber();
  // The product has at least this many digits: refused before the work is done.
  if (!zero(a) && !zero(b) && digits(a) + digits(b) - 1 > limits::kMaxNumberDigits) return false;
  work += a.limbs.size() * b.limbs.size() + 1;
  out.limbs = mul_limbs(a.limbs, b.limbs);
  out.negative = a.negative != b.negative;
  normalize_sign(out);
  return within_cap(out);
}

void divmod(const BigNumber& a, const BigNumber& b, BigNumber& q, BigNumber& r, std::uint64_t& work) {
  q = BigNumber();
  r = BigNumber();
  work += a.limbs.size() + 1;
  divmod_limbs(a.limbs, b.limbs, q.limbs, r.limbs, work);
  q.negative = a.negative != b.negative;
  r.negative = a.negative;
  normalize_sign(q);
  normalize_sign(r);
}

}  // namespace formwork::rego::big
